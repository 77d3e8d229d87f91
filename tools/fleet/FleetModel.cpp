#include "FleetModel.h"

#include "EngineLink.h"
#include "VersionOrder.h"
#include "log/QtMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>
#include <map>

namespace pyx::fleet {

namespace {

// Columns on a terminal: East Asian wide characters take two.
std::size_t displayWidth(const std::string& s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        std::uint32_t cp = c;
        int len = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            len = 2;
        }
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        i += len;
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
        width += wide ? 2 : 1;
    }
    return width;
}

std::string padded(const std::string& s, std::size_t width) {
    const std::size_t w = displayWidth(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

// Rows of cells as columns two blanks apart, the last column unpadded.
std::string columns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) {
            if (widths.size() <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], displayWidth(r[c]));
        }
    std::string out;
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t c = 0; c < r.size(); ++c)
            line += c + 1 < r.size() ? padded(r[c], widths[c]) + "  " : r[c];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string orDash(const std::optional<std::string>& s) {
    return s ? *s : "-";
}
std::string orDash(const std::string& s) {
    return s.empty() ? "-" : s;
}

QJsonValue orNull(const std::optional<std::string>& s) {
    return s ? QJsonValue(QString::fromStdString(*s)) : QJsonValue(QJsonValue::Null);
}
QJsonValue orNull(const std::string& s) {
    return s.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(s));
}

std::string speedText(const std::optional<int>& code) {
    return code ? std::to_string(LinkSpeedBps(*code)) : "-";
}

std::string secondsText(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

} // namespace

const char* stateName(ScanState s) {
    switch (s) {
    case ScanState::Current:
        return "current";
    case ScanState::Outdated:
        return "outdated";
    case ScanState::ChipNotAnswering:
        return "chip-not-answering";
    case ScanState::NoApplication:
        return "no-application";
    case ScanState::Busy:
        return "busy";
    case ScanState::Newer:
        return "newer";
    case ScanState::MacMismatch:
        return "mac-mismatch";
    case ScanState::NoAnswer:
        break;
    }
    return "no-answer";
}

namespace {

bool newerThan(const std::optional<std::string>& have, const std::string& carried) {
    if (!have) return false;
    const auto order = compareVersions(*have, carried);
    return order && *order > 0;
}

bool macMismatch(const DeviceScan& d) {
    return d.expectedMac && (d.expectedMac->empty() || *d.expectedMac != d.xport.mac);
}

} // namespace

ScanState classify(const DeviceScan& d, const Carried& carried) {
    if (!d.xport.answered) return ScanState::NoAnswer;
    if (macMismatch(d)) return ScanState::MacMismatch;
    if (!d.busy.empty()) return ScanState::Busy;
    if (!d.rom) return ScanState::NoApplication;
    // A newer control firmware stays, also when its chip does not answer: the update would
    // write the older one back.
    if (newerThan(d.rom, carried.rom) || newerThan(d.chip, carried.chip)) return ScanState::Newer;
    if (!d.chip) return ScanState::ChipNotAnswering;
    return *d.rom == carried.rom && *d.chip == carried.chip ? ScanState::Current
                                                            : ScanState::Outdated;
}

std::string scanTable(const std::vector<DeviceScan>& devices, const Carried& carried) {
    std::vector<std::vector<std::string>> rows{
        {"address", "state", "mac", "xport", "speed", "rom", "chip"}};
    for (const DeviceScan& d : devices)
        rows.push_back({ipv4Text(d.address), stateName(classify(d, carried)), orDash(d.xport.mac),
                        orDash(d.xport.firmware), speedText(d.xport.speedCode), orDash(d.rom),
                        orDash(d.chip)});
    return columns(rows);
}

QJsonArray scanJson(const std::vector<DeviceScan>& devices, const Carried& carried) {
    QJsonArray out;
    for (const DeviceScan& d : devices) {
        QJsonObject o;
        o.insert("address", QString::fromStdString(ipv4Text(d.address)));
        o.insert("state", stateName(classify(d, carried)));
        o.insert("mac", orNull(d.xport.mac));
        o.insert("xport_firmware", orNull(d.xport.firmware));
        o.insert("rom_version", orNull(d.rom));
        o.insert("chip_version", orNull(d.chip));
        out.append(o);
    }
    return out;
}

