// Start-up and the chip write against the simulated R/W, in virtual time.
#include "DeviceTiming.h"
#include "FlashWriteMain.h"
#include "RecordingUi.h"
#include "ResettingRelay.h"
#include "SimulatedRW.h"

#include "image/ChipImage.h"
#include "keys/DeploymentKeys.h"
#include "payloadgen/Payloads.h"
#include "platform/VirtualWorld.h"
#include "signer/PairSigner.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <optional>

namespace {

using pyx::chip::Bytes;
using pyx::chip::ChipUpdaterApp;
using pyx::test::chip::RecordingUi;
using Label = pyx::chip::ChipUi::Label;

const std::string kRw = "192.168.0.200";

std::string newChipHex() {
    return pyx::payload::chipFirmwareHex(pyx::payload::kNewChipVersion);
}

// The key the chip updater of these tests trusts, and one it does not.
const pyx::signer::PairSigner& trustedSigner() {
    static const pyx::signer::PairSigner signer;
    return signer;
}

struct Traffic {
    int multi = 0, single = 0, finish = 0, versionQueries = 0;
    std::vector<Bytes> frames;
};

struct Rig {
    pyx::VirtualWorld world{11};
    pyx::VirtualNode& pc = world.createNode("pc", "192.168.0.10");
    pyx::VirtualNode& dev = world.createNode("rw", kRw);
    std::unique_ptr<pyx::sim::SimulatedRW> sim;
    QTemporaryDir folder;
    QTemporaryDir userData;
    RecordingUi ui;
    pyx::MemoRecorder memo;
    std::unique_ptr<ChipUpdaterApp> app;
    Traffic traffic;

    explicit Rig(std::vector<pyx::sim::Fault> faults = {}, pyx::sim::SimConfig cfg = {}) {
        cfg.address = kRw;
        cfg.faults = std::move(faults);
        if (qEnvironmentVariableIsSet("PYX_ECHO_SIM")) {
            cfg.verbose = true;
            cfg.logSink = [](const std::string& l) { std::printf("sim: %s\n", l.c_str()); };
        }
        sim = std::make_unique<pyx::sim::SimulatedRW>(dev, cfg);
        EXPECT_TRUE(sim->start()) << sim->lastError();
        if (qEnvironmentVariableIsSet("PYX_ECHO_LOG"))
            memo.setListener([](const std::string& l) { std::printf("memo: %s\n", l.c_str()); });
    }

    std::string programPath() const { return folder.path().toStdString() + "/PYXCHIPFWUpdateLAN"; }

    // The manifest the next start carries names this image (empty: the image started with), and
    // is signed by this key (none: the trusted one).
    std::optional<std::string> manifestImage;
    const pyx::signer::PairSigner* signer = nullptr;

