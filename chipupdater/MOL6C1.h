// TMOL6ContDlg: the chip updater's link to the R/W. It owns the TCP connection (client, or a
// listening server the R/W connects to), a COM port that can feed the same receive ring, the ring,
// the frame parser, the waits and the log sink. It is a plain object: nothing of it is shown.
// Everything runs on the program's one thread; waits pump the platform's events.
#pragma once

#include "RWFrames.h"
#include "log/ChipLog.h"
#include "platform/Platform.h"
#include "platform/Stopwatch.h"
#include "tcpip/TcpIpPara.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pyx::chip {

// The chip access constant (9 ASCII digits) and the unlock seeds of modes 0 and 1; the R/W's
// firmware holds the same values.
struct ChipUnlockKeys {
    std::string accessCode;
    std::array<std::uint16_t, 2> seeds{};
};

class TMOL6ContDlg {
public:
    static constexpr std::size_t kRingSize = 16384;
    static constexpr std::size_t kMaxRead = 1024;        // bytes read and parsed at a time
    static constexpr std::uint32_t kRetryDelayMs = 1000; // pause before a new connection attempt
    static constexpr int kComSpeed = 115200;

    // TCPPort is carried along and not used. The client role starts connecting at once; the
    // server role starts listening on TCPServPort.
    TMOL6ContDlg(pyx::Platform& platform, const pyx::tagTCPIPPara& para, pyx::Memo& memo,
                 ChipUnlockKeys keys);
    ~TMOL6ContDlg();
    TMOL6ContDlg(const TMOL6ContDlg&) = delete;
    TMOL6ContDlg& operator=(const TMOL6ContDlg&) = delete;

    bool serverRole() const { return server_ != nullptr; }
    bool Connected() const { return connected_; }
    int activeConnections() const { return int(accepted_.size()); }

    // Resets the reply state, then sends on the open COM port or else on the connection (the
    // newest accepted one in the server role). Returns the count sent; 0 when not connected or
    // on an error.
    std::size_t SendFrame(const Bytes& frame);
    // Waits up to ReplyTimeout for a complete reply; its status "0" is true, "1" logs "NACK 受信"
    // and is false. No reply logs the two no-reply lines.
    bool WaitAck();
    // Waits up to ms for any complete reply. Waits longer than 500 ms log the no-reply text.
    bool WaitReply(std::uint32_t ms);
    // Whether a frame sent over TCP has not reached the R/W yet (TCP sends it again).
    bool sendPending() const;

    // Opens the COM port (115200 8N1, no flow control): frames go out on it and bytes from it
    // feed the receive ring.
    bool OpenComLink(const std::string& portName, int speed = kComSpeed);
    void CloseComLink();
    bool comOpen() const;

    void Log(const std::string& text) { log_.log(text); }
    void ParseReceived();

    // The modal box that a command frame with a bad sum raises; none by default.
    void setSumErrorBox(std::function<void(const std::string&)> box) {
        sumErrorBox_ = std::move(box);
    }

    // Sees every frame handed to SendFrame (a trace, a test's count); none by default.
    void setFrameObserver(std::function<void(const Bytes&)> observer) {
        frameObserver_ = std::move(observer);
    }

    std::uint32_t ReplyTimeout = 3000;
    pyx::Platform& platform() { return platform_; }
    const RWFrameParser& parser() const { return parser_; }

    // --- the R/W's commands ---
    void SetOperationMode(); // the caller waits with WaitAck
    void GetChipVersion();   // the caller waits with WaitReply
    void RestartChip();      // the caller waits with WaitAck
    void RestartRW();        // no reply is awaited
    // Waits itself for the acknowledgement; true when the reply's first data byte is "t". data
    // gets the data bytes after that one.
    bool ReadParameter(std::uint8_t block, Bytes& data);
    void WriteParameter(std::uint8_t block, std::uint8_t b0, std::uint8_t b1); // caller: WaitAck
    bool StartChipWrite();
    bool FinishChipWrite();
    bool WriteRecord(std::uint16_t address, const std::uint8_t* data16);
    bool WriteRecords(std::uint16_t address, const std::uint8_t* data128); // 8 blocks of 16
    bool SendBulk(std::uint8_t type, std::uint8_t code, const Bytes& payload);
    // The challenge-response handshake before a write; modes 0 and 1.
    bool UnlockChip(int mode);
    // The version text of the last reply: its data bytes 3 to L, one character each.
    std::string ChipVersionText() const;
    // The version query as start-up and the end of a write make it: send and wait 100 ms; if
    // nothing came, send again and wait 2500 ms. On a reply, logs the version line.
    bool QueryChipVersion(std::string* version = nullptr);

    // The receive ring, for whoever feeds it (socket, COM port).
    // Stores what fits; a full ring drops the rest.
    void appendToRing(const std::uint8_t* data, std::size_t n);
    std::size_t ringWaiting() const;
    std::size_t ringDropped() const { return ringDropped_; }

private:
    // Past the reply time ms, waits on while a frame sent has not reached the R/W, until done().
    bool awaitResends(std::uint32_t ms, const std::function<bool()>& done);
    void startConnecting();
    void onClientError();
    void onAccepted(std::shared_ptr<pyx::TcpStream> stream);
    void readFrom(pyx::TcpStream& stream);
    void drainSockets();
    void readCom();
    void logNoReply();

    pyx::Platform& platform_;
    pyx::tagTCPIPPara para_;
    pyx::ChipLog log_;
    ChipUnlockKeys keys_;
    pyx::Stopwatch stopwatch_;
    RWFrameParser parser_;
    bool parsing_ = false;
    bool connected_ = false;

    std::unique_ptr<pyx::TcpClient> client_;
    pyx::TimerHandle retry_;
    std::unique_ptr<pyx::TcpServer> server_;
    std::vector<std::shared_ptr<pyx::TcpStream>> accepted_;
    std::unique_ptr<pyx::SerialPort> com_;

    std::array<std::uint8_t, kRingSize> ring_{};
    std::size_t w_ = 0, r_ = 0;
    std::size_t ringDropped_ = 0;
    std::function<void(const std::string&)> sumErrorBox_;
    std::function<void(const Bytes&)> frameObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace pyx::chip
