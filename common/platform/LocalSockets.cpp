#include "platform/LocalSockets.h"

#if defined(__linux__)
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>
#endif

namespace pyx {

#if defined(__linux__)
namespace {

std::string userName(unsigned uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

// The inode of a descriptor's link text "socket:[12345]"; 0 for anything else.
unsigned long socketInode(const char* link) {
    unsigned long inode = 0;
    char end = 0;
    return std::sscanf(link, "socket:[%lu%c", &inode, &end) == 2 && end == ']' ? inode : 0;
}

// The socket inodes among the descriptors of the process whose /proc folder is dir (only those
// this process may look at).
void socketsOf(const std::string& dir, std::set<unsigned long>& inodes) {
    DIR* fds = ::opendir((dir + "/fd").c_str());
    if (!fds) return;
    while (const dirent* e = ::readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        char link[64] = {};
        const ssize_t n = ::readlink((dir + "/fd/" + e->d_name).c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = 0;
        if (const unsigned long inode = socketInode(link)) inodes.insert(inode);
    }
    ::closedir(fds);
}

// The process whose descriptors hold the socket, where one can be seen; 0 otherwise.
long processOf(unsigned long inode) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    long found = 0;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        std::set<unsigned long> inodes;
        socketsOf(std::string("/proc/") + e->d_name, inodes);
        if (inodes.count(inode)) {
            found = pid;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// The local address the system sends from to peer: where the peer's replies come to.
std::optional<in_addr_t> localAddressFor(const std::string& peer, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, peer.c_str(), &to.sin_addr) != 1) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // Connecting a datagram socket only chooses its route: nothing is sent.
    const bool known = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&from), &length) == 0;
    ::close(fd);
    if (!known) return std::nullopt;
    return from.sin_addr.s_addr;
}

struct UdpLine {
    in_addr_t local = 0, remote = 0; // as the system keeps them (network order)
    unsigned localPort = 0, remotePort = 0;
    unsigned uid = 0;
    unsigned long inode = 0;
};

// One line of /proc/net/udp: "sl local rem st tx:rx tr:when retr uid timeout inode ...".
std::optional<UdpLine> parseUdpLine(const std::string& text) {
    UdpLine l;
    unsigned long local = 0, remote = 0;
    char slot[16] = {};
    if (std::sscanf(text.c_str(), " %15s %lX:%X %lX:%X %*X %*X:%*X %*X:%*X %*X %u %*d %lu", slot,
                    &local, &l.localPort, &remote, &l.remotePort, &l.uid, &l.inode) != 7)
        return std::nullopt;
    l.local = in_addr_t(local);
    l.remote = in_addr_t(remote);
    return l;
}

std::string dotted(in_addr_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    return ::inet_ntop(AF_INET, &a, text, sizeof text) ? text : "?";
}

} // namespace

std::string HolderText(long pid, unsigned uid) {
    const std::string user = "ユーザー " + userName(uid);
    return pid > 0 ? "プロセス " + std::to_string(pid) + "、" + user : user;
}

std::optional<UdpPortHolder> FindUdpPortHolder(const std::string& peer, std::uint16_t port) {
    in_addr peerAddress{};
    const bool peerKnown = ::inet_pton(AF_INET, peer.c_str(), &peerAddress) == 1;
    const std::optional<in_addr_t> arrival = localAddressFor(peer, port);
    std::set<unsigned long> ours;
    socketsOf("/proc/self", ours);
    std::ifstream table("/proc/net/udp");
    std::string text;
    std::getline(table, text); // the heading
    std::optional<UdpLine> best;
    while (std::getline(table, text)) {
        const std::optional<UdpLine> l = parseUdpLine(text);
        if (!l || l->localPort != port || ours.count(l->inode)) continue;
        const bool onArrival = arrival && l->local == *arrival;
        if (!onArrival && l->local != INADDR_ANY) continue;
        if (peerKnown && l->local == peerAddress.s_addr) continue; // the peer itself
        // A socket connected elsewhere hears nothing from peer.
        if (l->remote != INADDR_ANY &&
            (!peerKnown || l->remote != peerAddress.s_addr || l->remotePort != port))
            continue;
        // The most specific one takes what arrives: an address before all addresses.
        if (!best || (onArrival && best->local == INADDR_ANY)) best = l;
    }
    if (!best) return std::nullopt;
    return UdpPortHolder{dotted(best->local), port, HolderText(processOf(best->inode), best->uid)};
}

#else

std::string HolderText(long pid, unsigned uid) {
    return (pid > 0 ? "プロセス " + std::to_string(pid) + "、" : std::string()) + "ユーザー " +
           std::to_string(uid);
}

// Windows keeps no such table that this program reads: it cannot tell.
std::optional<UdpPortHolder> FindUdpPortHolder(const std::string&, std::uint16_t) {
    return std::nullopt;
}

#endif

} // namespace pyx