    bool start(std::vector<std::string> args, std::string image = newChipHex()) {
        app.reset();
        traffic = {};
        pyx::chip::ChipStartup st;
        st.programPath = programPath();
        st.args = std::move(args);
        st.fileVersion = "1.1.0.0";
        st.userDataDir = userData.path().toStdString();
        const auto& keys = pyx::DeploymentKeys::forChipUpdater();
        st.keys = {keys.chipAccessCode, keys.unlockSeed};
        st.image = std::move(image);
        st.manifest = pyx::signer::ManifestOf("", manifestImage ? *manifestImage : st.image);
        st.signature = (signer ? *signer : trustedSigner()).sign(st.manifest);
        st.trustedKeys = trustedSigner().publicKeyLine() + "\n";
        app = std::make_unique<ChipUpdaterApp>(pc, ui, memo, std::move(st));
        const bool ok = app->start();
        if (app->link()) app->link()->setFrameObserver([this](const Bytes& f) { count(f); });
        return ok;
    }
    // Until the automatic run has closed the window.
    bool runToEnd() {
        const int before = ui.closes;
        return pc.waitUntil([&] { return ui.closes > before; }, 3'600'000);
    }
    void count(const Bytes& f) {
        traffic.frames.push_back(f);
        if (f[0] == 0xBB && f[1] == 'X') ++traffic.multi;
        if (f[0] == 0xBB && f[1] == 'W') ++traffic.single;
        if (f[0] == 0xBB && f[1] == 0x00 && f[2] == 0x08) ++traffic.finish;
        if (f == Bytes{0x02, 0x00, 0x55, 0x02, 0x90, 0x00, 0x03, 0xEC, 0x0D})
            ++traffic.versionQueries;
    }
    bool logged(const std::string& line) const {
        return std::find(memo.history().begin(), memo.history().end(), line) !=
               memo.history().end();
    }
    std::uint16_t imageCrc(const std::string& hex = newChipHex()) const {
        pyx::ChipImage img;
        EXPECT_TRUE(img.load(hex));
        return img.crc();
    }
};

// As the updater starts it: automatic mode, the first version query, 491 frames of eight blocks,
// nothing left for the end step, the R/W restarted and the new version read back; the window then
// closes itself.
TEST(ChipWrite, NormalModeWritesTheChipInEightBlockFrames) {
    Rig r;
    ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw}));
    EXPECT_TRUE(r.app->AutoRun);
    EXPECT_EQ(r.ui.caption, "PYX CHIP ファームウェア書き込みアプリケーション Ver.1.1.0.0");
    EXPECT_TRUE(
        r.logged("チップファームウェアバージョン : " + std::string(pyx::payload::kOldChipVersion)));
    EXPECT_EQ(r.ui.dialogs, 0);

    bool closableDuringWrite = true;
    r.app->link()->setFrameObserver([&](const Bytes& f) {
        r.count(f);
        if (f[0] == 0xBB && f[1] == 'X') closableDuringWrite &= r.app->FormCloseQuery();
    });
    ASSERT_TRUE(r.runToEnd());

    EXPECT_EQ(r.traffic.multi, 491);
    EXPECT_EQ(r.traffic.single, 0);
    EXPECT_EQ(r.traffic.finish, 1);
    EXPECT_FALSE(closableDuringWrite);
    EXPECT_TRUE(r.app->FormCloseQuery());
    EXPECT_TRUE(r.ui.shown);
    EXPECT_FALSE(r.ui.closeEnabled);
    EXPECT_TRUE(r.ui.visible(Label::Finish));
    EXPECT_FALSE(r.ui.visible(Label::Flash));
    EXPECT_FALSE(r.ui.visible(Label::Error));
    EXPECT_EQ(r.ui.progress, r.ui.progressMax);
    EXPECT_EQ(r.ui.progressMax, int(pyx::payload::kChipHexBytes));
    EXPECT_TRUE(r.logged("書き込み開始"));
    EXPECT_TRUE(
        r.logged("チップファームウェアバージョン : " + std::string(pyx::payload::kNewChipVersion)));
    EXPECT_TRUE(r.sim->chipIntact());
    EXPECT_EQ(r.sim->chipVersion(), pyx::payload::kNewChipVersion);
    EXPECT_EQ(r.sim->chipCrc(), r.imageCrc());

    // The settings file beside the program holds what the command line gave.
    QSettings ini(QString::fromStdString(r.programPath() + ".ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("Option/TCPServAddr").toString().toStdString(), kRw);
    EXPECT_EQ(ini.value("Option/InterFaceType").toInt(), 2);
}

// The server role with the XPort in active connect mode, started while the module takes its
// longest to restart (a node reset just before): the module connects out once it is back, and
// the write goes through on that connection.
TEST(ChipWrite, ServerRoleGetsThroughTheXPortsLongestRestart) {
    pyx::sim::SimConfig cfg;
    cfg.connectHost = "192.168.0.10";
    cfg.connectPort = 6000;
    cfg.xportRestartMs = pyx::sim::kXPortRestartMaxMs;
    std::vector<std::string> simLog;
    cfg.logSink = [&simLog](const std::string& l) { simLog.push_back(l); };
    Rig r({}, cfg);
    auto udp = r.pc.createUdpEndpoint();
    ASSERT_TRUE(udp->bind("", 30718));
    udp->sendTo(kRw, 30718, {0x00, 0x00, 0x00, 0x03, 'X', '1'}); // node reset
    ASSERT_TRUE(r.pc.waitUntil(
        [&] {
            return std::find(simLog.begin(), simLog.end(), "xport: node reset, restarting") !=
                   simLog.end();
        },
        100));
    ASSERT_TRUE(r.start({"-IP", "1", "9004", "6000", kRw}));
    ASSERT_TRUE(r.runToEnd());
    EXPECT_TRUE(r.ui.visible(Label::Finish));
    EXPECT_FALSE(r.ui.visible(Label::Error));
    EXPECT_TRUE(r.sim->chipIntact());
    EXPECT_EQ(r.sim->chipVersion(), pyx::payload::kNewChipVersion);
}

// A write that dies half-way leaves the chip without a valid image; started again with -BOOT the
// chip updater restarts the chip into its loader and writes it again block by block.
TEST(ChipWrite, RewriteModeWritesAHalfWrittenChipBlockByBlock) {
    std::vector<pyx::sim::Fault> silence;
    for (int n = 200; n < 211; ++n)
        silence.push_back({pyx::sim::FaultKind::Silence, "chip-block", n});
    Rig r(silence);
    ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw}));
    ASSERT_TRUE(r.runToEnd());
    // Eleven attempts at the 200th frame, then the run stops: no end step, no restart.
    EXPECT_EQ(r.traffic.multi, 199 + 11);
    EXPECT_EQ(r.traffic.finish, 0);
    EXPECT_EQ(r.traffic.versionQueries, 0);
    EXPECT_TRUE(r.logged("書き換えに失敗"));
    EXPECT_TRUE(r.ui.visible(Label::Error));
    EXPECT_FALSE(r.sim->chipIntact());

    ASSERT_TRUE(r.start({"-BOOT", "-IP", "0", "9004", "9004", kRw}));
    EXPECT_TRUE(r.app->RewriteMode);
    EXPECT_EQ(r.ui.caption,
              "PYX CHIP ファームウェア書き込みアプリケーション Ver.1.1.0.0(再書き込みモード)");
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(r.traffic.single, 3928);
    EXPECT_EQ(r.traffic.multi, 0);
    EXPECT_EQ(r.traffic.finish, 1);
    // No query at start-up; the one after the write reads the new version.
    EXPECT_EQ(r.traffic.versionQueries, 1);
    // The chip refused the plain restart (a refusal is not an answer: the wait runs out), so it
    // was restarted into its loader with the second unlock.
    EXPECT_TRUE(r.logged("リーダーからの応答がありません。"));
    EXPECT_TRUE(r.ui.visible(Label::Finish));
    EXPECT_TRUE(r.sim->chipIntact());
    EXPECT_EQ(r.sim->chipCrc(), r.imageCrc());
}

