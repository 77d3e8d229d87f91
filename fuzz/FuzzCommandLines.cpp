// Arguments of any kind for both programs' command lines: each value a parse accepts is within
// its range and reads the same when given again.
#include "ChipCommandLine.h"
#include "CommandLine.h"
#include "tcpip/PortNumber.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Options and fragments that make the parsers take their longer paths.
const char* const kWords[] = {
    "--auto",       "--console",   "--verbose",  "--addr", "--port",
    "--log-file",   "boot",        "-BOOT",      " com ",  "-com",
    "ip",           "-IP",         "1",          "65535",  "192.168.0.200",
    "/dev/ttyUSB0", "-2147483648", "2147483648", "0x10",   ""};

void updaterLine(const std::vector<std::string>& tokens) {
    using namespace pyx::updater;
    QStringList args;
    for (const auto& t : tokens) args << QString::fromUtf8(t.data(), qsizetype(t.size()));
    const CommandLine cl = parseCommandLine(args);
    check(cl.rewrite == firstArgumentSelectsRewrite(args));
    if (cl.port) check(*cl.port >= 0 && *cl.port <= pyx::kPortMax);
    if (cl.addr) {
        const auto again = normalisedAddress(*cl.addr);
        check(again && *again == *cl.addr);
    }
    if (cl.error.isEmpty()) {
        // Accepted: the same options given in their accepted form parse to the same values.
        QStringList canonical;
        if (cl.rewrite) canonical << QStringLiteral("boot");
        if (cl.autoRun) canonical << QStringLiteral("--auto");
        if (cl.console) canonical << QStringLiteral("--console");
        if (cl.verbose) canonical << QStringLiteral("--verbose");
        if (cl.addr) canonical << QStringLiteral("--addr") << *cl.addr;
        if (cl.port) canonical << QStringLiteral("--port") << QString::number(*cl.port);
        if (!cl.logFile.isEmpty()) canonical << QStringLiteral("--log-file") << cl.logFile;
        const CommandLine again = parseCommandLine(canonical);
        check(again.error.isEmpty() && again.autoRun == cl.autoRun && again.console == cl.console &&
              again.verbose == cl.verbose && again.addr == cl.addr && again.port == cl.port &&
              again.logFile == cl.logFile && again.rewrite == cl.rewrite);
    }
}

void chipLine(const std::vector<std::string>& tokens) {
    const pyx::chip::ChipCommandLine cl = pyx::chip::ParseChipCommandLine(tokens);
    if (cl.comToken) {
        check(!cl.comToken->empty());
        const std::vector<std::string> devices = {"/dev/ttyS0", "/dev/ttyUSB0"};
        const std::string device = pyx::chip::ComPortDeviceName(*cl.comToken, devices, false);
        check(!device.empty());
        check(pyx::chip::ComPortDeviceName(*cl.comToken, devices, true) == "COM" + *cl.comToken);
    }
    if (cl.ipFound) check(cl.automatic == !cl.TCPServAddr.empty());
    if (!cl.error.empty())
        check(cl.error.find("は有効な整数値ではありません。") != std::string::npos ||
              cl.error.find("はポート番号の範囲（0～65535）外です。") != std::string::npos);
    if (cl.ipFound && cl.error.empty())
        check(pyx::IsPortNumber(cl.TCPPort) && pyx::IsPortNumber(cl.TCPServPort));
    if (cl.ipFound && cl.error.empty()) {
        // The numbers read back as they were taken.
        std::vector<std::string> again = {"ip", std::to_string(cl.fTCPServer),
                                          std::to_string(cl.TCPPort),
                                          std::to_string(cl.TCPServPort), cl.TCPServAddr};
        const auto cl2 = pyx::chip::ParseChipCommandLine(again);
        check(cl2.error.empty() && cl2.fTCPServer == cl.fTCPServer && cl2.TCPPort == cl.TCPPort &&
              cl2.TCPServPort == cl.TCPServPort && cl2.TCPServAddr == cl.TCPServAddr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::string> tokens;
    while (in.remaining_bytes() > 0 && tokens.size() < 12) {
        if (in.ConsumeBool())
            tokens.push_back(in.PickValueInArray(kWords));
        else
            tokens.push_back(in.ConsumeRandomLengthString(40));
    }
    updaterLine(tokens);
    chipLine(tokens);
    return 0;
}
