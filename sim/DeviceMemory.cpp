#include "DeviceMemory.h"

#include "FirmwareMemory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace pyx::sim {

namespace {

constexpr char kMagic[] = "PYX-RW-SIM 1";

std::vector<std::uint8_t> readWhole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

DeviceMemory::DeviceMemory() {
    resetFactory();
}

void DeviceMemory::resetFactory() {
    flash_ = factoryFlash_.empty() ? generatedFlash(true) : factoryFlash_;
    flash_.resize(kFlashSize, 0xFF);
    chip_ = factoryChip_.empty() ? generatedChip(true) : factoryChip_;
    chip_.resize(kChipSize, 0xFF);
    dataFlash_.assign(kDataFlashSize, 0xFF);
    chipValid_ = true;
    // The XPort's setup record (layout in XPort.h): unused bytes zero, channel 1 at 115200 bit/s,
    // RS-232 8N1, no flow control. The module writes its network part at power-up.
    record_.fill(0);
    record_[16] = 0x4C;
    record_[17] = 0x08;
}

std::vector<std::uint8_t> DeviceMemory::image() const {
    std::vector<std::uint8_t> f(kFileSize, 0);
    std::memcpy(f.data(), kMagic, sizeof kMagic);
    std::copy(record_.begin(), record_.end(), f.begin() + kRecordAt);
    f[kChipValidAt] = chipValid_ ? 1 : 0;
    std::copy(flash_.begin(), flash_.end(), f.begin() + kFlashAt);
    std::copy(chip_.begin(), chip_.end(), f.begin() + kChipAt);
    std::copy(dataFlash_.begin(), dataFlash_.end(), f.begin() + kDataFlashAt);
    return f;
}

bool DeviceMemory::fromImage(const std::vector<std::uint8_t>& f) {
    if ((f.size() != kFileSize && f.size() != kDataFlashAt) ||
        std::memcmp(f.data(), kMagic, sizeof kMagic) != 0)
        return false;
    std::copy_n(f.begin() + kRecordAt, kRecordSize, record_.begin());
    chipValid_ = f[kChipValidAt] != 0;
    flash_.assign(f.begin() + kFlashAt, f.begin() + kChipAt);
    chip_.assign(f.begin() + kChipAt, f.begin() + kDataFlashAt);
    if (f.size() == kFileSize)
        dataFlash_.assign(f.begin() + kDataFlashAt, f.end());
    else
        dataFlash_.assign(kDataFlashSize, 0xFF);
    return true;
}

void DeviceMemory::setFactoryFirmware(std::vector<std::uint8_t> flash,
                                      std::vector<std::uint8_t> chip) {
    factoryFlash_ = std::move(flash);
    factoryChip_ = std::move(chip);
}

bool DeviceMemory::loadReadOnly(const std::string& dir, std::string& error) {
    const auto path = std::filesystem::path(dir) / kFileName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        resetFactory(); // a new folder is a factory-fresh R/W
        return true;
    }
    if (!fromImage(readWhole(path))) {
        error = path.string() + ": not a simulated R/W memory file";
        return false;
    }
    return true;
}

bool DeviceMemory::open(const std::string& dir, std::string& error) {
    file_.close();
    if (dir.empty()) {
        resetFactory();
        return true;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path path = fs::path(dir) / kFileName;
    bool grow = false;
    if (fs::exists(path, ec)) {
        const auto f = readWhole(path);
        if (!fromImage(f)) {
            error = path.string() + ": not a simulated R/W memory file";
            return false;
        }
        grow = f.size() != kFileSize;
    } else {
        resetFactory();
        // Created under another name and renamed, so the file appears whole or not at all.
        const fs::path tmp = fs::path(dir) / (std::string(kFileName) + ".new");
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            const auto f = image();
            out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
            if (!out.flush()) {
                error = tmp.string() + ": cannot be written";
                return false;
            }
        }
        fs::rename(tmp, path, ec);
        if (ec) {
            error = path.string() + ": " + ec.message();
            return false;
        }
    }
    file_.open(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!file_) {
        error = path.string() + ": cannot be opened for writing";
        return false;
    }
    if (grow) put(kDataFlashAt, dataFlash_.data(), kDataFlashSize);
    return true;
}

void DeviceMemory::put(std::size_t at, const std::uint8_t* data, std::size_t n) {
    if (!file_.is_open()) return;
    file_.seekp(std::streamoff(at));
    file_.write(reinterpret_cast<const char*>(data), std::streamsize(n));
    file_.flush(); // in the kernel now: a killed process keeps it
}

void DeviceMemory::writeArea(std::vector<std::uint8_t>& area, std::size_t fileAt,
                             std::size_t offset, const std::uint8_t* data, std::size_t n) {
    if (offset >= area.size()) return;
    n = std::min(n, area.size() - offset);
    std::memcpy(area.data() + offset, data, n);
    put(fileAt + offset, area.data() + offset, n);
}

void DeviceMemory::fillArea(std::vector<std::uint8_t>& area, std::size_t fileAt, std::size_t offset,
                            std::size_t n, std::uint8_t value) {
    if (offset >= area.size()) return;
    n = std::min(n, area.size() - offset);
    std::memset(area.data() + offset, value, n);
    put(fileAt + offset, area.data() + offset, n);
}

void DeviceMemory::writeFlash(std::size_t offset, const std::uint8_t* data, std::size_t n) {
    writeArea(flash_, kFlashAt, offset, data, n);
}

void DeviceMemory::fillFlash(std::size_t offset, std::size_t n, std::uint8_t value) {
    fillArea(flash_, kFlashAt, offset, n, value);
}

void DeviceMemory::writeDataFlash(std::size_t offset, const std::uint8_t* data, std::size_t n) {
    writeArea(dataFlash_, kDataFlashAt, offset, data, n);
}

void DeviceMemory::fillDataFlash(std::size_t offset, std::size_t n, std::uint8_t value) {
    fillArea(dataFlash_, kDataFlashAt, offset, n, value);
}

void DeviceMemory::writeChip(std::size_t offset, const std::uint8_t* data, std::size_t n) {
    writeArea(chip_, kChipAt, offset, data, n);
}

void DeviceMemory::fillChip(std::size_t offset, std::size_t n, std::uint8_t value) {
    fillArea(chip_, kChipAt, offset, n, value);
}

void DeviceMemory::setRecord(const std::uint8_t* record120) {
    std::copy_n(record120, kRecordSize, record_.begin());
    put(kRecordAt, record_.data(), kRecordSize);
}

void DeviceMemory::setChipValid(bool valid) {
    chipValid_ = valid;
    const std::uint8_t b = valid ? 1 : 0;
    put(kChipValidAt, &b, 1);
}

} // namespace pyx::sim
