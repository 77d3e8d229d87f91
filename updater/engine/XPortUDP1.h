// The XPort's UDP configuration exchange: read the configuration record, change the serial
// channel's speed value, write it back.
#pragma once

#include "LinkSpeed.h"
#include "log/UpdaterLog.h"
#include "platform/Platform.h"
#include "platform/Stopwatch.h"

#include <array>
#include <cstdint>
#include <deque>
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

// The module's 120-byte configuration record (bytes 4-123 of F9h and FDh datagrams).
using XPortRecord = std::array<std::uint8_t, 120>;

// Whether record is the R/W's own and may be written back to it: its address field (bytes 0-3)
// holds address, or 0.0.0.0 (a module that takes its address from DHCP), and when a record was
// read from this R/W before, every byte but the speed value is as it was then.
bool IsRecordOf(const XPortRecord& record, const std::string& address,
                const std::optional<XPortRecord>& earlier);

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
// CloseListener gives it back, so each exchange sees its own replies only. The lock is held for
// a request and its reply only: SetXPortSpeed holds it twice a speed change, for the record's
// query and for its write, and takes every pause of the sequence (before the first request,
// between the read and the write, while the channel settles, before the endpoint is bound
// again at the end) with the port free.
//
// Only the module that was sent to answers: a datagram from another address or port is dropped
// unseen. Every datagram of the module since the last send is kept (up to kPendingLimit of
// them), and a wait takes the first that answers it, so a later one cannot replace a reply.
class TXPortUDP {
public:
    static constexpr std::size_t kReplyStoreSize = 1024;
    static constexpr std::size_t kPendingLimit = 64;
    static constexpr std::uint32_t kWaitMs = 1000;
    // How long the queue for the port's lock may stand still before a waiter gives up: others
    // hold it for one exchange each, so a long queue moves all the time.
    static constexpr std::uint32_t kPortLockWaitMs = 10000;

    TXPortUDP(Platform& platform, UpdaterLog& log, std::uint16_t port = kXPortUdpPort);
    ~TXPortUDP();
    TXPortUDP(const TXPortUDP&) = delete;
    TXPortUDP& operator=(const TXPortUDP&) = delete;

    bool OpenListener();
    // Binds the endpoint again (taking the port's lock) without the pause that follows a first
    // activation: for the write that follows a record read with the port let go in between.
    bool Rebind();
    bool CloseListener();
    bool EnsureListener();
    void SendFunction(const std::string& host, std::uint8_t code);
    void SendFunctionData(const std::string& host, std::uint8_t code, std::size_t n,
                          const std::uint8_t* data);
    // True once a datagram of the module since the last send has at least n bytes, came from
    // sender and (when given) carries code in byte 3; the first such one becomes the reply.
    // False after 1000 ms.
    bool WaitDatagram(std::size_t n, const std::string& sender, std::optional<std::uint8_t> code);
    // Keeps a datagram of the module that was last sent to, logging it if it is an identity.
    void IdUDPServer1UDPRead(const Datagram& d);
    bool LogIdentity(std::size_t length, const std::uint8_t* bytes);

    // The reply the last successful wait took.
    const std::array<std::uint8_t, kReplyStoreSize>& ReplyStore() const { return ReplyStore_; }
    // Its length as it arrived (only its first 1024 bytes are stored); 0 after a send.
    std::size_t ReplyLength() const { return ReplyLength_; }
    const std::string& ReplySender() const { return sender_; }
    // Another program holds the port so that the module's replies cannot reach this endpoint:
    // bound more specifically, or alone (this one could not bind), or it keeps the port's lock.
    // Looked for once, at the first wait that runs out or the first bind that fails, and then
    // logged with the holder.
    bool PortTaken() const { return portTaken_; }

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
    std::string peer_; // the module the last send went to; only it is heard
    struct Pending {
        Bytes head; // the first kReplyStoreSize bytes
        std::size_t length;
        std::string sender;
    };
    std::deque<Pending> pending_;
    bool holderLooked_ = false;
    bool portTaken_ = false;

    // Looks (once) for another program's socket on the port, and logs it.
    void lookForHolder(bool bound);
};

// Sets the XPort at address's serial channel to the speed of speedCode. True when the R/W's own
// configuration record was read (IsRecordOf); a record that is not is never written back.
// engineWatch is the engine's stopwatch (restarted here). firstRecord, when given, holds the
// first record read from this R/W (filled here at the first read) and is what later records
// are held against.
// tries: how often each of its two requests (the query and the write) is sent while it goes
// unanswered (XPortRepeat.h); once by default.
// portTaken, when given, tells whether another program was found holding the port so that the
// module's replies could not reach this one (TXPortUDP::PortTaken).
bool SetXPortSpeed(Platform& platform, UpdaterLog& log, Stopwatch& engineWatch, int speedCode,
                   const std::string& address, std::uint16_t port = kXPortUdpPort,
                   std::optional<XPortRecord>* firstRecord = nullptr, int tries = 1,
                   bool* portTaken = nullptr);

} // namespace pyx
