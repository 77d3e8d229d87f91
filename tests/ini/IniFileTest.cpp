// The settings files of both programs: reading and writing a key touches that key's line only;
// every other byte of the file stays as it was, and a file that cannot be read or is read-only
// is never replaced.
#include "ini/IniFile.h"
#include "tcpip/PortNumber.h"

#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pyx::IniFile;
using pyx::SettingsFault;

struct Write {
    const char* section;
    const char* key;
    std::string value;
};

// "\x83\x76\x83\x8D" is the Shift_JIS text "プロ"; its second bytes are ASCII letters and
// "\x95\x5C" (表) ends in a backslash.
const std::string kSjisComment = "; \x83\x76\x83\x8D\x83\x5F\x83\x4E\x83\x67\x95\x5C";
const std::string kSjisValue = "\x83\x76\x83\x8D\x95\x5C";

struct Case {
    const char* what;
    std::string before;
    std::vector<Write> writes;
    std::string after;
};

std::vector<Case> writeCases() {
    return {
        {"comments, unknown sections and keys stay in their order; a key changes in place",
         "; settings\n[Window]\nLeft=10\n[Option]\n; the R/W\nTCPPort=1\nMine=x\n[Z]\nA=1\n",
         {{"Option", "TCPPort", "9004"}},
         "; settings\n[Window]\nLeft=10\n[Option]\n; the R/W\nTCPPort=9004\nMine=x\n[Z]\nA=1\n"},
        {"Shift_JIS bytes in comments, other sections and values stay byte for byte",
         kSjisComment + "\n[\x83\x76\x83\x8D]\nName=" + kSjisValue +
             "\n[Option]\nTCPServAddr=" + kSjisValue + "\n",
         {{"Option", "TCPServAddr", "10.0.0.1"}, {"Option", "TCPPort", "9004"}},
         kSjisComment + "\n[\x83\x76\x83\x8D]\nName=" + kSjisValue +
             "\n[Option]\nTCPServAddr=10.0.0.1\nTCPPort=9004\n"},
        {"CRLF lines stay CRLF, a new key gets CRLF",
         "[Option]\r\nTCPPort=1\r\n\r\n[Other]\r\nB=2\r\n",
         {{"Option", "TCPPort", "2"}, {"Option", "fTCPServer", "0"}},
         "[Option]\r\nTCPPort=2\r\nfTCPServer=0\r\n\r\n[Other]\r\nB=2\r\n"},
        {"a last line without its end gets one before a new line",
         "[Option]\nTCPPort=1",
         {{"Option", "New", "5"}},
         "[Option]\nTCPPort=1\nNew=5\n"},
        {"a missing section is added at the end, after a blank line",
         "[Other]\nB=2",
         {{"Option", "TCPPort", "9004"}, {"Option", "TCPServAddr", "1.2.3.4"}},
         "[Other]\nB=2\n\n[Option]\nTCPPort=9004\nTCPServAddr=1.2.3.4\n"},
        {"an empty file", "", {{"Option", "K", "v"}}, "[Option]\nK=v\n"},
        {"duplicate keys: the first is the key, later ones stay as they are",
         "[Option]\nTCPPort=1\nTCPPort=2\n",
         {{"Option", "TCPPort", "3"}},
         "[Option]\nTCPPort=3\nTCPPort=2\n"},
        {"a section given twice: a key is found in either, a new one goes into the first",
         "[Option]\nA=1\n\n[Other]\nB=2\n[Option]\nC=3\n",
         {{"Option", "C", "4"}, {"Option", "D", "5"}},
         "[Option]\nA=1\nD=5\n\n[Other]\nB=2\n[Option]\nC=4\n"},
        {"names ignore case and keep their spelling; blanks before the value stay",
         "[OPTION]\n  tcpport =  1  \n",
         {{"Option", "TCPPort", "2"}},
         "[OPTION]\n  tcpport =  2\n"},
        {"a value that reads the same leaves its line untouched",
         "[Option]\nTCPPort = 9004 \nTCPServAddr=\"10.0.0.1\"\n",
         {{"Option", "TCPPort", "9004"}, {"Option", "TCPServAddr", "10.0.0.1"}},
         "[Option]\nTCPPort = 9004 \nTCPServAddr=\"10.0.0.1\"\n"},
        {"a byte order mark before the first section",
         "\xEF\xBB\xBF[Option]\nTCPPort=1\n",
         {{"Option", "TCPPort", "2"}},
         "\xEF\xBB\xBF[Option]\nTCPPort=2\n"},
        {"keys outside any section and in other sections are not the section's",
         "TCPPort=7\n[Other]\nTCPPort=8\n[Option]\n",
         {{"Option", "TCPPort", "9"}},
         "TCPPort=7\n[Other]\nTCPPort=8\n[Option]\nTCPPort=9\n"},
        {"values that would read back otherwise are quoted; line ends are cut off",
         "[Option]\n",
         {{"Option", "A", " padded "}, {"Option", "B", "'q'"}, {"Option", "C", "a\nB=evil"}},
         "[Option]\nA=\" padded \"\nB=\"'q'\"\nC=a\n"},
    };
}

