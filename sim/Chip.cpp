#include "Chip.h"

#include "DeviceTiming.h"

namespace pyx::sim {

bool Chip::answers() const {
    return port_.memory().chipValid() && !writing_;
}

bool Chip::restart(int unlockedMode) {
    writing_ = false;
    if (port_.memory().chipValid()) {
        loaderReady_ = false;
        return true;
    }
    if (unlockedMode == 1) {
        loaderReady_ = true;
        return true;
    }
    return false;
}

bool Chip::startWrite(int unlockedMode) {
    DeviceMemory& mem = port_.memory();
    if (unlockedMode != 0 || !(mem.chipValid() || loaderReady_)) return false;
    mem.setChipValid(false);
    mem.fillChip(0, DeviceMemory::kChipSize, 0xFF);
    port_.busy(kChipEraseMs);
    writing_ = true;
    recordWritten_.assign(DeviceMemory::kChipSize / 16, false);
    loaderReady_ = true; // the chip waits in its loader for the records
    return true;
}

bool Chip::writeRecords(std::uint32_t address, const std::uint8_t* data, std::size_t n) {
    if (!writing_ || address + n > DeviceMemory::kChipSize) return false;
    port_.memory().writeChip(address, data, n);
    port_.busy(kChipRecordMs * double(n / 16));
    for (std::size_t at = address; at < address + n; at += 16)
        if (at / 16 < recordWritten_.size()) recordWritten_[at / 16] = true;
    return true;
}

bool Chip::finishWrite() {
    const bool ok = writing_ && wholeImageWritten();
    if (ok) {
        loaderReady_ = false;
        port_.memory().setChipValid(true);
    }
    writing_ = false;
    return ok;
}

bool Chip::wholeImageWritten() const {
    const std::size_t records = (DeviceMemory::kChipImageSize + 15) / 16;
    for (std::size_t i = 0; i < records; ++i)
        if (i >= recordWritten_.size() || !recordWritten_[i]) return false;
    return true;
}

} // namespace pyx::sim
