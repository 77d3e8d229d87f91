// A boot-mode programmer for the RX23x boot program written from the hardware manual's command
// tables alone, on a serial line (a file descriptor set with termios). It shares nothing with the
// updater: frames, sums and waits are its own.
#pragma once

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace manualboot {

using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t sumOf(const Bytes& b) {
    unsigned s = 0;
    for (std::uint8_t x : b) s += x;
    return std::uint8_t(0x100 - (s & 0xFF));
}

inline void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}

inline std::uint32_t get32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Command code, size, data, SUM.
inline Bytes command(std::uint8_t code, const Bytes& data) {
    Bytes f{code, std::uint8_t(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(sumOf(f));
    return f;
}

class Line {
public:
    explicit Line(int fd) : fd_(fd) {}

    void setSpeed(speed_t speed) {
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, speed);
        ::tcsetattr(fd_, TCSADRAIN, &t);
    }
    void flush() { ::tcflush(fd_, TCIFLUSH); }
    bool send(const Bytes& b) { return ::write(fd_, b.data(), b.size()) == ssize_t(b.size()); }
    // Up to n bytes, waiting at most ms for them all.
    Bytes receive(std::size_t n, int ms = 3000) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            std::uint8_t buf[512];
            const ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
            if (r > 0) got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
    // A reply of code, one size byte, data and SUM; empty when it does not come whole and right.
    Bytes reply(std::uint8_t code, std::size_t sizeBytes = 1) {
        Bytes r = receive(1 + sizeBytes);
        if (r.size() != 1 + sizeBytes || r[0] != code) return {};
        std::size_t size = 0;
        for (std::size_t i = 1; i <= sizeBytes; ++i) size = size << 8 | r[i];
        const Bytes rest = receive(size + 1);
        r.insert(r.end(), rest.begin(), rest.end());
        if (rest.size() != size + 1 || sumOf(Bytes(r.begin(), r.end() - 1)) != r.back()) return {};
        return r;
    }
    // A one-byte command or frame, answered with one byte (or an error response's two).
    Bytes ask(const Bytes& frame) {
        flush();
        send(frame);
        Bytes r = receive(1);
        if (!r.empty() && (r[0] & 0x80) && r[0] != 0x9D) {
            const Bytes e = receive(1, 500);
            r.insert(r.end(), e.begin(), e.end());
        }
        return r;
    }

private:
    int fd_;
};

// The manual's bit-rate adjustment: 00h at most 30 times, 1 ms or more apart, until 00h comes
// back; then 55h, answered E6h.
inline bool adjustBitRate(Line& line) {
    line.flush();
    for (int i = 0; i < 30; ++i) {
        line.send({0x00});
        const Bytes r = line.receive(1, 20);
        if (r == Bytes{0x00}) {
            ::usleep(20000); // let the other 00h bytes still on the way be answered or dropped
            line.flush();
            line.send({0x55});
            return line.receive(1) == Bytes{0xE6};
        }
    }
    return false;
}

} // namespace manualboot