Plan planFor(ScanState s, bool force, bool allowDowngrade) {
    switch (s) {
    case ScanState::NoAnswer:
        return Plan::NotFound;
    case ScanState::Busy:
        return Plan::Busy;
    case ScanState::MacMismatch:
        return Plan::Mismatch;
    case ScanState::Newer:
        return allowDowngrade ? Plan::Plain : Plan::SkipNewer;
    case ScanState::Current:
        return force ? Plan::Plain : Plan::Skip;
    case ScanState::NoApplication:
        // Neither at the XPort's speed nor at 115200 bit/s did the application answer: waiting
        // in boot mode after a failed write, the rewrite the updater advises. Whether the boot
        // program is there cannot be asked beforehand: it adjusts its bit rate once per reset and
        // refuses anything after that but the rewrite's own sync byte, so a probe would spend the
        // rewrite's only chance. The rewrite run is the check; its failure advises the restart.
        return Plan::Rewrite;
    default:
        return Plan::Plain;
    }
}

bool runs(Plan p) {
    return p == Plan::Plain || p == Plan::Rewrite;
}

std::string planReason(const DeviceScan& d, const Carried& carried, Plan p) {
    const ScanState s = classify(d, carried);
    switch (s) {
    case ScanState::MacMismatch:
        return d.expectedMac->empty()
                   ? "the inventory lists no MAC for " + ipv4Text(d.address)
                   : "expected MAC " + *d.expectedMac + ", the XPort answered " +
                         orDash(d.xport.mac);
    case ScanState::Busy:
        return d.busy;
    case ScanState::Newer:
        return "newer than the carried " + carried.rom + " " + carried.chip +
               (p == Plan::SkipNewer ? " (--allow-downgrade writes it)" : " (downgrade allowed)");
    case ScanState::Current:
        return p == Plan::Skip ? "current" : "current (--force)";
    case ScanState::NoAnswer:
        return "no answer";
    default:
        return stateName(s);
    }
}

namespace {

const char* planAction(Plan p) {
    switch (p) {
    case Plan::Plain:
        return "normal";
    case Plan::Rewrite:
        return "rewrite";
    case Plan::Skip:
    case Plan::SkipNewer:
    case Plan::NotFound:
        return "skip";
    case Plan::Busy:
    case Plan::Mismatch:
        break;
    }
    return "refuse";
}

} // namespace

std::string planTable(const std::vector<DeviceScan>& devices, const Carried& carried, bool force,
                      bool allowDowngrade) {
    std::vector<std::vector<std::string>> rows{
        {"address", "state", "plan", "mac", "rom", "chip", "why"}};
    for (const DeviceScan& d : devices) {
        const ScanState s = classify(d, carried);
        const Plan p = planFor(s, force, allowDowngrade);
        rows.push_back({ipv4Text(d.address), stateName(s), planAction(p), orDash(d.xport.mac),
                        orDash(d.rom), orDash(d.chip), planReason(d, carried, p)});
    }
    return columns(rows);
}

QJsonArray planJson(const std::vector<DeviceScan>& devices, const Carried& carried, bool force,
                    bool allowDowngrade) {
    QJsonArray out;
    for (const DeviceScan& d : devices) {
        const ScanState s = classify(d, carried);
        const Plan p = planFor(s, force, allowDowngrade);
        QJsonObject o;
        o.insert("address", QString::fromStdString(ipv4Text(d.address)));
        o.insert("state", stateName(s));
        o.insert("action", planAction(p));
        o.insert("reason", QString::fromStdString(planReason(d, carried, p)));
        o.insert("mac", orNull(d.xport.mac));
        o.insert("rom_version", orNull(d.rom));
        o.insert("chip_version", orNull(d.chip));
        out.append(o);
    }
    return out;
}

int planExitCode(const std::vector<DeviceScan>& devices, const Carried& carried, bool force,
                 bool allowDowngrade) {
    int code = 0;
    for (const DeviceScan& d : devices) {
        const Plan p = planFor(classify(d, carried), force, allowDowngrade);
        if (p == Plan::NotFound) return 2;
        if (p == Plan::Busy || p == Plan::Mismatch) code = 1;
    }
    return code;
}

const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Ok:
        return "OK";
    case Verdict::Ng:
        return "NG";
    case Verdict::Skipped:
        return "skipped";
    case Verdict::NotFound:
        return "not-found";
    case Verdict::MacMismatch:
        return "mac-mismatch";
    case Verdict::NotStarted:
        break;
    }
    return "not-started";
}

