// The RX231's serial boot program as the simulated R/W runs it: bit-rate matching, the
// inquiry/setting commands, the program/erase state with its ID code check, block erasure by
// address, 256-byte programming (and 4-byte programming of the data area), blank checks, sums,
// memory read, CRC and restart, over the user area and the data area.
#pragma once

#include "McuPort.h"

#include <vector>

namespace pyx::sim {

class BootProgram : public Firmware {
public:
    // matchZeros: the 00h bytes its bit-rate measurement takes before it answers (1 to 30).
    BootProgram(McuPort& port, int matchZeros) : port_(port), matchZeros_(matchZeros) {}
    void receive(const std::uint8_t* data, std::size_t n) override;
    // Bit-rate matching: matchZeros 00h bytes in a row at one of kMatchRates set the boot
    // program's speed to that rate and are answered with 00h; bytes at any other rate do not
    // count.
    bool measuringBitRate() const override { return phase_ == Phase::Matching; }
    void receiveMeasured(std::uint8_t b, int baud) override;

    // Where the boot program stands; the values are the status codes of the 4Fh reply.
    enum class Phase : std::uint8_t {
        Matching = 0x00,  // counting 00h bytes
        AwaitSync = 0x01, // answered 00h, waiting for 55h
        DeviceSelect = 0x11,
        ClockSelect = 0x12,
        BitRateSelect = 0x13,
        AwaitConfirm = 0x1E, // new bit rate acknowledged, waiting for 06h at the new speed
        AwaitEnter = 0x1F,
        AwaitIdCode = 0x31,
        ProgErase = 0x3F,
        ProgData = 0x4F,
        EraseSelect = 0x5F,
    };
    Phase phase() const { return phase_; }

private:
    void onByte(std::uint8_t b);
    // Whether cmd starts a command of the present state (whose frame it then reads).
    bool takesInThisState(std::uint8_t cmd) const;
    // The length of the frame begun in frame_: 0 while not yet known.
    std::size_t frameLength() const;
    void handle(const std::vector<std::uint8_t>& f);
    void handleSetting(const std::vector<std::uint8_t>& f);
    void handleInquiry(std::uint8_t cmd);
    void handleProgErase(const std::vector<std::uint8_t>& f);
    void handleIdCode(const std::vector<std::uint8_t>& f);
    void handleProgram(const std::vector<std::uint8_t>& f);
    void handleDataProgram(const std::vector<std::uint8_t>& f);
    // Programs n bytes at addr (aligned to alignMask + 1) into erased flash of one area.
    void writeUnit(std::uint8_t cmd, std::uint32_t addr, const std::uint8_t* data, std::uint32_t n,
                   std::uint32_t alignMask, Answer a);
    void handleErase(const std::vector<std::uint8_t>& f);
    void handleNewBitRate(const std::vector<std::uint8_t>& f);
    void handleRead(const std::vector<std::uint8_t>& f);
    void handleWindow(const std::vector<std::uint8_t>& f);

    void ack(std::uint8_t code, Answer a);
    void nak(std::uint8_t cmd, std::uint8_t error);
    void answerOrNak(std::uint8_t cmd, std::uint8_t ackCode, Answer a, std::uint8_t nakError);
    void inquiryReply(std::uint8_t code, const std::vector<std::uint8_t>& data,
                      Answer a = Answer::Normal);
    void logFrame(const std::vector<std::uint8_t>& f) const;

    McuPort& port_;
    Phase phase_ = Phase::Matching;
    int matchZeros_;
    int zeros_ = 0;
    int matchBaud_ = 0; // the rate the 00h bytes counted so far came at
    std::uint8_t lastError_ = 0;
    std::vector<std::uint8_t> frame_;
    // The access window: start and end, bits 23-8 of each address (erased: all ones).
    std::uint16_t windowStart_ = 0xFFFF, windowEnd_ = 0xFFFF;
};

} // namespace pyx::sim
