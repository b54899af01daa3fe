#include "lobby/ChatHistory.h"

namespace tarn {
namespace {

// The text view's frame marks (QTextBeginningOfFrame, QTextEndOfFrame): it
// would start a new block at each.
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

const QString kNewLine = QStringLiteral("\n");

} // namespace

QString ChatStoredLine(const QString& line) {
    if (line.size() <= kMaxChatLineChars)
        return line;
    qsizetype cut = kMaxChatLineChars;
    if (line.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return line.left(cut);
}

QStringList ChatDisplayLines(const QString& text) {
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' || c == u'\n' || c == 0x2029) {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out.append(ChatStoredLine(current));
            current.clear();
            continue;
        }
        // A line past the cut is not collected further.
        if (current.size() <= kMaxChatLineChars)
            current.append(c == kFrameStart || c == kFrameEnd ? QChar(QChar::ReplacementCharacter)
                                                              : text.at(i));
    }
    out.append(ChatStoredLine(current));
    return out;
}

// ---- TChatLines ----

void TChatLines::append(const QStringList& add, bool intoLast) {
    // `intoLast`: the first added line replaces the closing empty line.
    if (intoLast)
        lines_.removeLast();
    const bool hadLines = !lines_.isEmpty();
    lines_.append(add);
    if (!reset_) {
        if (hadLines && !intoLast)
            append_ += kNewLine;
        append_ += add.join(kNewLine);
        appendedLines_ += add.size();
        // Past a whole area of new lines, drawing anew costs less than
        // appending all of them.
        if (appendedLines_ > kChatHistoryLines) {
            reset_ = true;
            append_.clear();
        }
    }
    trim();
}

void TChatLines::trim() {
    if (lines_.size() > kChatHistoryLines)
        lines_.remove(0, lines_.size() - kChatHistoryLines);
}

void TChatLines::AddToChatScreen(const QString& message) {
    QStringList add = ChatDisplayLines(message);
    add.append(QString());
    if (lines_.isEmpty()) {
        lines_.append(QString());
    }
    append(add, lines_.last().isEmpty());
}

void TChatLines::AddLine(const QString& text) {
    append(ChatDisplayLines(text), false);
}

bool TChatLines::Holds(const QString& line) const {
    const QStringList asShown = ChatDisplayLines(line);
    return asShown.size() == 1 && lines_.contains(asShown.first());
}

QString TChatLines::LastChatLine() const {
    if (lines_.size() < 2)
        return {};
    return lines_.at(lines_.size() - 2);
}

void TChatLines::Clear() {
    lines_.clear();
    reset_ = true;
    append_.clear();
}

void TChatLines::ShowHistory(const QStringList& lines) {
    lines_.clear();
    for (const QString& line : lines)
        lines_.append(ChatDisplayLines(line));
    lines_.append(QString());
    trim();
    reset_ = true;
    append_.clear();
}

TChatLines::Pending TChatLines::TakePending() {
    Pending p;
    p.Reset = reset_;
    p.Append = reset_ ? QString() : append_;
    reset_ = false;
    append_.clear();
    appendedLines_ = 0;
    return p;
}

// ---- TRoomHistories ----

int TRoomHistories::slot(int room) {
    switch (room) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 5:
        return 3;
    default:
        return -1;
    }
}

void TRoomHistories::Add(int room, const QString& line) {
    const int s = slot(room);
    if (s < 0 || line.isEmpty())
        return;
    QStringList& history = rooms_[static_cast<std::size_t>(s)];
    history.append(ChatStoredLine(line));
    if (history.size() > kChatHistoryLines) {
        const qsizetype over = history.size() - kChatHistoryLines;
        history.remove(0, over);
        dropped_[static_cast<std::size_t>(s)] += over;
    }
}

const QStringList& TRoomHistories::History(int room) const {
    static const QStringList none;
    const int s = slot(room);
    return s < 0 ? none : rooms_[static_cast<std::size_t>(s)];
}

qsizetype TRoomHistories::Dropped(int room) const {
    const int s = slot(room);
    return s < 0 ? 0 : dropped_[static_cast<std::size_t>(s)];
}

void TRoomHistories::Clear() {
    for (QStringList& history : rooms_)
        history.clear();
    dropped_.fill(0);
}

// ---- TSentLines ----

void TSentLines::Add(const QString& line) {
    lines_.append(line);
    if (lines_.size() > kSentLines)
        lines_.remove(0, lines_.size() - kSentLines);
    cursor_ = lines_.size();
}

std::optional<QString> TSentLines::Up() {
    if (cursor_ <= 0)
        return std::nullopt;
    --cursor_;
    return lines_.at(cursor_);
}

std::optional<QString> TSentLines::Down() {
    if (cursor_ + 1 >= lines_.size())
        return std::nullopt;
    ++cursor_;
    return lines_.at(cursor_);
}

} // namespace tarn
