/*
 * Parses request fields: percent-decoding, splitting `a=1&b=2` text, and walking
 * multipart/form-data parts, all into one FormFields map through Add. A new name beyond the limit
 * makes Add fail, and that failure fails the whole parse. Parameter pulls one parameter out of a
 * header value; it serves both the boundary of the content type and the name of each part.
 */
#include "FormData.h"

namespace tarn::server {

namespace {

// Gives the value of one hex digit in either case, or -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Lower-cases ASCII letters only; other bytes, UTF-8 included, pass unchanged.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The value of a parameter ("boundary", "name") in a header value such as
// `form-data; name="x"`; quotes removed.
std::optional<std::string> Parameter(std::string_view header, std::string_view name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        const std::size_t semi = header.find(';', pos);
        std::string_view part =
            header.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        pos = semi == std::string_view::npos ? header.size() : semi + 1;
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        const std::size_t eq = part.find('=');
        // The parameter name is compared lower-cased against name, so callers pass it in lower
        // case; 'Name=' matches "name".
        if (eq == std::string_view::npos || Lower(part.substr(0, eq)) != name)
            continue;
        std::string_view value = part.substr(eq + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        // Only a value quoted at both ends loses its quotes; anything inside is kept as written.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

bool Add(FormFields* out, std::string name, std::string value) {
    // A repeated name is skipped and still counts as success; only a new name beyond kMaxFields
    // fails.
    if (out->count(name))
        return true;
    if (out->size() >= kMaxFields)
        return false;
    out->emplace(std::move(name), std::move(value));
    return true;
}

} // namespace

std::optional<std::string> UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must be present, so 'a%4' and a trailing '%' fail. Example: '%41' gives
            // 'A', '%2B' gives a plus sign and '+' gives a blank.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool ParseUrlEncoded(std::string_view text, FormFields* out) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos)
            amp = text.size();
        const std::string_view pair = text.substr(pos, amp - pos);
        pos = amp + 1;
        // Empty pairs, as in 'a=1&&b=2' or after a trailing '&', are skipped.
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
        auto name = UrlDecode(pair.substr(0, eq));
        // A pair without '=' is a name with an empty value: 'flag' gives flag=''.
        auto value = eq == std::string_view::npos ? std::optional<std::string>(std::string())
                                                  : UrlDecode(pair.substr(eq + 1));
        if (!name || !value || !Add(out, std::move(*name), std::move(*value)))
            return false;
    }
    return true;
}

bool ParseMultipart(std::string_view contentType, std::string_view body, FormFields* out) {
    const auto boundary = Parameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200)
        return false;
    const std::string delimiter = "--" + *boundary;
    // Anything before the first delimiter, such as a preamble, is skipped.
    std::size_t pos = body.find(delimiter);
    if (pos == std::string_view::npos)
        return false;
    for (;;) {
        pos += delimiter.size();
        // After a delimiter, '--' ends the body and CRLF starts a part; anything else fails.
        if (body.substr(pos, 2) == "--")
            return true; // the closing delimiter
        if (body.substr(pos, 2) != "\r\n")
            return false;
        pos += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos)
            return false;
        std::optional<std::string> name;
        std::size_t line = pos;
        // Headers are read line by line up to the blank line; the last Content-Disposition
        // header's name parameter names the part.
        while (line < headersEnd) {
            std::size_t eol = body.find("\r\n", line);
            if (eol == std::string_view::npos || eol > headersEnd)
                eol = headersEnd;
            const std::string_view header = body.substr(line, eol - line);
            line = eol + 2;
            const std::size_t colon = header.find(':');
            if (colon != std::string_view::npos &&
                Lower(header.substr(0, colon)) == "content-disposition")
                name = Parameter(header.substr(colon + 1), "name");
        }
        const std::size_t valueStart = headersEnd + 4;
        // A value runs to the CRLF before the next delimiter, which is not part of it. Example:
        // '...\r\n\r\n1\r\n--b--' gives the value '1'.
        const std::size_t next = body.find("\r\n" + delimiter, valueStart);
        if (next == std::string_view::npos)
            return false;
        // Parts without a name are skipped.
        if (name && !Add(out, *name, std::string(body.substr(valueStart, next - valueStart))))
            return false;
        // pos points at the delimiter again, and the loop head steps over it.
        pos = next + 2;
    }
}

} // namespace tarn::server
