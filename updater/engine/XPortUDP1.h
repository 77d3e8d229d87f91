// The XPort's UDP configuration exchange: read the configuration record, change the serial
// channel's speed value, write it back.
#pragma once

#include "log/UpdaterLog.h"
#include "platform/Platform.h"
#include "platform/Stopwatch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pyx {

constexpr std::uint16_t kXPortUdpPort = 30718;

// The module's speed value (low four bits of record byte 17) for an engine speed code.
std::uint8_t XPortSpeedValue(int speedCode);
// The engine speed code whose module speed value is value's low four bits; nothing for a value
// no speed code writes.
std::optional<int> XPortSpeedCode(std::uint8_t value);

// What an identity reply (F7h, at least 30 bytes) tells: the device ID ("X5"), the firmware
// ("6.8") and the MAC address ("00-20-4A-9C-31-07").
struct XPortIdentity {
    std::string id;
    std::string firmware;
    std::string mac;
};
std::optional<XPortIdentity> ParseIdentity(std::size_t length, const std::uint8_t* bytes);

// The machine-wide lock that a process holds while its endpoint is bound to the configuration
// port (Platform::lockMachineWide). Programs of this machine share the port, and a reply goes to
// one of the bound endpoints only, so no two bind it at once.
std::string XPortUdpLockName(std::uint16_t port = kXPortUdpPort);

// One UDP endpoint bound to the configuration port, living for one SetXPortSpeed. Its lines
// are always written (forced). The endpoint is bound only while this process holds the port's
// machine-wide lock: OpenListener takes it (waiting while another process's exchange runs) and
// CloseListener gives it back, so each exchange sees its own replies only.
class TXPortUDP {
public:
    static constexpr std::size_t kReplyStoreSize = 1024;
    static constexpr std::uint32_t kWaitMs = 1000;
    // The longest wait for the port's lock: others hold it for one exchange each.
    static constexpr std::uint32_t kPortLockWaitMs = 10000;

    TXPortUDP(Platform& platform, UpdaterLog& log, std::uint16_t port = kXPortUdpPort);
    ~TXPortUDP();
    TXPortUDP(const TXPortUDP&) = delete;
    TXPortUDP& operator=(const TXPortUDP&) = delete;

    bool OpenListener();
    bool CloseListener();
    bool EnsureListener();
    void SendFunction(const std::string& host, std::uint8_t code);
    void SendFunctionData(const std::string& host, std::uint8_t code, std::size_t n,
                          const std::uint8_t* data);
    // True once the last datagram since the last send has at least n bytes, came from sender
    // and (when given) carries code in byte 3; false after 1000 ms.
    bool WaitDatagram(std::size_t n, const std::string& sender, std::optional<std::uint8_t> code);
    void IdUDPServer1UDPRead(const Datagram& d);
    bool LogIdentity(std::size_t length, const std::uint8_t* bytes);

    const std::array<std::uint8_t, kReplyStoreSize>& ReplyStore() const { return ReplyStore_; }
    // Length of the last datagram as it arrived (only its first 1024 bytes are stored).
    std::size_t ReplyLength() const { return ReplyLength_; }
    const std::string& ReplySender() const { return sender_; }

private:
    Platform& platform_;
    UpdaterLog& log_;
    std::uint16_t port_;
    std::unique_ptr<MachineLock> portLock_;
    std::unique_ptr<UdpEndpoint> IdUDPServer1;
    bool active_ = false;
    std::array<std::uint8_t, kReplyStoreSize> ReplyStore_{};
    std::size_t ReplyLength_ = 0;
    std::string sender_;
};

// Sets the XPort at address's serial channel to the speed of speedCode. True when the
// configuration record was read. engineWatch is the engine's stopwatch (restarted here).
bool SetXPortSpeed(Platform& platform, UpdaterLog& log, Stopwatch& engineWatch, int speedCode,
                   const std::string& address, std::uint16_t port = kXPortUdpPort);

} // namespace pyx
