/*
 * Checks the fixed-size settings record behind ClientSettings: how LoadClientSettings copies a
 * file's bytes over it, how SaveClientSettings writes it back or fails without harm, and which
 * byte offset each typed accessor uses. The fixture points XDG_DATA_HOME at a folder for each
 * test, so the data folder the code works in is dataHome/TARN, with ClientSettingsv92.bin inside
 * it. Expected states are built as raw byte images with the same layout helpers and compared as
 * hex, so a mismatch shows the bytes that differ. The record is global, so every test resets it
 * before and after.
 */
#include "shell/ClientSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace tarn;

namespace {

using Image = std::array<std::uint8_t, ClientSettingsSize>;

// Writes a short string the way the file stores it: length byte, characters.
void put(Image& img, std::size_t offset, const QByteArray& text) {
    // The length byte takes text.size() cut to 8 bits and no capacity is checked, so callers pass
    // texts that fit the field; "Jet" at 154 writes 3 into byte 154 and the three characters into
    // bytes 155 to 157.
    img[offset] = static_cast<std::uint8_t>(text.size());
    // Only the length byte and the characters are written; bytes after them keep what the image
    // held, which the tests use to model stale bytes.
    std::memcpy(img.data() + offset + 1, text.constData(), static_cast<std::size_t>(text.size()));
}

// Stores a 16-bit value low byte first, the order the number accessors use: 0xBEEF puts EF at
// offset and BE at offset+1.
void putU16(Image& img, std::size_t offset, unsigned value) {
    img[offset] = static_cast<std::uint8_t>(value & 0xFF);
    img[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Copies an image into a QByteArray so that the toHex() comparisons print both sides byte by byte.
QByteArray toBytes(const Image& img) {
    return QByteArray(reinterpret_cast<const char*>(img.data()),
                      static_cast<qsizetype>(img.size()));
}

// Takes a snapshot of the live global record at the moment of the call, in the same form as
// toBytes, so the two can be compared.
QByteArray recordBytes() {
    const auto b = ClientSettings.bytes();
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// A failed open returns a marker text instead of empty bytes, so an unreadable file can never
// compare equal to empty or expected content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Truncate makes the file hold exactly data even where a longer file was prepared before; a
// failing ASSERT ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(f.write(data), data.size());
}

// What the account window does at creation with the settings.
void startUp() {
    // The load comes first so that ClientSettingsExist reflects the file; the new-settings values
    // apply only when no file was found, while the chat defaults and FillChatTextSettings run on
    // every start.
    LoadClientSettings();
    if (!ClientSettingsExist())
        ApplyNewSettingsValues();
    ApplyChatTextDefaults();
    FillChatTextSettings();
}

// Gives every test its own data home and a reset global record, so no test sees a file or record
// left by another.
class ClientSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The record is global: resetting it here and in TearDown keeps values set by one test out
        // of the next.
        ResetClientSettingsForTest();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString name = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('-') +
                       QString::fromLatin1(info->name());
        // A '/' in a test name would add a folder level; replacing it keeps one folder per test
        // directly under TARN_TEST_ROOT.
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        useDataHome(qEnvironmentVariable("TARN_TEST_ROOT") + QStringLiteral("/") + name);
    }
    void TearDown() override { ResetClientSettingsForTest(); }

    // Changing XDG_DATA_HOME moves the folder where the next LoadClientSettings looks; dataHome is
    // kept so that folder() and file() follow it.
    void useDataHome(const QString& dir) {
        dataHome = dir;
        qputenv("XDG_DATA_HOME", dir.toUtf8());
    }
    QString folder() const { return dataHome + QStringLiteral("/TARN"); }
    QString file() const { return folder() + QStringLiteral("/ClientSettingsv92.bin"); }
    // mkpath comes first because the TARN folder does not exist yet in a fresh data home.
    void prepareFile(const QByteArray& data) {
        ASSERT_TRUE(QDir().mkpath(folder()));
        writeFile(file(), data);
    }
    // The record after a load: DataFolder holds the data folder path, the
    // bytes after it keep what they held.
    void putDataFolder(Image& img) const { put(img, 225, folder().toLatin1()); }

    // Root of the current data home; folder() and file() are rebuilt from it on every call.
    QString dataHome;
};

// On a first start without a file, the data folder and its bugreports folder are created and the
// chat defaults are filled, yet nothing is written before the first save.
TEST_F(ClientSettingsTest, FirstStartWritesNewSettingsAtFirstSave) {
    EXPECT_FALSE(ClientSettingsExist()) << "nothing exists before a load";
    startUp();
    EXPECT_EQ(DataFolderPath, folder());
    EXPECT_TRUE(QFileInfo(folder() + QStringLiteral("/bugreports")).isDir());
    EXPECT_FALSE(ClientSettingsExist());
    EXPECT_FALSE(QFile::exists(file())) << "starting without a save must not create the file";
    EXPECT_EQ(ChatTextSettings.Size, 12);
    EXPECT_EQ(ChatTextSettings.Family, QStringLiteral("Arial"));
    EXPECT_EQ(ChatTextSettings.Color, QStringLiteral("White"));

    ASSERT_TRUE(SaveClientSettings());
    EXPECT_TRUE(ClientSettingsExist());

    // The saved image is all zero except the new-settings values (style "Transparent" at 154,
    // style index 13 at 168, showNotifications at 171, pmFocus at 172 and spareFlag at 224 set to
    // 1), DataFolder, and the chat defaults at 466, 468 and 484.
    Image expected{};
    put(expected, 154, "Transparent");
    putU16(expected, 168, 13);
    expected[171] = 1;
    expected[172] = 1;
    expected[224] = 1;
    putDataFolder(expected);
    putU16(expected, 466, 12);
    put(expected, 468, "White");
    put(expected, 484, "Arial");
    EXPECT_EQ(readFile(file()).toHex(), toBytes(expected).toHex());
}

TEST_F(ClientSettingsTest, LoadCopiesFilePrefixOverPreviousContent) {
    // Sizes 0 and 1 cover empty and tiny files, 765 and 766 sit at the record's end, and 1000 is
    // longer than it; the record is 766 bytes, since serverTag at 757 holds a length byte and up
    // to 8 characters.
    for (const int size : {0, 1, 300, 765, 766, 1000}) {
        SCOPED_TRACE(size);
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        prepareFile(data);

        ResetClientSettingsForTest();
        // Filling with 0xEE shows which bytes the load leaves alone: past the file's end the
        // previous content must survive, not be zeroed.
        std::fill(ClientSettings.bytes().begin(), ClientSettings.bytes().end(), 0xEE);
        LoadClientSettings();

        Image expected;
        expected.fill(0xEE);
        std::memcpy(expected.data(), data.constData(),
                    std::min<std::size_t>(static_cast<std::size_t>(size), expected.size()));
        // Only DataFolder is then overwritten with the current path; its length byte and
        // characters replace what the file held there.
        putDataFolder(expected);
        EXPECT_EQ(recordBytes().toHex(), toBytes(expected).toHex());
        // Even the empty file counts as existing.
        EXPECT_TRUE(ClientSettingsExist());
        EXPECT_EQ(readFile(file()), data) << "loading never writes the file";
    }
}

// A 300-byte file ends inside DataFolder, so everything from the chat fields on stays zero; the
// chat defaults fill those fields, but the new-settings values stay off because a file exists.
TEST_F(ClientSettingsTest, ShortFileGetsChatDefaultsButNotNewSettings) {
    Image full{};
    // The password hash uses its full capacity of 128 characters, so its length byte is 128 and
    // the username starts right after it, at 129.
    put(full, 0, QByteArray(128, 'f'));
    put(full, 129, "player");
    putU16(full, 146, 1000);
    putU16(full, 148, 2000);
    putU16(full, 150, 3000);
    putU16(full, 152, 4000);
    put(full, 154, "Jet");
    putU16(full, 168, 5);
    full[170] = 2; // any non-zero byte reads true
    full[171] = 0;
    full[172] = 0;
    put(full, 173, "eth0");
    full[224] = 0;
    put(full, 225, QByteArray(120, 'x')); // only partly inside the file
    // Only the first 300 bytes reach the file, so bytes 226 to 299 hold 74 of the 120 'x'
    // characters and the rest are cut.
    prepareFile(toBytes(full).left(300));

    startUp();

    EXPECT_EQ(ClientSettings.passwordHash(), QString(128, QLatin1Char('f')));
    EXPECT_EQ(ClientSettings.savedUsername(), QStringLiteral("player"));
    EXPECT_EQ(ClientSettings.nonGamePort(), 1000);
    EXPECT_EQ(ClientSettings.gameTrafficPort(), 2000);
    EXPECT_EQ(ClientSettings.portStartRange(), 3000);
    EXPECT_EQ(ClientSettings.portEndRange(), 4000);
    EXPECT_EQ(ClientSettings.styleName(), QStringLiteral("Jet"));
    EXPECT_EQ(ClientSettings.styleIndex(), 5);
    EXPECT_TRUE(ClientSettings.noSleep());
    EXPECT_FALSE(ClientSettings.showNotifications());
    EXPECT_FALSE(ClientSettings.pmFocus());
    EXPECT_EQ(ClientSettings.adapterName(), QStringLiteral("eth0"));
    EXPECT_FALSE(ClientSettings.spareFlag());
    // DataFolder reads back the current path, not the 'x' text, because the load rewrites that
    // field.
    EXPECT_EQ(ClientSettings.dataFolder(), folder());

    Image expected{};
    // The load keeps the 300 file bytes, including any 'x' characters past the new path's length,
    // and then DataFolder and the chat defaults are written over them.
    std::memcpy(expected.data(), full.data(), 300);
    putDataFolder(expected);
    putU16(expected, 466, 12);
    put(expected, 468, "White");
    put(expected, 484, "Arial");
    EXPECT_EQ(recordBytes().toHex(), toBytes(expected).toHex());
    EXPECT_EQ(ChatTextSettings.Size, 12);
}

// A load followed by a save must write the file's bytes back unchanged except DataFolder; the
// 900-byte case shows the save writes only the record, since the expected file is exactly one
// record long.
TEST_F(ClientSettingsTest, RoundTripKeepsEveryByteButDataFolder) {
    for (const int size : {766, 900}) {
        SCOPED_TRACE(size);
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 31 + 11) & 0xFF);
        Image original;
        // The record image takes only the first record-size bytes of the pattern, so for 900 the
        // extra 134 bytes are left out of every expectation.
        std::memcpy(original.data(), data.constData(), original.size());
        // Short strings with stale bytes after their length, a colour so
        // that no chat default applies, an older, longer data folder.
        put(original, 154, "Jet");
        put(original, 468, "Red");
        put(original, 225, QByteArray(128, 'o'));
        // The edited record is copied back into the file data, leaving any bytes after it in the
        // file as they were.
        std::memcpy(data.data(), original.data(), original.size());
        prepareFile(data);

