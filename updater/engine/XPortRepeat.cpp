#include "XPortRepeat.h"

namespace pyx {

std::string XPortRepeatText(int attempt, int tries) {
    return "XPortの応答がないため、もう一度送ります（" + std::to_string(attempt) + "/" +
           std::to_string(tries) + "）";
}

bool AskXPort(TXPortUDP& udp, UpdaterLog& log, const std::string& host, const XPortRequest& request,
              int tries) {
    for (int attempt = 1;; ++attempt) {
        udp.SendFunctionData(host, request.code, request.n, request.data);
        if (udp.WaitDatagram(request.replyMin, host, request.replyCode)) return true;
        if (attempt >= tries) return false;
        log.forced(XPortRepeatText(attempt + 1, tries));
    }
}

} // namespace pyx