TEST(IniFile, WritingAKeyChangesOnlyItsLine) {
    for (const Case& c : writeCases()) {
        SCOPED_TRACE(c.what);
        IniFile ini = IniFile::fromText(c.before);
        EXPECT_EQ(ini.text(), c.before); // read and written again: the same bytes
        for (const Write& w : c.writes) ini.setValue(w.section, w.key, w.value);
        EXPECT_EQ(ini.text(), c.after);
        const IniFile again = IniFile::fromText(ini.text());
        for (const Write& w : c.writes) {
            const std::string expected = w.value.substr(0, w.value.find('\n'));
            EXPECT_EQ(again.readString(w.section, w.key, "?"), expected) << w.key;
        }
    }
}

TEST(IniFile, ReadsValuesAndIntegers) {
    const IniFile ini = IniFile::fromText(
        "[Option]\nA= 9100 \nB=+8000\nC=-5\nD=0x10\nE=1.5\nF=\nG=99999999999\nH=\"quoted\"\n"
        "I='x'\nJ=\"\nK=a=b\n[Empty]\n");
    struct Read {
        const char* key;
        int asInt;
        const char* asText;
    } reads[] = {{"A", 9100, "9100"},     {"B", 8000, "+8000"}, {"C", -5, "-5"},
                 {"D", 7, "0x10"},        {"E", 7, "1.5"},      {"F", 7, ""},
                 {"G", 7, "99999999999"}, {"H", 7, "quoted"},   {"I", 7, "x"},
                 {"J", 7, "\""},          {"K", 7, "a=b"},      {"Missing", 7, "?"}};
    for (const Read& r : reads) {
        EXPECT_EQ(ini.readInteger("Option", r.key, 7), r.asInt) << r.key;
        EXPECT_EQ(ini.readString("option", r.key, "?"), r.asText) << r.key;
    }
    EXPECT_EQ(ini.integer("Option", "G"), 99999999999LL);
    EXPECT_FALSE(ini.value("Empty", "A"));
}

// Settings files on disk.
class SettingsFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pyx::test::giveToUnprivileged(dir.path()));
    }
    void write(const std::string& bytes, QFile::Permissions perms) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
        f.close();
        ASSERT_TRUE(pyx::test::giveToUnprivileged(path()));
        ASSERT_TRUE(f.setPermissions(perms));
    }
    std::string bytes() const {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
        return f.readAll().toStdString();
    }
    QString path() const { return dir.path() + "/PYX.ini"; }
    std::string spath() const { return path().toStdString(); }

    // The program's save of one key, as a user (see Unprivileged.h).
    bool saveAsUser(SettingsFault expected) {
        const std::string p = spath();
        return pyx::test::asUnprivileged([p, expected] {
            const pyx::SettingsSave r = pyx::UpdateSettingsFile(
                p, [](IniFile& ini) { ini.writeInteger("Option", "TCPPort", 1234); });
            if (r.fault != expected) {
                std::fprintf(stderr, "fault %d: %s\n", int(r.fault), r.reason.c_str());
                return false;
            }
            return true;
        });
    }

    QTemporaryDir dir;
    const std::string original = "; mine\n[Option]\nTCPPort=9004\n[Other]\nX=\x83\x76\n";
    static constexpr QFile::Permissions kRW = QFile::ReadOwner | QFile::WriteOwner;
};

TEST_F(SettingsFileOnDisk, AWritableFileChangesOnlyInItsKeyAndOnlyWhenItChanged) {
    write(original, kRW);
    EXPECT_TRUE(saveAsUser(SettingsFault::None));
    EXPECT_EQ(bytes(), "; mine\n[Option]\nTCPPort=1234\n[Other]\nX=\x83\x76\n");
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadOwner | QFile::WriteOwner), kRW);

    const pyx::SettingsSave same = pyx::UpdateSettingsFile(
        spath(), [](IniFile& ini) { ini.writeInteger("Option", "TCPPort", 1234); });
    EXPECT_TRUE(same);
    EXPECT_FALSE(same.written);
}

