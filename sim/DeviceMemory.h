// What the simulated R/W keeps across power cycles: the XPort's configuration record, the control
// microcontroller's 256 KiB flash and its 8 KiB data flash, the chip's memory and the chip's
// image-valid flag.
//
// With a state folder every change goes to disk at once, written in place into one file of fixed
// size, so a killed process leaves exactly what was written so far and the file always loads.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace pyx::sim {

class DeviceMemory {
public:
    static constexpr std::uint32_t kFlashBase = 0xFFFC0000u;
    static constexpr std::size_t kFlashSize = 0x40000;    // FFFC0000h-FFFFFFFFh
    static constexpr std::size_t kTopSize = 0x4000;       // the loader's 16 KiB at the top
    static constexpr std::size_t kChipSize = 0x10000;     // chip memory 0000h-FFFFh
    static constexpr std::size_t kChipImageSize = 0xF578; // 0000h-F577h
    static constexpr std::uint32_t kDataFlashBase = 0x00100000u;
    static constexpr std::size_t kDataFlashSize = 0x2000; // 00100000h-00101FFFh
    static constexpr std::size_t kRecordSize = 120;
    static constexpr char kFileName[] = "rw-memory.bin";

    DeviceMemory();
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;

    // Factory-fresh contents: the older firmware pair (or the firmware given to
    // setFactoryFirmware), intact; XPort at 115200 bit/s.
    void resetFactory();
    // The firmware a factory-fresh R/W starts with instead of the generated older pair: flash
    // contents for FFFC0000h on (FFh where shorter) and chip memory from 0000h. Takes effect at
    // the next resetFactory(), that is for a state folder without its file.
    void setFactoryFirmware(std::vector<std::uint8_t> flash, std::vector<std::uint8_t> chip);
    // Memory only when dir is empty. Otherwise loads dir's file, or creates dir and a factory-
    // fresh file when there is none. A file that is not ours is left alone and fails.
    bool open(const std::string& dir, std::string& error);
    // Reads dir's file without keeping it open (safe while another process writes it).
    bool loadReadOnly(const std::string& dir, std::string& error);

    const std::vector<std::uint8_t>& flash() const { return flash_; }
    const std::vector<std::uint8_t>& dataFlash() const { return dataFlash_; }
    const std::vector<std::uint8_t>& chip() const { return chip_; }
    const std::array<std::uint8_t, kRecordSize>& record() const { return record_; }
    bool chipValid() const { return chipValid_; }

    void writeFlash(std::size_t offset, const std::uint8_t* data, std::size_t n);
    void fillFlash(std::size_t offset, std::size_t n, std::uint8_t value);
    void writeDataFlash(std::size_t offset, const std::uint8_t* data, std::size_t n);
    void fillDataFlash(std::size_t offset, std::size_t n, std::uint8_t value);
    void writeChip(std::size_t offset, const std::uint8_t* data, std::size_t n);
    void fillChip(std::size_t offset, std::size_t n, std::uint8_t value);
    void setRecord(const std::uint8_t* record120);
    void setChipValid(bool valid);

private:
    static constexpr std::size_t kHeaderSize = 256;
    static constexpr std::size_t kRecordAt = 16;
    static constexpr std::size_t kChipValidAt = kRecordAt + kRecordSize;
    static constexpr std::size_t kFlashAt = kHeaderSize;
    static constexpr std::size_t kChipAt = kFlashAt + kFlashSize;
    // The data flash comes last; a file without it (written before it was kept) loads with the
    // data flash erased and grows by it when opened for writing.
    static constexpr std::size_t kDataFlashAt = kChipAt + kChipSize;
    static constexpr std::size_t kFileSize = kDataFlashAt + kDataFlashSize;

    std::vector<std::uint8_t> factoryFlash_, factoryChip_; // empty: the generated older pair

    std::vector<std::uint8_t> image() const;
    bool fromImage(const std::vector<std::uint8_t>& file);
    void put(std::size_t at, const std::uint8_t* data, std::size_t n);
    void writeArea(std::vector<std::uint8_t>& area, std::size_t fileAt, std::size_t offset,
                   const std::uint8_t* data, std::size_t n);
    void fillArea(std::vector<std::uint8_t>& area, std::size_t fileAt, std::size_t offset,
                  std::size_t n, std::uint8_t value);

    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> chip_;
    std::vector<std::uint8_t> dataFlash_;
    std::array<std::uint8_t, kRecordSize> record_{};
    bool chipValid_ = true;
    std::fstream file_;
};

} // namespace pyx::sim
