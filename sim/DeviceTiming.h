// The simulated R/W's own times. Flash and chip work is charged as device busy time (see
// SimulatedRW::busyMs); line time is 10 bit times per byte at the sending end's speed.
#pragma once

namespace pyx::sim {

inline constexpr double kEraseBlockMs = 18.0;   // one 2 KiB block of the RX flash
inline constexpr double kProgramMs = 1.5;       // one 256-byte programming unit
inline constexpr double kDataEraseBlockMs = 6.0; // one 1 KiB block of the data flash
inline constexpr double kDataProgramMs = 0.1;    // one 4-byte unit of the data flash
inline constexpr double kBlankCheckMs = 4.0;    // the 256 KiB user area
inline constexpr double kCrcMs = 6.0;           // CRC over FFFC0000h-FFFFBFFFh
inline constexpr double kSumMs = 4.0;           // checksum of an area
inline constexpr double kChipEraseMs = 80.0;    // the chip's memory, at the start of a chip write
inline constexpr double kChipRecordMs = 0.6;    // one 16-byte record into the chip
inline constexpr double kChipQueryMs = 2.0;     // a question the application passes to the chip
inline constexpr double kChipNoAnswerMs = 50.0; // the application gives up on a silent chip

inline constexpr int kAppStartMs = 200;        // restart until the application listens
inline constexpr int kBootEntryMs = 50;        // until the boot program listens
// The XPort's restart after a configuration write or a reset: modules differ within the range.
inline constexpr int kXPortRestartMs = 2000;
inline constexpr int kXPortRestartMinMs = 1500, kXPortRestartMaxMs = 5000;
inline constexpr int kSlowReplyMs = 3000;      // extra delay of a reply hit by a slow fault

inline constexpr int kAppBaud = 115200;  // the application's serial speed
inline constexpr int kMatchBaud = 19200; // the boot program's receiver before it has matched
// 00h bytes the boot program's bit-rate measurement takes before it answers: as few as one, and
// no more than the 30 a host sends before it gives up.
inline constexpr int kMatchZeros = 10;
inline constexpr int kMatchZerosMin = 1, kMatchZerosMax = 30;
// The host's starting bit rates the boot program matches (RX231: 9600 and 19200 bit/s).
inline constexpr int kMatchRates[] = {9600, 19200};

} // namespace pyx::sim
