#include "ChipCommandLine.h"
#include "ChipSettings.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using pyx::chip::ParseChipCommandLine;

TEST(ChipCommandLine, Cases) {
    struct Case {
        std::vector<std::string> args;
        bool rewrite, automatic, ipFound;
        int fTCPServer, TCPPort, TCPServPort;
        std::string addr;
        std::string com; // "" = no com option taken
        bool error;
    };
    const Case cases[] = {
        {{}, false, false, false, 0, 0, 0, "", "", false},
        {{"-boot"}, true, false, false, 0, 0, 0, "", "", false},
        {{"-IP", "0", "9004", "9004", "192.168.0.1"},
         false,
         true,
         true,
         0,
         9004,
         9004,
         "192.168.0.1",
         "",
         false},
        {{"-BOOT", "-IP", "0", "9004", "9004", "192.168.0.1"},
         true,
         true,
         true,
         0,
         9004,
         9004,
         "192.168.0.1",
         "",
         false},
        {{"-ip", "1", "5000", "6000", "Host"}, false, true, true, 1, 5000, 6000, "host", "", false},
        {{"ip", " 0 ", "9004", "9004"}, false, false, true, 0, 9004, 9004, "", "", false},
        {{"-ip", "0", "9004", "9004", "a", "-boot"},
         false,
         true,
         true,
         0,
         9004,
         9004,
         "a",
         "",
         false},
        {{"x", "y", "z", "-boot"}, false, true, false, 0, 0, 0, "", "", false}, // token 4: no
        {{"a", "b", "BOOT"}, true, true, false, 0, 0, 0, "", "", false},
        {{"-com"}, false, false, false, 0, 0, 0, "", "", false},
        {{"-com", "3"}, false, true, false, 0, 0, 0, "", "3", false},
        {{"x", "COM", "4"}, false, true, false, 0, 0, 0, "", "4", false},
        {{"-com", "/dev/ttyUSB0"}, false, true, false, 0, 0, 0, "", "/dev/ttyUSB0", false},
        {{"-com", "three"}, false, true, false, 0, 0, 0, "", "three", true},
        {{"-ip", "0", "90x4", "9004", "a"}, false, true, true, 0, 0, 9004, "a", "", true},
        {{"-ip"}, false, false, true, 0, 0, 0, "", "", true},
        // Ports: 0..65535 taken, anything else refused (70000 would be port 4464 in 16 bits).
        {{"-ip", "0", "0", "65535", "a"}, false, true, true, 0, 0, 65535, "a", "", false},
        {{"-ip", "0", "9004", "70000", "a"}, false, true, true, 0, 9004, 0, "a", "", true},
        {{"-ip", "0", "65536", "9004", "a"}, false, true, true, 0, 0, 9004, "a", "", true},
        {{"-ip", "0", "9004", "-1", "a"}, false, true, true, 0, 9004, 0, "a", "", true},
        {{"-ip", "70000", "9004", "9004", "a"},
         false,
         true,
         true,
         70000,
         9004,
         9004,
         "a",
         "",
         false},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        const auto cl = ParseChipCommandLine(c.args);
        EXPECT_EQ(cl.error.empty(), !c.error) << cl.error;
        if (c.error) {
            // The message names the token that was refused.
            EXPECT_TRUE(cl.error.find("は有効な整数値ではありません。") != std::string::npos ||
                        cl.error.find("はポート番号の範囲（0～65535）外です。") !=
                            std::string::npos)
                << cl.error;
            continue;
        }
        EXPECT_EQ(cl.rewrite, c.rewrite);
        EXPECT_EQ(cl.automatic, c.automatic);
        EXPECT_EQ(cl.ipFound, c.ipFound);
        if (c.ipFound) {
            EXPECT_EQ(cl.fTCPServer, c.fTCPServer);
            EXPECT_EQ(cl.TCPPort, c.TCPPort);
            EXPECT_EQ(cl.TCPServPort, c.TCPServPort);
            EXPECT_EQ(cl.TCPServAddr, c.addr);
        }
        EXPECT_EQ(cl.comToken.value_or(""), c.com);
    }
}

