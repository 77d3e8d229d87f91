// The XPort network module of the simulated R/W: its 120-byte setup record (kept in the device's
// memory), its UDP configuration requests, its restart as a whole after a configuration write,
// its serial channel, and the TCP bridge between the network and the serial channel: a port it
// listens on and, when the record says so, a connection it makes itself.
#pragma once

#include "DeviceMemory.h"
#include "DeviceTiming.h"
#include "McuPort.h"
#include "SerialLine.h"
#include "SimClock.h"

#include "platform/Platform.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyx::sim {

int xportBaud(int moduleSpeedValue); // low four bits of record byte 17 → bit/s (0 unknown)

struct XPortConfig {
    std::string address = "127.0.0.2"; // the module's own IPv4 address
    std::uint16_t tcpPort = 9004, udpPort = 30718;
    // Active connect: the module connects to this host and port itself (and still accepts
    // connections). Empty host: it only waits for connections.
    std::string connectHost;
    std::uint16_t connectPort = 0;
    // After a configuration write the module restarts: for this long its TCP connections are
    // gone, it takes no connection, answers no UDP request and carries no serial byte.
    int restartMs = kXPortRestartMs;
    // The module's MAC address; none given: one of its own, made from its address.
    std::optional<std::array<std::uint8_t, 6>> mac;
};

// The MAC a module at this address has when none is given: the vendor's prefix 00-20-4A and the
// address's last three bytes, so that modules on different addresses differ.
std::array<std::uint8_t, 6> addressMac(const std::string& address);

// The setup record's layout, as the simulated module keeps it.
namespace record {
using Record = std::array<std::uint8_t, DeviceMemory::kRecordSize>;
inline constexpr std::size_t kAddress = 0;    // 4 bytes, the module's IPv4 address
inline constexpr std::size_t kHostBits = 6;   // host bits of the subnet (8: 255.255.255.0)
inline constexpr std::size_t kPassword = 8;   // 4 bytes, zero: no password
inline constexpr std::size_t kGateway = 12;   // 4 bytes
inline constexpr std::size_t kChannel1 = 16;  // channel 1's 48 bytes from here
inline constexpr std::size_t kInterface = 16; // 4Ch: RS-232, 8 data bits, no parity, 1 stop bit
inline constexpr std::size_t kSpeed = 17;     // low four bits: the channel's speed value
inline constexpr std::size_t kFlow = 18;      // 00h: no flow control
inline constexpr std::size_t kLocalPort = 19; // 2 bytes, low byte first: the TCP port it listens on
inline constexpr std::size_t kConnectMode = 21;
inline constexpr std::size_t kRemoteAddress = 28; // 4 bytes
inline constexpr std::size_t kRemotePort = 32;    // 2 bytes, low byte first
inline constexpr std::uint8_t kInterface8N1 = 0x4C;
inline constexpr std::uint8_t kAcceptIncoming = 0xC0; // accepts connections, never connects
inline constexpr std::uint8_t kAutoStart = 0x05;      // low four bits: connects at start-up

// Writes the module's network part from the configuration: its address with a /24 subnet and
// the first (or, for a .1 address, the last) host of it as gateway, the listening port, and the
// connect mode with the remote address and port. Everything else is kept.
void applyNetworkSetup(Record& r, const XPortConfig& cfg);
bool activeConnect(const Record& r);
std::string remoteAddress(const Record& r);
std::string moduleAddress(const Record& r); // bytes 0-3 as dotted text
std::uint16_t remotePort(const Record& r);
// Dotted IPv4 text to four bytes; false when it is not one.
bool parseIPv4(const std::string& text, std::array<std::uint8_t, 4>& out);
// Six two-digit hexadecimal numbers joined by "-" or ":" to six bytes; false when it is not one.
bool parseMac(const std::string& text, std::array<std::uint8_t, 6>& out);
} // namespace record

// What the XPort sees of the R/W around it.
class XPortBoard : public McuLine {
public:
    // Counts one exchange of the place and plays its fault (see McuPort::exchange).
    virtual Answer exchange(const std::string& place) = 0;
    // After an exchange: cuts the R/W's power when a fault asked for it; true when it did.
    virtual bool cutPowerIfPending() = 0;
    // Whether the reply being made is to come kSlowReplyMs late (a slow fault); clears it.
    virtual bool takeSlowReply() = 0;
    virtual bool logging() const = 0;
    virtual void log(const std::string& line) = 0;
};