// The chip updater started by hand, without -BOOT, on the chip of a write that stopped half-way
// (the R/W has been switched off and on since): the R/W answers, its chip does not. The log says
// that the chip may be half-written and names -BOOT, at start-up and after the write fails, as it
// does after the write that stopped.
TEST(ChipWrite, AHalfWrittenChipIsNamedWithTheWayToWriteItAgain) {
    std::vector<pyx::sim::Fault> silence;
    for (int n = 200; n < 211; ++n)
        silence.push_back({pyx::sim::FaultKind::Silence, "chip-block", n});
    Rig r(silence);
    const std::vector<std::string> hint = {
        "R/Wとは接続していますが、内蔵CHIPが応答しません。CHIPの書き込みが途中で終わっている可能性"
        "があります。",
        "-BOOT を付けて起動するか、TCP/IPの設定の［再書き込み設定］で再書き込みモードにしてから、"
        "もう一度書き込んでください。"};
    const auto hints = [&r, &hint] {
        const auto& h = r.memo.history();
        int n = 0;
        for (auto it = std::search(h.begin(), h.end(), hint.begin(), hint.end()); it != h.end();
             it = std::search(it + 1, h.end(), hint.begin(), hint.end()))
            ++n;
        return n;
    };
    ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw}));
    EXPECT_EQ(hints(), 0); // the chip answered its version
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(hints(), 1);
    ASSERT_TRUE(r.sim->powerCycle());

    ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw}));
    EXPECT_EQ(r.memo.history().back(), hint.back()); // after the link's no-reply lines
    EXPECT_EQ(hints(), 2);
    ASSERT_TRUE(r.runToEnd());
    EXPECT_TRUE(r.ui.visible(Label::Error));
    EXPECT_EQ(hints(), 3);
    EXPECT_EQ(r.memo.history().back(), hint.back()); // the last word of the log

    // In rewrite mode the hint has nothing to add.
    ASSERT_TRUE(r.start({"-BOOT", "-IP", "0", "9004", "9004", kRw}));
    ASSERT_TRUE(r.runToEnd());
    EXPECT_TRUE(r.ui.visible(Label::Finish));
    EXPECT_EQ(hints(), 3);
}

