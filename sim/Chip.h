// The R/W's internal chip as its application reaches it: the chip's memory (kept in DeviceMemory),
// its firmware, which answers only while it holds a whole image, and its loader, which takes a
// new image record by record and accepts it only when every record arrived.
#pragma once

#include "McuPort.h"

#include <cstdint>
#include <vector>

namespace pyx::sim {

class Chip {
public:
    explicit Chip(McuPort& port) : port_(port) {}

    // Whether the chip answers a question (its version): a whole image and no write going on.
    bool answers() const;
    // A restart: into its firmware when it holds a whole image; otherwise only into its loader,
    // which needs the loader unlock (mode 1). False when it cannot start.
    bool restart(int unlockedMode);
    // The start of a write (unlocked in mode 0, with a whole image or its loader ready): the
    // memory is erased and the loader waits for the records.
    bool startWrite(int unlockedMode);
    // Whole 16-byte records from address on; false outside a write or past the memory.
    bool writeRecords(std::uint32_t address, const std::uint8_t* data, std::size_t n);
    // The end of a write: the chip takes its new image when every record of it arrived;
    // otherwise it keeps no valid image and waits for a write again.
    bool finishWrite();
    bool writing() const { return writing_; }

private:
    bool wholeImageWritten() const;

    McuPort& port_;
    bool loaderReady_ = false; // a broken chip restarted into its loader
    bool writing_ = false;
    // Records of the image area written since the write began.
    std::vector<bool> recordWritten_;
};

} // namespace pyx::sim
