// The engine's one byte stream to the R/W: the TCP client to the XPort, the receive ring, the
// shared stopwatch on which every wait rests, the log, and the XPort speed change.
#pragma once

#include "EngineState.h"
#include "EngineUi.h"
#include "HexDump.h"
#include "RxBuffer.h"
#include "XPortUDP1.h"
#include "log/UpdaterLog.h"
#include "platform/Platform.h"
#include "platform/Stopwatch.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pyx {

class EngineLink {
public:
    static constexpr std::uint32_t LinkTimeout = 10000;
    static constexpr std::size_t kReadChunk = 1024; // bytes read (and dumped) at a time
    // Between tries while the XPort restarts. A refused try costs the machine next to nothing,
    // and the module gives no sign of being back but taking a connection: short enough that
    // the link is open again within a few tens of milliseconds of that, each try still a wait.
    static constexpr std::uint32_t kReconnectPauseMs = 20;

    EngineLink(Platform& platform, EngineState& state, UpdaterLog& log, EngineUi& ui);
    ~EngineLink();
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    Platform& platform() { return platform_; }
    EngineState& state() { return state_; }
    EngineUi& ui() { return ui_; }
    Stopwatch& stopwatch() { return watch_; }
    UpdaterLog& log() { return log_; }

    // Appends a line when fDispDebugInfo is on or force is set.
    void Log(const std::string& text, bool force);
    // Whether an unforced line would be shown (to skip building dumps nobody sees).
    bool debugShown() const { return state_.fDispDebugInfo != 0; }

    bool IsLinkOpen() const;
    bool OpenLink();
    void CloseLink();
    bool WaitLinkState(bool open);

    // Empties the receive ring, then sends; 0 when the link is not open. The bytes of secret
    // show as "**" in the transmit dump.
    int SendBytes(const std::uint8_t* data, std::size_t n, SecretSpan secret = {});
    int SendBytes(const Bytes& b, SecretSpan secret = {}) {
        return SendBytes(b.data(), b.size(), secret);
    }

    int RxCount() const { return int(rx_.count()); }
    std::uint8_t RxByte() { return rx_.take(); }
    // The waiting byte at position pos (0 = the next to take); never past what arrived.
    std::uint8_t RxPeek(std::size_t pos) const { return rx_.peek(pos); }
    void RxFlush() { rx_.reset(); }
    bool WaitRx(std::uint32_t timeoutMs, std::size_t n);

    // Pumps until cond() holds (true) or t ms have passed since the stopwatch's start (false).
    // Blocks between events; never spins. While what was sent has not reached the R/W (the LAN
    // lost it and TCP sends it again), the wait goes on, bounded (platform/ResendWait.h).
    bool WaitSinceStart(const std::function<bool()>& cond, std::uint32_t t);

    // Closes the link and sets the XPort channel's speed; true when the XPort's configuration
    // record was read. The link stays closed; the next OpenLink tries again while the XPort
    // restarts.
    bool SetLinkSpeed(int code);
    // The first XPort configuration record this engine read from address (empty until then):
    // every later speed change writes back only a record that matches it.
    std::optional<XPortRecord>* firstXPortRecord(const std::string& address) {
        return &xportRecords_[address];
    }

    void pump() { platform_.pump(); }

    // Line time of the bytes sent and received so far: 10 bit times per byte at the speed the
    // XPort channel was last set to (115200 bit/s until the first change).
    double wireSeconds() const { return wireSeconds_; }

private:
    void ClientSocket1Read();

    Platform& platform_;
    EngineState& state_;
    UpdaterLog& log_;
    EngineUi& ui_;
    Stopwatch watch_;
    RxBuffer rx_;
    std::unique_ptr<TcpClient> ClientSocket1;
    void countWire(std::size_t bytes);

    std::map<std::string, std::optional<XPortRecord>> xportRecords_;
    bool xportRestarting_ = false; // a configuration was written: the XPort restarts
    int wireSpeedCode_ = kSpeed115200;
    double wireSeconds_ = 0;
};

// Bit rate of a speed code (0 = 9600 ... 4 = 115200); any other code is taken as 19200, as the
// XPort is set for it.
int LinkSpeedBps(int code);

} // namespace pyx