// A block that goes unanswered five times and is answered the sixth time costs five retries and
// nothing else.
TEST(ChipWrite, BlockAnsweredOnTheSixthAttemptCarriesOn) {
    std::vector<pyx::sim::Fault> silence;
    for (int n = 100; n < 105; ++n)
        silence.push_back({pyx::sim::FaultKind::Silence, "chip-block", n});
    Rig r(silence);
    ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw}));
    const std::uint32_t t0 = r.pc.tick();
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(r.traffic.multi, 491 + 5);
    EXPECT_GE(std::uint32_t(r.pc.tick() - t0), 5u * 500u); // each silent attempt waits 500 ms
    EXPECT_TRUE(r.ui.visible(Label::Finish));
    EXPECT_TRUE(r.sim->chipIntact());
    EXPECT_EQ(r.sim->chipCrc(), r.imageCrc());
}

// The connection is reset in the middle of the write: the chip updater connects again, sends
// the lost frame again and finishes; the chip is whole.
TEST(ChipWrite, ConnectionResetMidWriteIsReopenedAndTheWriteGoesOn) {
    Rig r;
    pyx::VirtualNode& relayNode = r.world.createNode("relay", "192.168.0.201");
    pyx::test::ResettingRelay relay(relayNode, kRw, 9004, 30000);
    ASSERT_TRUE(relay.listen("", 9004));
    ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", "192.168.0.201"}));
    ASSERT_TRUE(r.runToEnd());

    EXPECT_TRUE(relay.resetDone());
    EXPECT_EQ(relay.connections(), 2);
    EXPECT_TRUE(r.logged("接続エラー"));
    EXPECT_GT(r.traffic.multi, 491); // the lost frame went again
    EXPECT_FALSE(r.logged("書き換えに失敗"));
    EXPECT_TRUE(r.ui.visible(Label::Finish));
    EXPECT_TRUE(
        r.logged("チップファームウェアバージョン : " + std::string(pyx::payload::kNewChipVersion)));
    EXPECT_TRUE(r.sim->chipIntact());
    EXPECT_EQ(r.sim->chipCrc(), r.imageCrc());
}

// Intel HEX text of data records (address, bytes), with an end record.
std::string hexImage(const std::vector<std::pair<std::uint16_t, Bytes>>& records) {
    std::string out = ":020000040000FA\r\n";
    char buf[16];
    for (const auto& [addr, data] : records) {
        unsigned sum = unsigned(data.size()) + (addr >> 8) + (addr & 0xFF);
        std::snprintf(buf, sizeof buf, ":%02X%04X00", unsigned(data.size()), unsigned(addr));
        out += buf;
        for (auto b : data) {
            std::snprintf(buf, sizeof buf, "%02X", unsigned(b));
            out += buf;
            sum += b;
        }
        std::snprintf(buf, sizeof buf, "%02X\r\n", unsigned((0x100 - (sum & 0xFF)) & 0xFF));
        out += buf;
    }
    return out + ":00000001FF\r\n";
}

std::vector<std::pair<std::uint16_t, Bytes>> run(std::uint16_t from, int records,
                                                 std::size_t size = 16) {
    std::vector<std::pair<std::uint16_t, Bytes>> v;
    for (int i = 0; i < records; ++i)
        v.push_back({std::uint16_t(from + 16 * i), Bytes(size, std::uint8_t(0x10 + i))});
    return v;
}

