#include "BootSequence.h"

#include "Frequency.h"
#include "platform/Stopwatch.h"

namespace pyx {

bool BootSequence::WaitAnyByteUntil(std::uint32_t deadlineTick) {
    Platform& p = link_.platform();
    const std::uint32_t start = p.tick();
    const std::uint32_t span = deadlineTick - start;
    for (;;) {
        p.pump();
        if (link_.RxCount() > 0) return true;
        const std::uint32_t now = p.tick();
        if (Stopwatch::expiredAt(start, now, span)) return false;
        const std::uint32_t elapsed = now - start;
        p.waitForEvents(span > elapsed ? span - elapsed : 1);
    }
}

bool BootSequence::AdjustBitRate(bool normalMode) {
    Platform& p = link_.platform();
    p.sleep(100);
    const std::uint8_t zero = boot::kMatchByte;
    bool received = false;
    // A boot program answers once its measurement is done, which may take every one of the 30
    // zeros a host may send: normal mode sends ten in one burst, and like rewrite mode goes on
    // with one at a time after that.
    int sent = 0;
    if (normalMode) {
        for (; sent < 10; ++sent) link_.SendBytes(&zero, 1);
        received = WaitAnyByteUntil(p.tick() + 100);
    }
    for (; sent < kMatchZerosMax && !received; ++sent) {
        link_.SendBytes(&zero, 1);
        if (sent >= 9) received = WaitAnyByteUntil(p.tick() + 100);
    }
    if (!received) return false;
    link_.RxFlush();
    const std::uint8_t match = boot::kSync;
    link_.SendBytes(&match, 1);
    // The answer to 55h is never 00h: a 00h is a late answer to a matching byte (one that came
    // after its window), and the answer is the byte after it.
    link_.stopwatch().start();
    std::uint8_t answer = boot::kMatchByte;
    while (answer == boot::kMatchByte) {
        if (!link_.WaitSinceStart([&] { return link_.RxCount() > 0; }, BootCommands::kTimeout))
            return false;
        answer = link_.RxByte();
    }
    return answer == boot::kSyncOk;
}

bool BootSequence::BootSetup(const std::string& deviceCode, bool normalMode) {
    if (!AdjustBitRate(normalMode)) {
        link_.Log("NG: ビットレート合わせ込み", false);
        return false;
    }
    if (!cmd_.SelectDevice(deviceCode)) {
        link_.Log("NG: デバイス選択", false);
        return false;
    }
    tagRS232CPara& s = link_.state().RS232CPara;
    if (!cmd_.isType5()) {
        if (!cmd_.InquireClockModes(cmd_.ReplyBuffer)) return false;
        if (!cmd_.SelectClockMode(cmd_.ReplyBuffer[2])) {
            link_.Log("NG: クロックモード選択", false);
            return false;
        }
    }
    const std::uint16_t b = std::uint16_t(s.BPSspeed / 100);
    std::uint16_t f = std::uint16_t(FrequencyHundredths(s.freq));
    if (cmd_.isType5()) {
        s.teibai1 = 2;
        s.teibai2 = 1;
        f = 0;
    }
    const bool ok = cmd_.SelectNewBitRate(b, f, s.teibai1, s.teibai2);
    link_.Log("SPEED :" + std::to_string(int(b) * 100), false);
    if (!ok) link_.Log("NG: 新ビットレート選択", true);
    return ok;
}

bool BootSequence::EnterProgState(bool normalMode) {
    std::uint8_t r = 0;
    bool ok = cmd_.EnterProgEraseState(r);
    if (ok && r == boot::kIdCodeDemanded) ok = TryIdCodes(normalMode);
    if (!ok) link_.Log("NG: ID コードチェック", false);
    return ok;
}

bool BootSequence::TryIdCodes(bool first) {
    return TryIdCode(first) || TryIdCode(!first);
}

bool BootSequence::TryIdCode(bool which) {
    const EngineState& s = link_.state();
    return cmd_.CheckIdCode(which ? s.IdCode1 : s.IdCode2);
}

} // namespace pyx
