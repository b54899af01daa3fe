#pragma once
// The fields of a web request: the query string, URL-encoded bodies and
// multipart/form-data bodies. The first value of each name is kept; at most
// kMaxFields names are read.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::server {

using FormFields = std::map<std::string, std::string>;

inline constexpr std::size_t kMaxFields = 64;

// "%41" and "+" decoded; nullopt for a broken escape.
std::optional<std::string> UrlDecode(std::string_view text);
// "a=1&b=2" into fields; false when it is malformed.
bool ParseUrlEncoded(std::string_view text, FormFields* out);
// The parts of a multipart/form-data body with the boundary of the content
// type; false when the body does not follow it.
bool ParseMultipart(std::string_view contentType, std::string_view body, FormFields* out);

} // namespace tarn::server