// How the write packs records into frames, for images of other shapes.
// A block the R/W refuses is not in the chip: it is sent again, and a block refused on every
// attempt fails the run instead of passing for written.
TEST(ChipWrite, RefusedBlocksAreSentAgainNeverCountedAsWritten) {
    struct Case {
        int refusals;
        bool written;
    };
    for (const Case c : {Case{3, true}, Case{11, false}}) {
        std::vector<pyx::sim::Fault> naks;
        for (int n = 200; n < 200 + c.refusals; ++n)
            naks.push_back({pyx::sim::FaultKind::Nak, "chip-block", n});
        Rig r(naks);
        ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw}));
        ASSERT_TRUE(r.runToEnd());
        EXPECT_EQ(r.ui.visible(Label::Finish), c.written) << c.refusals;
        EXPECT_EQ(r.ui.visible(Label::Error), !c.written) << c.refusals;
        EXPECT_EQ(r.sim->chipIntact(), c.written) << c.refusals;
        EXPECT_TRUE(r.logged("NACK 受信"));
        if (c.written) {
            EXPECT_EQ(r.traffic.multi, 491 + c.refusals);
            EXPECT_EQ(r.sim->chipCrc(), r.imageCrc());
        }
    }
}

TEST(ChipWrite, BatchingFollowsTheImage) {
    auto gap = run(0x0000, 16);
    for (std::size_t i = 4; i < gap.size(); ++i) gap[i].first += 16; // a hole after 4 records
    auto small = run(0x0000, 8);
    small[2].second.resize(4);  // a 4-byte record is skipped
    small[5].second.resize(12); // a 12-byte record is padded
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, Bytes>> records;
        int multi, single;
    };
    const Case cases[] = {
        {"first record at 0100h", run(0x0100, 16), 2, 0},
        {"13 records: one frame, five for the end step", run(0x0000, 13), 1, 5},
        {"a hole sends this batch and every later one block by block", gap, 0, 16},
        {"short records: 4 bytes skipped, 12 bytes padded", small, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        const std::string image = hexImage(c.records);
        ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw}, image));
        ASSERT_TRUE(r.runToEnd());
        EXPECT_EQ(r.traffic.multi, c.multi);
        EXPECT_EQ(r.traffic.single, c.single);
        EXPECT_TRUE(r.ui.visible(Label::Finish));
        const auto& chip = r.sim->chipMemory();
        for (const auto& [addr, data] : c.records) {
            if (data.size() < 8) {
                EXPECT_EQ(chip[addr], 0xFF);
                continue;
            }
            EXPECT_EQ(Bytes(chip.begin() + addr, chip.begin() + addr + std::ptrdiff_t(data.size())),
                      data);
            for (std::size_t pad = data.size(); pad < 16; ++pad) EXPECT_EQ(chip[addr + pad], 0x00);
        }
    }
}

TEST(ChipWrite, ImageWithANonHexCharacterStopsBeforeAnyBlock) {
    Rig r;
    std::string image = hexImage(run(0x0000, 16));
    image[image.find("\r\n:10") + 2 + 12] =
        'G'; // a data character of the first data record (line 2)
    ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw}, image));
    ASSERT_TRUE(r.runToEnd());
    EXPECT_EQ(r.traffic.multi + r.traffic.single, 0);
    EXPECT_TRUE(r.ui.visible(Label::Error));
    EXPECT_TRUE(std::any_of(r.memo.history().begin(), r.memo.history().end(), [](auto& l) {
        return l.rfind("NG : ", 0) == 0 && l.find("2 行目") != std::string::npos;
    }));
    EXPECT_TRUE(r.sim->chipIntact()); // the old image is untouched
}

// A chip firmware its signed manifest does not vouch for is never written: the R/W is not even
// asked to leave its application, and the log says why.
TEST(ChipWrite, FirmwareTheSignedManifestDoesNotNameIsRefusedBeforeTheRWIsAsked) {
    const pyx::signer::PairSigner stranger;
    std::string changed = newChipHex();
    changed[changed.size() / 2] = changed[changed.size() / 2] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::optional<std::string> manifestImage;
        const pyx::signer::PairSigner* signer;
        const char* reason;
    } cases[] = {
        {"the manifest of another chip firmware", changed, nullptr, "the chip firmware is not"},
        {"signed by an untrusted key", std::nullopt, &stranger, "manifest signature: signed by key"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.manifestImage = c.manifestImage;
        r.signer = c.signer;
        const std::vector<std::uint8_t> chipBefore = r.sim->chipMemory();
        ASSERT_TRUE(r.start({"-IP", "0", "9004", "9004", kRw})) << c.what;
        ASSERT_TRUE(r.runToEnd()) << c.what;
        EXPECT_TRUE(r.traffic.frames.empty()) << c.what;
        EXPECT_TRUE(r.ui.visible(Label::Error)) << c.what;
        EXPECT_TRUE(std::any_of(r.memo.history().begin(), r.memo.history().end(), [&](auto& l) {
            return l.rfind(std::string(ChipUpdaterApp::kSignedCheckNgText) + c.reason, 0) == 0;
        })) << c.what;
        EXPECT_TRUE(r.sim->chipIntact()) << c.what;
        EXPECT_EQ(r.sim->chipMemory(), chipBefore) << c.what;
    }
}