        ResetClientSettingsForTest();
        startUp();
        ASSERT_TRUE(SaveClientSettings());

        // The 'o' characters past the new path's length and the stale bytes after "Jet" and "Red"
        // must survive the save, so only DataFolder's length byte and path are rewritten.
        Image expected = original;
        putDataFolder(expected);
        EXPECT_EQ(readFile(file()).toHex(), toBytes(expected).toHex());
    }
}

// Every text field is cut to its capacity on set, written with one byte per character, and leaves
// the bytes after the new text untouched; the offsets and capacities are the record layout.
TEST_F(ClientSettingsTest, TextAccessorsCutEncodeAndKeepStaleBytes) {
    struct Case {
        std::size_t offset;
        std::size_t capacity;
        QString (TClientSettings::*get)() const;
        void (TClientSettings::*set)(const QString&);
    };
    const Case cases[] = {
        {0, 128, &TClientSettings::passwordHash, &TClientSettings::setPasswordHash},
        {129, 16, &TClientSettings::savedUsername, &TClientSettings::setSavedUsername},
        {154, 12, &TClientSettings::styleName, &TClientSettings::setStyleName},
        {173, 50, &TClientSettings::adapterName, &TClientSettings::setAdapterName},
        {225, 128, &TClientSettings::dataFolder, &TClientSettings::setDataFolder},
        {354, 15, &TClientSettings::lobbyIPOverride, &TClientSettings::setLobbyIPOverride},
        {370, 15, &TClientSettings::savedFallbackWebIP, &TClientSettings::setSavedFallbackWebIP},
        {468, 15, &TClientSettings::chatFontColor, &TClientSettings::setChatFontColor},
        {484, 15, &TClientSettings::chatFontFamily, &TClientSettings::setChatFontFamily},
        {500, 50, &TClientSettings::pspAdapterName, &TClientSettings::setPspAdapterName},
        {757, 8, &TClientSettings::serverTag, &TClientSettings::setServerTag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ResetClientSettingsForTest();
        QByteArray longText;
        // The text is four characters over capacity and cycles from A to Z, so the cut position is
        // visible: for capacity 8 the text has 12 letters and the field keeps "ABCDEFGH".
        for (std::size_t i = 0; i < c.capacity + 4; ++i)
            longText.append(static_cast<char>('A' + i % 26));
        (ClientSettings.*c.set)(QString::fromLatin1(longText));

        Image expected{};
        // Only the length byte and the first capacity characters land in the record; the four
        // extra letters are dropped.
        put(expected, c.offset, longText.left(static_cast<qsizetype>(c.capacity)));
        EXPECT_EQ(recordBytes().toHex(), toBytes(expected).toHex());
        EXPECT_EQ((ClientSettings.*c.get)(), QString::fromLatin1(longText.left(c.capacity)));

        // A shorter value keeps the rest of the longer one after it; characters
        // outside the code page become '?'.
        (ClientSettings.*c.set)(QStringLiteral("é€日"));
        // The new length 3 replaces the capacity length. é becomes 0xE9, € becomes 0x80, and 日,
        // which has no byte, becomes '?'. Bytes from offset+4 on still hold the letters of the
        // long value.
        expected[c.offset] = 3;
        expected[c.offset + 1] = 0xE9;
        expected[c.offset + 2] = 0x80;
        expected[c.offset + 3] = '?';
        EXPECT_EQ(recordBytes().toHex(), toBytes(expected).toHex());
        EXPECT_EQ((ClientSettings.*c.get)(), QStringLiteral("é€?"));

        // A damaged length byte reads as the capacity.
        ClientSettings.bytes()[c.offset] = 255;
        // With the length byte at 255 the read stops at capacity, for example 128 characters for
        // the password hash, and does not run into the next field.
        EXPECT_EQ((ClientSettings.*c.get)().size(), static_cast<qsizetype>(c.capacity));
    }
}

// Each number field stores 16 bits low byte first and each switch one byte; a setter touches only
// its own bytes, as the otherwise all-zero expected image shows.
TEST_F(ClientSettingsTest, NumberAndSwitchAccessorsUseTheirBytes) {
    struct U16Case {
        std::size_t offset;
        quint16 (TClientSettings::*get)() const;
        void (TClientSettings::*set)(quint16);
    };
    const U16Case numbers[] = {
        {146, &TClientSettings::nonGamePort, &TClientSettings::setNonGamePort},
        {148, &TClientSettings::gameTrafficPort, &TClientSettings::setGameTrafficPort},
        {150, &TClientSettings::portStartRange, &TClientSettings::setPortStartRange},
        {152, &TClientSettings::portEndRange, &TClientSettings::setPortEndRange},
        {168, &TClientSettings::styleIndex, &TClientSettings::setStyleIndex},
        {466, &TClientSettings::chatFontSize, &TClientSettings::setChatFontSize},
    };
    for (const U16Case& c : numbers) {
        SCOPED_TRACE(c.offset);
        ResetClientSettingsForTest();
        (ClientSettings.*c.set)(0xBEEF);
        Image expected{};
        // 0xBEEF puts a different value in each of the two bytes, so a swapped byte order or a
        // one-byte write fails.
        putU16(expected, c.offset, 0xBEEF);
        EXPECT_EQ(recordBytes().toHex(), toBytes(expected).toHex());
        EXPECT_EQ((ClientSettings.*c.get)(), 0xBEEF);
    }

    struct BoolCase {
        std::size_t offset;
        bool (TClientSettings::*get)() const;
        void (TClientSettings::*set)(bool);
    };
    const BoolCase switches[] = {
        {170, &TClientSettings::noSleep, &TClientSettings::setNoSleep},
        {171, &TClientSettings::showNotifications, &TClientSettings::setShowNotifications},
        {172, &TClientSettings::pmFocus, &TClientSettings::setPmFocus},
        {224, &TClientSettings::spareFlag, &TClientSettings::setSpareFlag},
        {551, &TClientSettings::multiAdapterEnabled, &TClientSettings::setMultiAdapterEnabled},
    };
    for (const BoolCase& c : switches) {
        SCOPED_TRACE(c.offset);
        ResetClientSettingsForTest();
        (ClientSettings.*c.set)(true);
        Image expected{};
        expected[c.offset] = 1;
        EXPECT_EQ(recordBytes().toHex(), toBytes(expected).toHex());
        // Any non-zero byte reads true, here 0x80, while the setter writes exactly 1 for true and
        // 0 for false.
        ClientSettings.bytes()[c.offset] = 0x80;
        EXPECT_TRUE((ClientSettings.*c.get)());
        (ClientSettings.*c.set)(false);
        EXPECT_EQ(ClientSettings.bytes()[c.offset], 0);
        EXPECT_FALSE((ClientSettings.*c.get)());
    }
}

// Four adapter slots start at 553 and lie 51 bytes apart, slot 0 at 553 and slot 3 at 706; index 4
// is out of range, so setting it changes no byte and reading it gives an empty text.
TEST_F(ClientSettingsTest, MultiAdapterSlots) {
    for (std::size_t slot = 0; slot < 4; ++slot)
        ClientSettings.setMultiAdapterName(slot, QStringLiteral("if%1").arg(slot));
    ClientSettings.setMultiAdapterName(4, QStringLiteral("ignored"));
    Image expected{};
    for (std::size_t slot = 0; slot < 4; ++slot)
        put(expected, 553 + 51 * slot, QByteArray("if") + QByteArray::number(slot));
    EXPECT_EQ(recordBytes().toHex(), toBytes(expected).toHex());
    EXPECT_EQ(ClientSettings.multiAdapterName(3), QStringLiteral("if3"));
    EXPECT_TRUE(ClientSettings.multiAdapterName(4).isEmpty());
}

// DataFolder holds at most 128 characters in the record, while DataFolderPath keeps the whole path
// and the folder is created at that full path.
TEST_F(ClientSettingsTest, DataFolderIsCutAndEncodedButPathKeptWhole) {
    struct Case {
        QString subfolder;
        QString expectedTail; // of the DataFolder field, after the test's own root
    };
    // Two names of 70 characters and a slash under the test root make the path longer than 128, so
    // only its first 128 characters are stored.
    const QString longName = QString(70, QLatin1Char('l'));
    const Case cases[] = {
        {longName + QLatin1Char('/') + longName, QString()},
        {QStringLiteral("daten 日本 é"), QStringLiteral("daten ?? é/TARN")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subfolder.toStdString());
        ResetClientSettingsForTest();
        useDataHome(qEnvironmentVariable("TARN_TEST_ROOT") + QStringLiteral("/") + c.subfolder);
        LoadClientSettings();

        const QString path = dataHome + QStringLiteral("/TARN");
        EXPECT_EQ(DataFolderPath, path);
        EXPECT_TRUE(QFileInfo(path + QStringLiteral("/bugreports")).isDir());
        // An empty expected tail marks the long case, whose stored value is checked against the
        // path's first 128 characters instead.
        if (c.expectedTail.isEmpty()) {
            ASSERT_GT(path.size(), 128);
            EXPECT_EQ(ClientSettings.dataFolder(), path.left(128));
        } else {
            EXPECT_EQ(ClientSettings.dataFolder(), qEnvironmentVariable("TARN_TEST_ROOT") +
                                                       QStringLiteral("/") + c.expectedTail);
        }
    }
}

// A file that exists but cannot be read leaves the record as it was: all zero
// but DataFolder and the chat defaults; the new-settings values stay off
// because the file exists.
void expectUnreadableFileStart(const QString& folder) {
    startUp();
    EXPECT_TRUE(ClientSettingsExist());
    Image expected{};
    // The expected DataFolder is the given folder in Latin-1, the same form putDataFolder writes.
    put(expected, 225, folder.toLatin1());
    putU16(expected, 466, 12);
    put(expected, 468, "White");
    put(expected, 484, "Arial");
    EXPECT_EQ(recordBytes().toHex(), toBytes(expected).toHex());
}

TEST_F(ClientSettingsTest, FileNameTakenByFolderReadsAsUnreadable) {
    // A folder at the settings file's path counts as an existing file that cannot be read.
    ASSERT_TRUE(QDir().mkpath(file()));
    expectUnreadableFileStart(folder());
}

TEST_F(ClientSettingsTest, FileWithoutReadPermissionChangesNothing) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files regardless of their permissions";
    // 766 bytes of 0x01 would set every byte if they were read, so the all-zero expectation proves
    // that nothing was copied.
    prepareFile(QByteArray(766, '\x01'));
    // An empty permission set leaves the file in place but unreadable to its owner.
    ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::Permissions()));
    expectUnreadableFileStart(folder());
}