class XPort {
public:
    static constexpr int kFirmwareMajor = 6, kFirmwareMinor = 8;
    static constexpr char kFirmwareText[] = "V6.8"; // the version query's text, the same version
    // The software type of the standard XPort firmware: bytes 4-5 of the firmware image in the
    // identity reply, and the key a node reset must carry.
    static constexpr char kSoftwareType[] = "X1";
    static constexpr int kConnectRetryMs = 500; // an active connection that failed or ended

    // fast: no line time; wireMs adds up the channel's line time towards the microcontroller.
    XPort(SimClock& clock, DeviceMemory& mem, XPortBoard& board, XPortConfig cfg, const bool& fast,
          double& wireMs);
    ~XPort();
    XPort(const XPort&) = delete;
    XPort& operator=(const XPort&) = delete;

    // Power-up: the record gets the network part of the configuration, UDP and TCP are bound,
    // and an active connect mode starts connecting. False with error when a port cannot be had.
    bool start(std::string& error);
    void stop();

    // Bytes the microcontroller sent at baud, through now: carried to the network at the
    // channel's speed, unless the module is restarting.
    void fromMcu(const pyx::Bytes& bytes, int baud);
    int channelBaud() const;
    int configWrites() const { return configWrites_; }
    // The time it spent restarting after those writes, in milliseconds (each restart as long as
    // the module's timing made it).
    double restartedMs() const { return restartedMs_; }

    void mute() { muted_ = true; } // stops answering UDP until the next power-up
    bool muted() const { return muted_; }
    void dropConnection();

private:
    bool listen(std::string& error);
    void onDatagram(const pyx::Datagram& d);
    pyx::Bytes reply(std::uint8_t fn, const pyx::Datagram& d);
    // Whether a request of this function code and length is one the module takes.
    static bool takes(std::uint8_t fn, std::size_t length);
    bool ipSetupForThisModule(const pyx::Bytes& d) const;
    // The module's serial number: the last two bytes of its MAC address.
    std::uint8_t serial(int i) const { return mac_[std::size_t(4 + i)]; }
    // keepAddress: the record's IPv4 address (bytes 0-3) stays as it is.
    void takeConfiguration(const std::uint8_t* record120, bool keepAddress);
    bool bindUdp(std::string& error);
    void restart();         // the whole module, once its reply to the write is out
    void finishRestart();   // back: listening again, connecting out in active connect mode
    bool restarting() { return clock_.now() < restartEnd_; }
    void onConnection(std::shared_ptr<pyx::TcpStream> s);
    void onTcpReadable(const std::shared_ptr<pyx::TcpStream>& s);
    void toMcu(pyx::Bytes chunk);
    void connectOut();
    void scheduleConnect(double when);
    void retire(std::shared_ptr<pyx::TcpStream> s);
    void log(const std::string& line) {
        if (board_.logging()) board_.log(line);
    }

    SimClock& clock_;
    DeviceMemory& mem_;
    XPortBoard& board_;
    XPortConfig cfg_;
    std::array<std::uint8_t, 6> mac_;
    std::string boundAddress_;       // the address its ports are bound to
    std::string boundRecordAddress_; // the record's address when they were bound
    LineSender sender_;

    bool running_ = false, muted_ = false, connectPending_ = false;
    double restartEnd_ = -1; // the module restarts until then
    int configWrites_ = 0;
    double restartedMs_ = 0;

    std::unique_ptr<pyx::UdpEndpoint> udp_;
    std::unique_ptr<pyx::TcpServer> server_;
    std::shared_ptr<pyx::TcpStream> conn_;     // the connection the channel carries
    std::shared_ptr<pyx::TcpClient> outgoing_; // the module's own connection attempt
    std::vector<std::shared_ptr<pyx::TcpStream>> retired_;
    // Endpoints closed by stop() are kept until the next start (stop may run inside one of
    // their own handlers).
    std::vector<std::shared_ptr<pyx::TcpStream>> closedStreams_;
    std::unique_ptr<pyx::TcpServer> closedServer_;
    std::unique_ptr<pyx::UdpEndpoint> closedUdp_;
};

} // namespace pyx::sim