TEST(ChipStart, InteractiveStartAsksAndSavesTheSettings) {
    Rig r;
    r.ui.dialog = [](pyx::tagTCPIPPara& p, bool& rewrite) {
        p.TCPServAddr = kRw;
        rewrite = true; // the dialog's rewrite button was answered Yes
        return true;
    };
    ASSERT_TRUE(r.start({}));
    EXPECT_EQ(r.ui.dialogs, 1);
    EXPECT_EQ(r.ui.dialogGot.TCPPort, 9004);
    EXPECT_EQ(r.ui.dialogGot.fTCPServer, 0);
    EXPECT_EQ(r.ui.dialogGot.TCPServPort, 9004);
    EXPECT_EQ(r.ui.dialogGot.TCPServAddr, "10.16.77.232");
    EXPECT_FALSE(r.app->AutoRun);
    EXPECT_TRUE(r.app->RewriteMode);
    EXPECT_TRUE(r.ui.caption.ends_with("(再書き込みモード)"));
    EXPECT_EQ(r.traffic.versionQueries, 0);

    QSettings ini(QString::fromStdString(r.programPath() + ".ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("Option/InterFaceType").toInt(), 2);
    EXPECT_EQ(ini.value("Option/ComPort").toString(), "1");
    EXPECT_EQ(ini.value("Option/TCPServAddr").toString().toStdString(), kRw);

    // The start timer does nothing in interactive mode: the user presses the button.
    r.pc.waitUntil([] { return false; }, 1000);
    EXPECT_EQ(r.ui.closes, 0);
    r.pc.waitUntil([&] { return r.app->link()->Connected(); }, 2000);
    EXPECT_TRUE(r.app->ExecuteButtonClick());
    EXPECT_EQ(r.ui.closes, 0); // the window stays open
    EXPECT_TRUE(r.sim->chipIntact());
}

TEST(ChipStart, StartsThatEndAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* logged; // "" = nothing in particular
        bool startError;
    };
    const Case cases[] = {
        {"dialog cancelled", {}, "", false},
        {"port number not a number", {"-ip", "0", "x", "9004", "a"}, "", true},
        // Said in a box too: the window with its log is not shown yet.
        {"COM port that does not open", {"-com", "3"}, "COM3がオープン出来ません!!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        EXPECT_FALSE(r.start(c.args));
        EXPECT_EQ(r.ui.startErrors.size(), c.startError ? 1u : 0u);
        if (*c.logged) {
            EXPECT_TRUE(r.logged(c.logged));
        }
        EXPECT_EQ(r.traffic.frames.size(), 0u);
    }
    // Cancelling writes no settings file.
    Rig r;
    EXPECT_FALSE(r.start({}));
    EXPECT_EQ(r.ui.closes, 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(r.programPath() + ".ini")));
}

TEST(ChipStart, ServerRoleFromTheCommandLine) {
    Rig r;
    ASSERT_TRUE(r.start({"-ip", "1", "5000", "6000", "Host"}));
    EXPECT_TRUE(r.app->link()->serverRole());
    EXPECT_EQ(r.app->settings.TCPServAddr, "host");
    EXPECT_EQ(r.app->settings.TCPPort, 5000);
    EXPECT_EQ(r.app->settings.TCPServPort, 6000);
    // Nobody connects: the version query logs its no-reply lines. The start timer fell due
    // during that wait; the write waited for start-up to finish and runs after it.
    EXPECT_TRUE(r.logged("リーダーが接続されていない可能性があります。"));
    EXPECT_FALSE(r.ui.shown);
    EXPECT_EQ(r.ui.closes, 0);
    ASSERT_TRUE(r.runToEnd());
    EXPECT_TRUE(r.ui.visible(Label::Error));
}

} // namespace