TEST(ChipCommandLine, ComPortNames) {
    const std::vector<std::string> devices{"/dev/ttyS0", "/dev/ttyUSB0"};
    EXPECT_EQ(pyx::chip::ComPortDeviceName("3", devices, true), "COM3");
    EXPECT_EQ(pyx::chip::ComPortDeviceName("2", devices, false), "/dev/ttyUSB0");
    EXPECT_EQ(pyx::chip::ComPortDeviceName("3", devices, false), "COM3"); // no third device
    EXPECT_EQ(pyx::chip::ComPortDeviceName("/dev/ttyACM0", devices, false), "/dev/ttyACM0");
}

TEST(ChipSettingsFile, PathsBesideTheProgram) {
    struct Case {
        const char* program;
        const char* settings;
        const char* folder;
    };
    const Case cases[] = {
        {"/opt/pyx/PYXCHIPFWUpdateLAN", "/opt/pyx/PYXCHIPFWUpdateLAN.ini", "/opt/pyx"},
        {"/opt/pyx.d/PYXCHIPFWUpdateLAN", "/opt/pyx.d/PYXCHIPFWUpdateLAN.ini", "/opt/pyx.d"},
        {"/opt/pyx/PYXCHIPFWUpdateLAN.exe", "/opt/pyx/PYXCHIPFWUpdateLAN.ini", "/opt/pyx"},
        {"/opt/./pyx/tool.bin", "/opt/./pyx/tool.ini", "/opt/pyx"},
        {"/a/././b/x", "/a/././b/x.ini", "/a/b"},
        {"/chip", "/chip.ini", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(pyx::chip::SettingsPathOf(c.program), c.settings);
        EXPECT_EQ(pyx::chip::WorkFolderOf(c.program), c.folder);
    }
}

TEST(ChipSettingsFile, DefaultsSaveAndLoad) {
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("PYXCHIPFWUpdateLAN.ini").toStdString();
    pyx::chip::ChipSettings s;
    s.LoadSettings(path); // missing file: defaults
    EXPECT_EQ(s.TCPPort, 9004);
    EXPECT_EQ(s.fTCPServer, 0);
    EXPECT_EQ(s.TCPServPort, 9004);
    EXPECT_EQ(s.TCPServAddr, "10.16.77.232");
    EXPECT_EQ(s.ComPort, "1");

    s.TCPServAddr = "192.168.0.5";
    s.ComSpeed = 3;
    ASSERT_TRUE(s.SaveSettings(path));
    QFile raw(QString::fromStdString(path));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), "[Option]\nComPort=1\nComSpeed=3\nParity=0\nInterFaceType=2\n"
                             "TCPPort=9004\nfTCPServer=0\nTCPServPort=9004\n"
                             "TCPServAddr=192.168.0.5\n");

    pyx::chip::ChipSettings back;
    back.LoadSettings(path);
    EXPECT_EQ(back.TCPServAddr, "192.168.0.5");
    EXPECT_EQ(back.ComSpeed, 3);

    // A file that cannot be created is not written, and nothing fails.
    EXPECT_FALSE(s.SaveSettings(dir.path().toStdString() + "/missing/x.ini"));
}

// A user's file of other settings: the chip updater's save changes its own keys only.
TEST(ChipSettingsFile, EverythingElseInTheFileSurvivesASave) {
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("c.ini").toStdString();
    const std::string before =
        "; \x83\x76\x83\x8D\r\n[Memo]\r\nNote=\x95\x5C\r\n[Option]\r\nTCPServAddr=10.0.0.9\r\n"
        "Mine=1\r\nTCPServPort=70000\r\n";
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before.data(), qint64(before.size()));
    }
    pyx::chip::ChipSettings s;
    const auto notes = s.LoadSettings(path);
    ASSERT_EQ(notes.size(), 1u); // the port outside 0..65535
    EXPECT_EQ(s.TCPServPort, 9004);
    EXPECT_EQ(s.TCPServAddr, "10.0.0.9");
    ASSERT_TRUE(s.SaveSettings(path));
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        f.readAll().toStdString(),
        "; \x83\x76\x83\x8D\r\n[Memo]\r\nNote=\x95\x5C\r\n[Option]\r\nTCPServAddr=10.0.0.9\r\n"
        "Mine=1\r\nTCPServPort=9004\r\nComPort=1\r\nComSpeed=0\r\nParity=0\r\n"
        "InterFaceType=2\r\nTCPPort=9004\r\nfTCPServer=0\r\n");
}