// A save must fail in three cases: before any load, with the data folder gone, and with a folder
// at the file's path. Each must return false, give a reason and leave no regular file.
TEST_F(ClientSettingsTest, SaveReportsFailureAndLeavesNoFile) {
    struct Case {
        const char* what;
        bool load;
        void (*spoil)(const QString& folder, const QString& file);
    };
    const Case cases[] = {
        {"not loaded yet", false, [](const QString&, const QString&) {}},
        {"data folder missing", true,
         [](const QString& folder, const QString&) { QDir(folder).removeRecursively(); }},
        {"file name taken by a folder", true,
         [](const QString&, const QString& file) { QDir().mkpath(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetClientSettingsForTest();
        // Removing the folder first gives each case a fresh start, since all the cases share the
        // test's data home.
        QDir(folder()).removeRecursively();
        if (c.load)
            startUp();
        c.spoil(folder(), file());
        QString reason;
        EXPECT_FALSE(SaveClientSettings(&reason));
        // The failure says why, for whoever reports it.
        EXPECT_FALSE(reason.isEmpty());
        // isFile is false both when nothing exists and when the path is the folder the third case
        // made.
        EXPECT_FALSE(QFileInfo(file()).isFile());
        // Of whatever the save may have created, only the bugreports folder and the folder named
        // like the file may remain.
        const QStringList left =
            QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& entry : left)
            EXPECT_TRUE(entry == QStringLiteral("bugreports") ||
                        entry == QStringLiteral("ClientSettingsv92.bin"))
                << "left behind: " << entry.toStdString();
    }
}

// The previous file must keep its bytes when the folder forbids writing, even though the record
// now differs from it in the username.
TEST_F(ClientSettingsTest, SaveIntoReadOnlyFolderKeepsThePreviousFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into folders regardless of their permissions";
    const QByteArray previous(766, '\x22');
    prepareFile(previous);
    startUp();
    ClientSettings.setSavedUsername(QStringLiteral("someone"));
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    // The owner may read and search but not write, so the file already in the folder stays
    // readable while no entry can be created or renamed there.
    ASSERT_TRUE(QFile::setPermissions(folder(), readOnly));
    const bool saved = SaveClientSettings();
    // Write permission comes back right after the save, before any check, so the folder is
    // writable again whatever the outcome.
    QFile::setPermissions(folder(), readOnly | QFileDevice::WriteOwner);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(file()), previous);
}

// A save that fails part-way must leave the previous file as it was and no extra file in the
// folder; a later save with the limit lifted must then succeed.
TEST_F(ClientSettingsTest, SaveCutShortKeepsThePreviousFile) {
    const QByteArray previous(766, '\x11');
    prepareFile(previous);
    startUp();
    ClientSettings.setSavedUsername(QStringLiteral("someone"));

    // Files may grow to 100 bytes only: the write fails part-way, as on a
    // full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the file size limit raises SIGXFSZ, which would end the process; ignoring it
    // makes the write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString reason;
    const bool saved_ok = SaveClientSettings(&reason);
    // The limit and the handler are restored before the checks, so that the second save and later
    // tests can write full files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(readFile(file()), previous);
    // Only the settings file is left: nothing written for the failed save stays behind in the
    // folder.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("ClientSettingsv92.bin")});

    // With the limit back, the same record saves, and the file then holds exactly its bytes.
    ASSERT_TRUE(SaveClientSettings());
    EXPECT_EQ(readFile(file()), recordBytes());
}

} // namespace
