#include "ShellFixture.h"

#include "BootConsole.h"

namespace {

using namespace pyx::test::shell;
using pyx::updater::CommandItems;
using pyx::updater::ConsoleItem;
using pyx::updater::RunConsoleItem;

// The microcontroller waiting in boot mode, climbed to the new bit rate as an update would.
struct ConsoleRig : ShellRig {
    ConsoleRig() : ShellRig(simConfig({}, /*boot=*/true), {"-boot"}) {
        auto& e = core->engine();
        core->window().fCpuProg = 0; // as a run in rewrite mode sets it
        core->window().fDispDebugInfo = qEnvironmentVariableIsSet("PYX_ECHO_LOG");
        core->ApplyWriterSettings();
        e.TCPIPPara.TCPServAddr = kRw;
        e.SetLinkSpeed(1);
        e.OpenLink();
        e.RxFlush();
        EXPECT_TRUE(e.BootSetup());
    }
    const ConsoleItem& item(const std::string& name) {
        items = CommandItems({core->writer(), core->window()});
        for (const auto& it : items)
            if (it.name == name) return it;
        ADD_FAILURE() << name;
        return items.front();
    }
    void run(const std::string& name) {
        RunConsoleItem(core->engine(), item(name),
                       [this](const std::string& t, bool f) { core->Log(t, f); });
    }
    std::vector<ConsoleItem> items;
};

TEST(BootConsole, EraseBlockInquiryAsksForTheUserAreaAndPrintsIt) {
    ConsoleRig r;
    r.core->window().fDispDebugInfo = 1;
    r.core->window().fDispTxInfo = 1;
    r.core->ApplyWriterSettings();
    const auto before = r.memo.history().size();
    r.run("MnEraseBlockInfo");
    const std::vector<std::string> lines(r.memo.history().begin() + long(before),
                                         r.memo.history().end());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "TX: 25 ");
    const auto ok = std::find(lines.begin(), lines.end(), "OK: 消去ブロック情報問い合わせ");
    ASSERT_NE(ok, lines.end());
    EXPECT_EQ(ok[1].rfind("領域数: ", 0), 0u);
    EXPECT_EQ(ok[2], "1--------------------------");
    EXPECT_EQ(ok[3].rfind("領域先頭アドレス: 0x", 0), 0u);
}

// With the debug display off a successful item writes nothing and a failed one only its NG text.
TEST(BootConsole, DebugDisplayOffShowsOnlyFailures) {
    ConsoleRig r;
    const auto before = r.memo.history().size();
    r.run("MnUserAreaInfo");
    r.run("MnBitRate"); // does nothing
    EXPECT_EQ(r.memo.history().size(), before);
    r.core->engine().CloseLink();
    r.run("MnBootProgInfo");
    EXPECT_EQ(
        std::vector<std::string>(r.memo.history().begin() + long(before), r.memo.history().end()),
        (std::vector<std::string>{"NG: ブートプログラムステータス問い合わせ"}));
}

// The console's new-bit-rate item sends the same frequency field as an update and the file.
TEST(BootConsole, NewBitRateItemSendsTheTruncatedFrequency) {
    ConsoleRig r;
    r.core->window().fDispDebugInfo = 1;
    r.core->window().fDispTxInfo = 1;
    r.core->writer().freq = float(12.29);
    r.core->ApplyWriterSettings();
    r.run("MnSelectBitRate");
    EXPECT_TRUE(r.memo.contains("TX: 3F 07 04 80 04 CC 02 04 02 5E "));
}

} // namespace
