#pragma once
// What the chat keeps, free of window code: the lines of the chat area, the
// histories of the four rooms and the lines the user sent. Chat lines come
// from the network, so every store is bounded: a line is cut at
// kMaxChatLineChars, the chat area and each room history keep their newest
// kChatHistoryLines lines and drop the oldest. Main thread only.

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tarn {

// Longest line kept; the input line takes 255 characters and a received
// line adds a time and a name, so only hostile lines are ever cut.
inline constexpr qsizetype kMaxChatLineChars = 1024;
// Lines kept by the chat area and by each room history.
inline constexpr qsizetype kChatHistoryLines = 5000;
// Lines kept by the sent-line history.
inline constexpr qsizetype kSentLines = 500;

// The text of `line` as one stored line: cut at kMaxChatLineChars.
QString ChatStoredLine(const QString& line);
// The display lines of a text: split at CR LF, CR, LF and U+2029 (the
// breaks the text view makes lines of), each cut; the two frame marks the
// text view would act on become U+FFFD.
QStringList ChatDisplayLines(const QString& text);

// The lines of the chat area. The area always ends with an empty line;
// AddToChatScreen writes into it and adds a new one. What changed since the
// view last drew is kept as one text to append (or a whole reset), so that a
// flood of lines is drawn in one go.
class TChatLines {
public:
    // A message: the closing empty line takes its first line, the others
    // follow, and a new empty line closes the area. A closing line that is
    // not empty (written by AddLine) is kept.
    void AddToChatScreen(const QString& message);
    // Lines as they stand, after the last one (the LAN bridge's output).
    void AddLine(const QString& text);
    // Whether a line of the area equals `line` (as it would be stored).
    bool Holds(const QString& line) const;
    // The line before the closing empty one when the area has more than one
    // line; empty otherwise.
    QString LastChatLine() const;
    void Clear();
    // The area shows `lines` (each split and cut), then an empty line.
    void ShowHistory(const QStringList& lines);

    const QStringList& lines() const { return lines_; }

    // What the view has to draw since the last call.
    struct Pending {
        bool Reset = false; // draw lines() anew
        QString Append;     // else append this text to what is drawn
        bool empty() const { return !Reset && Append.isEmpty(); }
    };
    Pending TakePending();
    bool HasPending() const { return reset_ || !append_.isEmpty(); }

private:
    void append(const QStringList& add, bool intoLast);
    void trim();

    QStringList lines_;
    bool reset_ = false;
    QString append_;
    qsizetype appendedLines_ = 0;
};

// The histories of the chat rooms 1, 2, 3 and 5.
class TRoomHistories {
public:
    // Appends to room 1, 2, 3 or 5; other rooms and empty lines are ignored.
    // Past kChatHistoryLines the oldest line goes.
    void Add(int room, const QString& line);
    // Empty for a room without a history.
    const QStringList& History(int room) const;
    // Lines dropped from the front of a room's history since the last Clear,
    // so that (Dropped + index) names a line for good.
    qsizetype Dropped(int room) const;
    void Clear();

private:
    static int slot(int room);
    std::array<QStringList, 4> rooms_;
    std::array<qsizetype, 4> dropped_{};
};

// The lines the user sent, and the cursor of Up and Down.
class TSentLines {
public:
    // Appends a sent line and puts the cursor after the last one.
    void Add(const QString& line);
    // Up: the line before the cursor, if any.
    std::optional<QString> Up();
    // Down: the line after the cursor, if any.
    std::optional<QString> Down();
    const QStringList& lines() const { return lines_; }
    qsizetype cursor() const { return cursor_; }

private:
    QStringList lines_;
    qsizetype cursor_ = 0;
};

} // namespace tarn
