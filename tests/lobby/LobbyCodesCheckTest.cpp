// Lobby operation codes (U+0001 to U+0015) are spelled only in the lobby
// vocabulary (src/lobby/LobbyProtocol.*). This check reads every C++ file of
// the client (src/) and the service (server/) and reports code spelled by
// hand: a QChar of a control code, a control-code escape in a literal, and,
// in the files that speak the lobby protocol, a hexadecimal code compared or
// switched on.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr int kLastCode = 0x15;

bool IsLobbyCode(const QString& number) {
    bool ok = false;
    const int v = number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                      ? number.mid(2).toInt(&ok, 16)
                      : number.toInt(&ok, 10);
    return ok && v >= 1 && v <= kLastCode;
}

struct Rule {
    QRegularExpression pattern; // capture 1: the number
    int base;                   // 0: "0x.." or decimal; 8 or 16: the capture's base
    bool lobbyFilesOnly;
};

const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        // QChar(0x05), QLatin1Char(5), QChar(0x000C)
        {QRegularExpression(R"((?:QChar|QLatin1Char)\s*\(\s*(0[xX][0-9A-Fa-f]+|\d+)\s*\))"), 0,
         false},
        // char16_t{0x05}, static_cast<char16_t>(0x0B)
        {QRegularExpression(R"(char16_t\s*>?\s*[({]\s*(0[xX][0-9A-Fa-f]+|\d+)\s*[)}])"), 0, false},
        // "\x0A\x01;", '\x08', u'\x12'
        {QRegularExpression(R"((?<!\\)\\x0*([0-9A-Fa-f]{1,2})(?![0-9A-Fa-f]))"), 16, false},
        // "\u0015"
        {QRegularExpression(R"((?<!\\)\\u00([0-9A-Fa-f]{2}))"), 16, false},
        // "\005" (octal; "\0" is the zero byte)
        {QRegularExpression(R"((?<!\\)\\([0-7]{1,3})(?![0-7]))"), 8, false},
        // case 0x05:, op == 0x09, return 0x0C, char16_t k = 0x01
        {QRegularExpression(R"((?:case|==|!=|return|=)\s*(0[xX][0-9A-Fa-f]+)\b)"), 0, true},
    };
    return rules;
}

// The hand-spelled codes of one line.
QStringList Findings(const QString& line, bool lobbyFile) {
    QStringList out;
    for (const Rule& rule : Rules()) {
        if (rule.lobbyFilesOnly && !lobbyFile)
            continue;
        auto it = rule.pattern.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            QString number = m.captured(1);
            if (rule.base == 16)
                number = QStringLiteral("0x") + number;
            else if (rule.base == 8)
                number = QString::number(number.toInt(nullptr, 8));
            if (IsLobbyCode(number))
                out << m.captured(0);
        }
    }
    return out;
}

// The files that speak the lobby protocol: those that use the vocabulary and
// those that compose or read lobby datagrams.
bool SpeaksLobby(const QString& relative, const QString& text) {
    static const QStringList known = {"src/lobby/LobbySession.cpp",
                                      "src/lobby/Dispatcher.cpp",
                                      "src/community/LoginGate.cpp",
                                      "src/community/mainUI.cpp",
                                      "src/bridge/SnifferModule.cpp",
                                      "server/LobbyServer.cpp",
                                      "server/Relay.cpp"};
    return known.contains(relative) || text.contains(QLatin1String("lobby/LobbyProtocol.h"));
}

TEST(LobbyCodesCheck, TheMatcherFindsHandSpelledCodes) {
    const struct {
        const char* line;
        bool lobbyFile;
        bool flagged;
    } cases[] = {
        {"send(QChar(0x05) + user);", false, true},
        {"Hooks.DataToSend(QString(QChar(0x000C)));", false, true},
        {"QChar(12)", false, true},
        {"std::string d = \"\\x0A\\x01;\";", false, true},
        {"data[0] == '\\x08'", false, true},
        {"QChar(u'\\x12')", false, true},
        {"static_cast<char16_t>(0x0B)", false, true},
        {"constexpr QChar k = QChar(char16_t{0x14});", false, true},
        {"\"\\005\"", false, true},
        {"\"\\u0015\"", false, true},
        {"case 0x05:", true, true},
        {"if (op == 0x09)", true, true},
        {"constexpr char16_t kChat = 0x01;", true, true},
        // Not lobby codes, or not in a lobby file.
        {"QChar(0x2699)", false, false},
        {"QChar(0x20)", false, false},
        {"x & 0x0F", true, false},
        {"case 0x20:", true, false},
        {"case 0x01:", false, false},
        {"std::string s(n, '\\0');", false, false},
        {"\"\\x3B\" \"\\x7F\"", false, false},
        {"QRegularExpression(\"(a)\\\\1\")", false, false},
        {"QChar(static_cast<char16_t>(MyChatRoom))", true, false},
        {"// U+0005 is the hello", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!Findings(QString::fromUtf8(c.line), c.lobbyFile).isEmpty(), c.flagged) << c.line;
}

TEST(LobbyCodesCheck, NoLobbyCodeOutsideTheVocabulary) {
    const QString root = QStringLiteral(TARN_SOURCE_DIR);
    const QStringList allowed = {"src/lobby/LobbyProtocol.h", "src/lobby/LobbyProtocol.cpp"};
    int files = 0;
    QStringList findings;
    for (const char* dir : {"src", "server"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(dir),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(root.size() + 1);
            if (allowed.contains(relative))
                continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(f.readAll());
            ++files;
            const bool lobbyFile = SpeaksLobby(relative, text);
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i)
                for (const QString& found : Findings(lines[i], lobbyFile))
                    findings << QStringLiteral("%1:%2: %3 (use lobby/LobbyProtocol.h)")
                                    .arg(relative)
                                    .arg(i + 1)
                                    .arg(found);
        }
    }
    EXPECT_GT(files, 50) << "the source tree was not found under " << root.toStdString();
    EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
