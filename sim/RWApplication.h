// The R/W's application firmware as the simulated R/W runs it: command frames (operating mode,
// ROM and CHIP versions, program-mode request, restarts, parameters with the chip unlock
// challenge) and the bulk frames that it passes to the chip (Chip.h).
#pragma once

#include "Chip.h"
#include "McuPort.h"

#include <array>
#include <vector>

namespace pyx::sim {

class RWApplication : public Firmware {
public:
    explicit RWApplication(McuPort& port) : port_(port), chip_(port) {}
    void receive(const std::uint8_t* data, std::size_t n) override;

    // Unlock state: -1 locked, else the UnlockChip mode whose response was accepted last.
    int unlockedMode() const { return unlockedMode_; }
    bool chipWriting() const { return chip_.writing(); }

private:
    enum class Parse { Idle, Command, Bulk };
    void onByte(std::uint8_t b);
    void handleCommand(const std::vector<std::uint8_t>& f);
    void handleBulk(const std::vector<std::uint8_t>& f);
    void reply(bool accepted, const std::vector<std::uint8_t>& data = {},
               Answer a = Answer::Normal);
    void bulkReply(std::uint8_t type, bool accepted, Answer a = Answer::Normal);

    McuPort& port_;
    Parse parse_ = Parse::Idle;
    std::vector<std::uint8_t> frame_;
    std::size_t end_ = 0; // frame length once known

    int unlockedMode_ = -1;
    bool challengeOut_ = false;
    std::uint8_t challenge_[2] = {0, 0};
    Chip chip_;
    std::array<std::uint8_t, 512> params_{};
};

} // namespace pyx::sim