// Run as an unprivileged user, also when the tests run as root: root would write the file.
TEST(ChipSettingsFile, ReadOnlyOrUnreadableFileIsNeverModified) {
    QTemporaryDir dir;
    ASSERT_TRUE(pyx::test::giveToUnprivileged(dir.path())); // the folder itself is writable
    const QString path = QDir(dir.path()).filePath("c.ini");
    const struct {
        QFile::Permissions perms;
        pyx::SettingsFault fault;
    } cases[] = {{QFile::ReadOwner | QFile::ReadOther, pyx::SettingsFault::ReadOnly},
                 {QFile::WriteOwner, pyx::SettingsFault::Unreadable}};
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Option]\nTCPPort=1\n");
        f.close();
        ASSERT_TRUE(pyx::test::giveToUnprivileged(path));
        ASSERT_TRUE(f.setPermissions(c.perms));
        EXPECT_TRUE(pyx::test::asUnprivileged([p = path.toStdString(), fault = c.fault] {
            pyx::chip::ChipSettings s;
            s.LoadSettings(p);
            s.TCPServAddr = "192.168.0.9";
            return s.SaveSettings(p).fault == fault;
        })) << int(c.fault);
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "[Option]\nTCPPort=1\n");
        f.close();
    }
}

// The work folder and the settings file beside a program in a folder of its own; in the per-user
// folders for one in a folder that cannot be written and for an installed one (bin/ with its
// desktop entry in share/applications), even when root could write there.
TEST(ChipSettingsFile, BesideAProgramInAFolderOfItsOwnElsePerUser) {
    QTemporaryDir root;
    const QString data = root.path() + "/data", config = root.path() + "/config";
    ASSERT_TRUE(QDir().mkpath(root.path() + "/own"));
    ASSERT_TRUE(QDir().mkpath(root.path() + "/usr/bin"));
    ASSERT_TRUE(QDir().mkpath(root.path() + "/usr/share/applications"));
    QFile entry(root.path() + "/usr/share/applications/PYXCHIPFWUpdateLAN.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    const struct {
        const char* what;
        QString folder;
        bool beside;
    } cases[] = {
        {"a folder of its own", root.path() + "/own", true},
        {"a folder that cannot be written", "/nonexistent/folder", false},
        {"installed", root.path() + "/usr/bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program = (c.folder + "/PYXCHIPFWUpdateLAN").toStdString();
        const std::string work = pyx::chip::ChooseWorkDir(program, data.toStdString());
        const std::string settings = pyx::chip::ChooseSettingsPath(program, config.toStdString());
        if (c.beside) {
            EXPECT_EQ(work, c.folder.toStdString());
            EXPECT_EQ(settings, program + ".ini");
        } else {
            EXPECT_EQ(work, QDir(data).filePath("OSKEVA/PYXFirmUpdate").toStdString());
            EXPECT_EQ(settings,
                      (config + "/OSKEVA/PYXCHIPFWUpdateLAN/PYXCHIPFWUpdateLAN.ini").toStdString());
            EXPECT_TRUE(QDir(config + "/OSKEVA/PYXCHIPFWUpdateLAN").exists());
        }
        EXPECT_TRUE(QDir(QString::fromStdString(work)).exists());
        EXPECT_FALSE(QFile::exists(c.folder + "/test.dat")); // the probe leaves nothing
    }
}

} // namespace