Verdict runVerdict(bool crashed, int exitCode, bool notFoundLogged) {
    if (crashed) return Verdict::Ng;
    if (exitCode == 0) return Verdict::Ok;
    if (exitCode == 2 && notFoundLogged) return Verdict::NotFound;
    return Verdict::Ng;
}

std::vector<std::string> errorLines(const std::string& stderrText) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < stderrText.size()) {
        auto end = stderrText.find('\n', start);
        if (end == std::string::npos) end = stderrText.size();
        std::string line = stderrText.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || QtMessageExpected(QString::fromStdString(line))) continue;
        out.push_back(line);
    }
    return out;
}

bool recoveryRun(Verdict v, int attempts, bool applicationAnswersAfter) {
    return v == Verdict::Ng && attempts == 1 && applicationAnswersAfter;
}

void RunWatch::line(const std::string& text) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    const QString event = o.value("event").toString();
    if (event == "stage") {
        // The stage names the progress lines show.
        static const std::map<QString, std::string> kNames = {
            {"search", "接続"},    {"setup", "書込設定"},    {"id-check", "ID照合"},
            {"erase", "初期化"},   {"write", "書き込み"},    {"verify", "データ照合"},
            {"restart", "再起動"}, {"chip", "CHIP書き込み"}, {"version-check", "バージョン確認"},
        };
        const QString key = o.value("stage").toString();
        const auto name = kNames.find(key);
        stage_ = name != kNames.end() ? name->second : key.toStdString();
        percent_ = -1;
    } else if (event == "percent") {
        percent_ = o.value("percent").toInt(percent_);
    } else if (event == "verdict") {
        verdict_ = updater::VerdictFromFields(o);
        stage_ = verdict_->verdict;
        percent_ = verdict_->verdict == "OK" ? 100 : -1;
    }
}

std::string updateTable(const std::vector<DeviceUpdate>& devices) {
    std::vector<std::vector<std::string>> rows{{"address", "verdict", "rom before", "chip before",
                                                "rom after", "chip after", "runs", "seconds",
                                                "log"}};
    for (const DeviceUpdate& d : devices)
        rows.push_back({ipv4Text(d.address), verdictName(d.verdict), orDash(d.romBefore),
                        orDash(d.chipBefore), orDash(d.romAfter), orDash(d.chipAfter),
                        std::to_string(d.attempts), secondsText(d.seconds), orDash(d.log)});
    std::string out = columns(rows);
    for (const DeviceUpdate& d : devices) {
        if (!d.reason.empty() && d.reason != "current")
            out += ipv4Text(d.address) + ": " + verdictName(d.verdict) + ": " + d.reason + "\n";
        for (const std::string& a : d.advice) out += ipv4Text(d.address) + ": " + a + "\n";
    }
    return out;
}

QJsonObject updateObject(const DeviceUpdate& d) {
    QJsonObject o;
    o.insert("address", QString::fromStdString(ipv4Text(d.address)));
    o.insert("verdict", verdictName(d.verdict));
    o.insert("reason", orNull(d.reason));
    o.insert("mac", orNull(d.mac));
    o.insert("rom_before", orNull(d.romBefore));
    o.insert("chip_before", orNull(d.chipBefore));
    o.insert("rom_after", orNull(d.romAfter));
    o.insert("chip_after", orNull(d.chipAfter));
    o.insert("attempts", d.attempts);
    o.insert("seconds", double(qRound(d.seconds * 10)) / 10);
    o.insert("log", orNull(d.log));
    QJsonArray advice;
    for (const std::string& a : d.advice) advice.append(QString::fromStdString(a));
    o.insert("advice", advice);
    return o;
}

QJsonArray updateJson(const std::vector<DeviceUpdate>& devices) {
    QJsonArray out;
    for (const DeviceUpdate& d : devices) out.append(updateObject(d));
    return out;
}

int updateExitCode(const std::vector<DeviceUpdate>& devices) {
    int code = 0;
    for (const DeviceUpdate& d : devices) {
        if (d.verdict == Verdict::NotFound) return 2;
        if (d.verdict != Verdict::Ok && d.verdict != Verdict::Skipped) code = 1;
    }
    return code;
}

std::string progressLine(Ipv4 address, const std::string& stage, int percent, double seconds) {
    char tail[48];
    if (percent < 0)
        std::snprintf(tail, sizeof tail, "      %6.1fs", seconds);
    else
        std::snprintf(tail, sizeof tail, "%3d%%  %6.1fs", percent, seconds);
    return padded(ipv4Text(address), 16) + padded(stage, 16) + tail;
}

} // namespace pyx::fleet
