// Erasing, programming and verifying the user area from the program image.
#pragma once

#include "BootCommands.h"
#include "EngineUi.h"

#include <cstdint>

namespace pyx {

class ProgramImage;

class UserAreaWriter {
public:
    // The top area that normal mode leaves untouched.
    static constexpr std::uint32_t kKeptTop = 0x4000;
    // Logged when the write ends before its next block because the run was asked to stop.
    static constexpr const char* kStoppedText = "停止の要求により、書き込みを中断しました";

    UserAreaWriter(EngineLink& link, BootCommands& cmd) : link_(link), cmd_(cmd) {}

    bool EraseUserArea(const ProgramImage& image, bool normalMode);
    bool WriteUserArea(const ProgramImage& image, TextLabel* addressLabel, bool normalMode);
    bool VerifyCRC(const ProgramImage& image);
    // The CRC the target reported in the last VerifyCRC.
    std::uint16_t targetCrc() const { return targetCrc_; }

private:
    EngineLink& link_;
    BootCommands& cmd_;
    std::uint16_t targetCrc_ = 0;
};

} // namespace pyx
