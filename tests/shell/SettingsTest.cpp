#include "Settings.h"
#include "ini/IniFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace pyx::updater;
using pyx::IniFile;

TEST(SettingsPath, ReplacesOnlyTheFileExtension) {
    struct Case {
        const char* program;
        const char* settings;
    } cases[] = {
        {"/opt/pyx/PYXFWUpdateLAN.exe", "/opt/pyx/PYXFWUpdateLAN.ini"},
        {"/opt/pyx/PYXFWUpdateLAN", "/opt/pyx/PYXFWUpdateLAN.ini"},
        {"/opt/pyx-1.1.0/PYXFWUpdateLAN", "/opt/pyx-1.1.0/PYXFWUpdateLAN.ini"},
        {"/home/a b/v2.0/PYXFWUpdateLAN.bin", "/home/a b/v2.0/PYXFWUpdateLAN.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsPathFor(QString::fromUtf8(c.program)).toStdString(), c.settings)
            << c.program;
}

class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/PYXFWUpdateLAN.ini"; }
    std::string saved() const { return IniFile::load(path().toStdString()).text(); }
};

TEST_F(SettingsFile, WithoutAFileTheDefaultsAreUsedAndAllTwentyKeysWritten) {
    std::vector<std::string> notes;
    const LinkSettings link = readLinkSettings(IniFile::load(path().toStdString()), notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(link.TCPPort, 9004);
    EXPECT_EQ(link.fTCPServer, 0);
    EXPECT_EQ(link.TCPServPort, 9004);
    EXPECT_EQ(link.TCPServAddr, "192.168.0.1");

    WriterSettings writer = StartWriterSettings();
    ASSERT_TRUE(saveSettings(path(), writer, WindowSettings{}, link));
    // A new file has the system's line ends.
    QString expected = "[Option]\nPort=1\nBaudRate=19200\nParityBits=0\nFlowCont=0\nBpsMode=4\n"
                       "BPSspeed=115200\nTCPPort=9004\nfTCPServer=0\nTCPServPort=9004\n"
                       "TCPServAddr=192.168.0.1\nfCPUType=5\nfROMSize=11\nfreq=1356\nteibai1=4\n"
                       "teibai2=2\nfCpuProg=1\nResWaitTime=1000\nfDispDebugInfo=0\n"
                       "fDispTxInfo=0\nfDispRecInfo=0\n";
#ifdef Q_OS_WIN
    expected.replace("\n", "\r\n");
#endif
    EXPECT_EQ(saved(), expected.toStdString());
}

TEST_F(SettingsFile, CpuTypeAndRomSizeAreAlwaysWrittenAsTheFixedTarget) {
    WriterSettings writer = StartWriterSettings();
    writer.fCPUType = 7; // chosen in the settings dialog while the program ran
    writer.fROMSize = -1;
    writer.teibai1 = 200;
    writer.freq = 12.5f;
    ASSERT_TRUE(saveSettings(path(), writer, WindowSettings{}, LinkSettings{}));
    const IniFile ini = IniFile::load(path().toStdString());
    EXPECT_EQ(ini.readInteger("Option", "fCPUType", 0), 5);
    EXPECT_EQ(ini.readInteger("Option", "fROMSize", 0), 11);
    EXPECT_EQ(ini.readInteger("Option", "teibai1", 0), 200);
    EXPECT_EQ(ini.readInteger("Option", "freq", 0), 1250);
    EXPECT_EQ(writer.fCPUType, 5);
}

// The file stores the frequency field the new-bit-rate request sends: the held value truncated,
// so a frequency typed as 12.29 (held as 12.2899...) is stored as 1228.
TEST_F(SettingsFile, FrequencyIsStoredAsTheFieldTheRequestSends) {
    const struct {
        double typed;
        long long stored;
    } cases[] = {{12.29, 1228}, {9.83, 982}, {14.74, 1473}, {19.66, 1965}, {13.56, 1356}};
    for (const auto& c : cases) {
        WriterSettings writer = StartWriterSettings();
        writer.freq = float(c.typed); // as the settings dialog hands it over
        ASSERT_TRUE(saveSettings(path(), writer, WindowSettings{}, LinkSettings{}));
        EXPECT_EQ(IniFile::load(path().toStdString()).readInteger("Option", "freq", 0), c.stored)
            << c.typed;
    }
}

TEST_F(SettingsFile, UnwritableFileReportsFailure) {
    WriterSettings writer = StartWriterSettings();
    EXPECT_EQ(saveSettings(dir.path() + "/missing/x.ini", writer, {}, {}).fault,
              pyx::SettingsFault::WriteFailed);
}

// A port outside 0..65535 is never cut to 16 bits (70000 would be port 4464): the default, and a
// line for the log.
TEST_F(SettingsFile, PortsOutsideTheRangeGiveTheDefaultAndALogLine) {
    const IniFile ini = IniFile::fromText("[Option]\nTCPPort=65535\nTCPServPort=70000\n");
    std::vector<std::string> notes;
    const LinkSettings link = readLinkSettings(ini, notes);
    EXPECT_EQ(link.TCPPort, 65535);
    EXPECT_EQ(link.TCPServPort, 9004);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("TCPServPort=70000"), std::string::npos);
}

} // namespace