TEST_F(SettingsFileOnDisk, AFileThatCannotBeReadIsNeverReplaced) {
    write(original, QFile::WriteOwner); // write-only: a save that did not read it would lose it
    EXPECT_TRUE(saveAsUser(SettingsFault::Unreadable));
    ASSERT_TRUE(QFile(path()).setPermissions(kRW));
    EXPECT_EQ(bytes(), original);

    ASSERT_TRUE(QFile(path()).setPermissions(QFile::WriteOwner));
    EXPECT_TRUE(pyx::test::asUnprivileged([p = spath()] {
        const IniFile f = IniFile::load(p);
        return !f.readable() && f.readError() == "読み取りの権限がありません" && f.text().empty();
    }));

    ASSERT_TRUE(QDir().mkpath(dir.path() + "/folder.ini"));
    const IniFile folder = IniFile::load((dir.path() + "/folder.ini").toStdString());
    EXPECT_FALSE(folder.readable());
    EXPECT_EQ(folder.readError(), "フォルダです");
}

TEST_F(SettingsFileOnDisk, AReadOnlyFileIsNeverModified) {
    write(original, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_TRUE(saveAsUser(SettingsFault::ReadOnly));
    EXPECT_EQ(bytes(), original);
    // Without a single write permission it counts as read-only for an administrator as well.
    const pyx::SettingsSave asRoot = pyx::UpdateSettingsFile(
        spath(), [](IniFile& ini) { ini.writeInteger("Option", "TCPPort", 1); });
    EXPECT_EQ(asRoot.fault, SettingsFault::ReadOnly);
    EXPECT_EQ(bytes(), original);
}

TEST_F(SettingsFileOnDisk, AFolderThatCannotBeWrittenReportsTheFailure) {
    ASSERT_TRUE(QFile(dir.path())
                    .setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                    QFile::ExeOther));
    EXPECT_TRUE(saveAsUser(SettingsFault::WriteFailed)); // no file yet, none can be created
    EXPECT_FALSE(QFileInfo::exists(path()));

    std::string why;
    EXPECT_FALSE(
        IniFile::fromText("[Option]\n").save((dir.path() + "/no/x.ini").toStdString(), &why));
    EXPECT_EQ(why, "フォルダがありません");
}

TEST(SettingsMessages, SayWhatWasNotKeptAndWhy) {
    using pyx::SettingsSave;
    EXPECT_EQ(pyx::SettingsNotKeptText("/p/a.ini", SettingsSave{}), "");
    EXPECT_EQ(pyx::SettingsNotKeptText("/p/a.ini",
                                       {SettingsFault::Unreadable, "読み取りの権限がありません"}),
              "設定ファイルを読み込めないため、設定を保存しません（読み取りの権限がありません）: "
              "/p/a.ini");
    EXPECT_EQ(pyx::SettingsNotKeptText("/p/a.ini", {SettingsFault::ReadOnly, "読み取り専用です"}),
              "設定ファイルが読み取り専用のため、設定を保存しません: /p/a.ini");
    EXPECT_EQ(pyx::SettingsNotKeptText("/p/a.ini",
                                       {SettingsFault::WriteFailed, "フォルダに書き込めません"}),
              "設定ファイルに書き込めないため、設定を保存できませんでした（フォルダに書き込めません"
              "）: /p/a.ini");
}

TEST(PortSetting, OutsideZeroTo65535GivesTheDefaultAndALogLine) {
    const IniFile ini = IniFile::fromText(
        "[Option]\nA=0\nB=65535\nC=65536\nD=70000\nE=-1\nF=x\nG=99999999999999999999\n");
    struct Read {
        const char* key;
        int port;
        bool noted;
    } reads[] = {{"A", 0, false},   {"B", 65535, false}, {"C", 9004, true},  {"D", 9004, true},
                 {"E", 9004, true}, {"F", 9004, false},  {"G", 9004, false}, {"H", 9004, false}};
    for (const Read& r : reads) {
        std::vector<std::string> notes;
        EXPECT_EQ(pyx::ReadPortSetting(ini, "Option", r.key, 9004, notes), r.port) << r.key;
        EXPECT_EQ(notes.size(), r.noted ? 1u : 0u) << r.key;
    }
    std::vector<std::string> notes;
    pyx::ReadPortSetting(ini, "Option", "D", 9004, notes);
    EXPECT_EQ(notes.at(0),
              "設定ファイルの D=70000 はポート番号の範囲（0～65535）外です。9004 を使います");
}

} // namespace
