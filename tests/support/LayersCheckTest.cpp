// The layer picture of docs/ARCHITECTURE.md, checked on the source tree:
// every library links only libraries of lower layers, every library has a
// layer, and the code of a folder includes only headers of the folders below
// it (the bridge reaches into the lobby for its vocabulary alone).
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <map>

namespace {

// The layers, lowest first; the programs are the top layer.
const std::map<QString, int>& Layers() {
    // Each target name maps to its layer number; since the link check is strictly less-than,
    // libraries of the same layer may not link each other.
    static const std::map<QString, int> layers = {
        {"tarn_common", 1},      {"tarn_platform", 2},    {"tarn_lobby_protocol", 2},
        {"tarn_gui", 2},         {"tarn_styles", 2},      {"tarn_platform_ui", 3},
        {"tarn_lobby", 3},       {"tarn_bridge", 3},      {"tarn_emulator", 3},
        {"tarn_community", 4},   {"tarn_emulator_ui", 4}, {"tarn_shell_core", 4},
        {"tarn_server_core", 4}, {"tarn_app", 5},         {"tarn", 6},
        {"tarn-server", 6},      {"consolesim", 6},       {"bridge_bench", 6},
    };
    return layers;
}

// The folders whose headers the code of a folder may include.
const std::map<QString, QStringList>& IncludeRules() {
    // Keys are folders under the source root; an allowed entry is a first folder name or, as for
    // the bridge, one full include path.
    static const std::map<QString, QStringList> rules = {
        {"src/common", {"common"}},
        {"src/platform", {"common", "platform"}},
        {"src/gui", {"common", "gui"}},
        {"src/lobby", {"common", "platform", "lobby"}},
        {"src/bridge", {"common", "platform", "bridge", "lobby/LobbyProtocol.h"}},
        {"src/emulator", {"common", "platform", "gui", "emulator"}},
        {"src/community", {"common", "platform", "gui", "lobby", "community"}},
        {"src/shell",
         {"common", "platform", "gui", "lobby", "bridge", "emulator", "community", "shell"}},
        {"server", {"common", "lobby"}},
        {"tools", {"common", "lobby", "bridge"}},
    };
    return rules;
}

QString ReadFile(const QString& path) {
    QFile f(path);
    // An unreadable file reads as empty and so yields no matches.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList FilesUnder(const QString& dir, const QStringList& patterns) {
    QStringList out;
    // TARN_SOURCE_DIR is a string macro holding the source root; subfolders are searched too.
    QDirIterator it(QStringLiteral(TARN_SOURCE_DIR) + QLatin1Char('/') + dir, patterns, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace

TEST(Layers, LibrariesLinkOnlyLowerLayers) {
    const QRegularExpression link(R"(target_link_libraries\(\s*([\w-]+)([^)]*)\))");
    const QRegularExpression library(R"(add_(?:library|executable)\(\s*([\w-]+))");
    // Only the project's own targets count as dependencies, so e.g. Qt6::Network in a link list is
    // skipped.
    const QRegularExpression ours(R"(\b(tarn[\w-]*|consolesim|bridge_bench)\b)");
    int links = 0;
    for (const QString& dir : QStringList{"src", "server", "tools", "bench"}) {
        for (const QString& file :
             FilesUnder(dir, {QStringLiteral("CMakeLists.txt"), QStringLiteral("*.cmake")})) {
            const QString text = ReadFile(file);
            // Every target defined by add_library or add_executable must have a layer.
            for (auto m = library.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                EXPECT_TRUE(Layers().count(name))
                    << name.toStdString() << " in " << file.toStdString() << " has no layer";
            }
            for (auto m = link.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                const QString target = match.captured(1);
                if (!Layers().count(target))
                    continue; // reported above
                // e.g. "target_link_libraries(tarn_lobby PUBLIC tarn_common Qt6::Network)" gives
                // target tarn_lobby (layer 3) and dependency tarn_common (layer 1), which passes
                // since 1 < 3.
                for (auto d = ours.globalMatch(match.captured(2)); d.hasNext();) {
                    const QString dep = d.next().captured(1);
                    ++links;
                    // Stops the test on an unknown dependency, since Layers().at would throw for
                    // it.
                    ASSERT_TRUE(Layers().count(dep)) << dep.toStdString();
                    EXPECT_LT(Layers().at(dep), Layers().at(target))
                        << target.toStdString() << " links " << dep.toStdString() << " ("
                        << file.toStdString() << ")";
                }
            }
        }
    }
    // Fewer links fail the test, which catches a wrong source root that finds no files.
    EXPECT_GT(links, 20); // the build files were found and read
}

TEST(Layers, CodeIncludesOnlyFoldersBelowIt) {
    // Group 1 is the whole quoted path and group 2 its first folder, e.g. "lobby/LobbyProtocol.h"
    // and "lobby".
    const QRegularExpression include(R"re(#include\s+"((\w+)/[\w./]+)")re");
    const QStringList folders = {"common",   "platform",  "gui",   "lobby",    "bridge",
                                 "emulator", "community", "shell", "resources"};
    int checked = 0;
    for (const auto& [dir, allowed] : IncludeRules()) {
        for (const QString& file : FilesUnder(dir, {"*.h", "*.cpp"})) {
            const QString text = ReadFile(file);
            for (auto m = include.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                const QString folder = match.captured(2);
                if (!folders.contains(folder))
                    continue; // a header of the folder itself or of a library
                ++checked;
                // e.g. a file under src/bridge may include "lobby/LobbyProtocol.h" through the
                // full-path entry, but "lobby/LobbySession.h" fails because "lobby" alone is not
                // allowed there.
                EXPECT_TRUE(allowed.contains(folder) || allowed.contains(match.captured(1)))
                    << file.toStdString() << " includes " << match.captured(1).toStdString();
            }
        }
    }
    // Same guard as the link count: at least 101 checked includes show the tree was read.
    EXPECT_GT(checked, 100);
}
