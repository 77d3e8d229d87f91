// The control firmware image: one byte per ROM address of the target area, loaded from Motorola
// S-record or Intel HEX text, with the image CRC the target's verification is compared against.
// The engine owns one and adds erasure, programming and verification on top of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyx {

class ProgramImage {
public:
    static constexpr std::size_t kBlockSize = 256;
    using Block = std::array<std::uint8_t, kBlockSize>;
    using TextSink = std::function<void(const std::string&)>;

    // Texts this class writes.
    static constexpr char kLoadedText[] = "プログラムデータ読み込み終了";
    static constexpr char kOutOfRangeText[] = "データが、範囲外です！！";
    // Image files larger than this, or of more lines, are refused (the largest ROM's text is a
    // few MB in some ten thousand lines).
    static constexpr std::size_t kMaxFileBytes = 16u << 20;
    static constexpr std::size_t kMaxLines = 1u << 20;

    // Starts as type 5 (RX231), size code 11 (256 KiB), an image of FFh, not loaded.
    ProgramImage();

    // Where log lines go (the engine's Log, not forced) and how the out-of-range message box is
    // shown. Both may be left empty.
    void setLog(TextSink log) { log_ = std::move(log); }
    void setMessageBox(TextSink box) { messageBox_ = std::move(box); }

    // Device code and area by CPU type and ROM size code. Does not resize the image.
    void SetTarget(int cpuType, int romSizeCode);
    // Image := RomEnd - RomStart + 1 bytes of FFh; ImageLoaded := false.
    void ClearImage();

    // Load text lines into the image. Neither sets ImageLoaded on success (the file loaders do);
    // both clear it on failure.
    bool ParseSRecords(const std::vector<std::string>& lines);
    bool ParseIntelHex(const std::vector<std::string>& lines);
    // The same from a whole text held in memory (an embedded resource).
    bool ParseSRecordText(std::string_view text) { return ParseSRecords(SplitLines(text)); }
    bool ParseIntelHexText(std::string_view text) { return ParseIntelHex(SplitLines(text)); }

    // Read a file as text lines and parse it; ImageLoaded := true on success. A file that cannot
    // be read changes nothing and returns false. A file over kMaxFileBytes, or one without a
    // single data byte for the ROM area, fails as a bad one does.
    bool LoadMotFile(const std::string& path);
    bool LoadHexFile(const std::string& path);
    // By extension (.MOT or .HEX, any case), then logs "CRC: " and ImageCRC. Any other extension
    // returns false with nothing changed and nothing logged.
    bool LoadImageFile(const std::string& path);
    // The same with the file's text already read (and checked) by the caller.
    bool LoadImageText(const std::string& path, std::string_view text);
    // By extension: true for .MOT, false for .HEX (any case), nothing for any other.
    static std::optional<bool> ImageFileKind(const std::string& path);

    // CRC-16/X-25 of the image from RomStart to CrcEnd.
    std::uint16_t ImageCRC() const;
    // True when any of the 256 bytes is not FFh.
    static bool IsBlockUsed(const std::uint8_t* block);
    static bool IsBlockUsed(const Block& block) { return IsBlockUsed(block.data()); }

    // Target layout.
    int CpuType() const { return cpuType_; }
    int RomSizeCode() const { return romSizeCode_; }
    const std::string& DeviceCode() const { return deviceCode_; }
    std::uint32_t RomStart() const { return romStart_; }
    std::uint32_t RomEnd() const { return romEnd_; }
    std::uint32_t CrcEnd() const { return crcEnd_; }

    bool ImageLoaded() const { return imageLoaded_; }
    void setImageLoaded(bool loaded) { imageLoaded_ = loaded; }

    // The image bytes; offset = address - RomStart (the size need not match the area after a
    // SetTarget that changed it).
    const std::vector<std::uint8_t>& bytes() const { return image_; }
    // The byte at an address; FFh for an address the image does not hold.
    std::uint8_t byteAt(std::uint32_t address) const;
    // The 256 bytes from an address (FFh where the image holds none).
    Block blockAt(std::uint32_t address) const;
    // Number of 256-byte blocks written from RomStart: the whole area in rewrite mode, up to
    // CrcEnd in normal mode (960 or 1024 for 256 KiB).
    std::size_t BlockCount(bool normalMode) const;
    // Number of those blocks that IsBlockUsed.
    std::size_t UsedBlockCount(bool normalMode) const;

    // Data bytes stored by the last load, and why the last load failed (empty after success).
    std::size_t LoadedBytes() const { return loadedBytes_; }
    const std::string& LastError() const { return lastError_; }

    // Splits text into lines at LF, dropping a CR before it; a final line end does not start
    // another line.
    static std::vector<std::string> SplitLines(std::string_view text);

private:
    enum class Placed { Stored, Skipped, OutOfRange };
    Placed place(std::uint32_t address, const std::vector<std::uint8_t>& data, std::size_t& total);
    void fail(std::size_t lineIndex, const std::string& why);
    void finishLoad(bool ok, std::size_t total, std::uint8_t fillOnFailure);
    bool loadFile(const std::string& path, bool mot);
    bool loadText(const std::string& path, std::string_view text, bool mot);
    void log(const std::string& text) const {
        if (log_) log_(text);
    }

    int cpuType_ = 5;
    int romSizeCode_ = 11;
    std::string deviceCode_;
    std::uint32_t romStart_ = 0;
    std::uint32_t romEnd_ = 0xFFFFFFFFu;
    std::uint32_t crcEnd_ = 0xFFFFBFFFu;
    std::vector<std::uint8_t> image_;
    bool imageLoaded_ = false;
    std::size_t loadedBytes_ = 0;
    std::string lastError_;
    TextSink log_;
    TextSink messageBox_;
};

} // namespace pyx
