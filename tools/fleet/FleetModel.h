// What pyx-fleet decides and reports, without any I/O: the state of a scanned address, what an
// update does with it, what an updater run's output lines say, the tables and the JSON.
#pragma once

#include "AddressList.h"
#include "AutoRun.h"
#include "XPortSweep.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>
#include <string>
#include <vector>

namespace pyx::fleet {

// The versions the updater carries.
struct Carried {
    std::string rom;
    std::string chip;
};

// Busy: another program of this machine is working on the R/W; it is not asked, since a second
// connection to its XPort would cut the other program's link. Newer: its ROM or chip version is
// newer than the one the updater carries (an update would write it back to the older one).
// MacMismatch: the XPort answered with another MAC than the inventory lists for its address (or
// the inventory does not list the address): not the R/W the site expects there.
enum class ScanState {
    Current,
    Outdated,
    ChipNotAnswering,
    NoApplication,
    NoAnswer,
    Busy,
    Newer,
    MacMismatch
};
const char* stateName(ScanState s);

struct DeviceScan {
    Ipv4 address = 0;
    XPortAnswer xport;
    std::optional<std::string> rom;  // the R/W application answered its ROM version
    std::optional<std::string> chip; // ... and the chip reported its version
    std::string busy;                // not empty: why the R/W was not asked (Busy)
    // With an inventory: the MAC it lists for the address, empty when it lists none.
    std::optional<std::string> expectedMac;
};

ScanState classify(const DeviceScan& d, const Carried& carried);

std::string scanTable(const std::vector<DeviceScan>& devices, const Carried& carried);
QJsonArray scanJson(const std::vector<DeviceScan>& devices, const Carried& carried);

// What an update does with an address, from its scan. SkipNewer: left alone, an update would
// bring it back to older firmware; Mismatch: never written, another device than the inventory's.
enum class Plan { NotFound, Skip, Plain, Rewrite, Busy, SkipNewer, Mismatch };
Plan planFor(ScanState s, bool force, bool allowDowngrade = false);
bool runs(Plan p); // a run of the updater is started for it

// Why the plan is what it is, in words for the table and the JSON.
std::string planReason(const DeviceScan& d, const Carried& carried, Plan p);

// The plan of an update without any write (update --dry-run): for each R/W its state and what
// would happen ("skip", "normal", "rewrite" or "refuse") and why.
std::string planTable(const std::vector<DeviceScan>& devices, const Carried& carried, bool force,
                      bool allowDowngrade);
QJsonArray planJson(const std::vector<DeviceScan>& devices, const Carried& carried, bool force,
                    bool allowDowngrade);
// The exit code the update itself would end with when every run ended OK: 2 when an address
// does not answer, 1 when an R/W would be refused, else 0.
int planExitCode(const std::vector<DeviceScan>& devices, const Carried& carried, bool force,
                 bool allowDowngrade);

enum class Verdict { Ok, Ng, Skipped, NotFound, NotStarted, MacMismatch };
const char* verdictName(Verdict v);

// The verdict of one updater run by its exit code: 0 OK, 1 NG, 2 not found when the run said
// so, else refused (its arguments, or another run on this machine holds the R/W), which counts
// as NG like a crash or any other code.
Verdict runVerdict(bool crashed, int exitCode, bool notFoundLogged);

// The lines of a run's standard error worth showing a person: the platform's own notices left
// out.
std::vector<std::string> errorLines(const std::string& stderrText);

// Whether a run that ended NG gets one more run without a person: only when it was the first
// run and the R/W's application answers afterwards (so no power cycle is needed to reach it).
bool recoveryRun(Verdict v, int attempts, bool applicationAnswersAfter);

// Follows an updater run through its JSON progress lines (PYXFWUpdateLAN --auto
// --progress=json): the stage now running and its percent, and from the verdict line whether the
// R/W was not found and the advice of a failed run. Lines that are no such object are ignored.
class RunWatch {
public:
    void line(const std::string& text);
    // The running stage's name as the progress lines show it, then the verdict.
    const std::string& stage() const { return stage_; }
    // The running stage's percent; -1 while it has reported none.
    int percent() const { return percent_; }
    const std::vector<std::string>& advice() const {
        static const std::vector<std::string> none;
        return verdict_ ? verdict_->adviceLines : none;
    }
    bool notFound() const { return verdict() == "not-found"; }
    // "OK", "NG", "not-found", "refused"; empty until the run has given its verdict.
    const std::string& verdict() const {
        static const std::string none;
        return verdict_ ? verdict_->verdict : none;
    }
    // The run's verdict event, once it came.
    const std::optional<updater::RunVerdict>& verdictEvent() const { return verdict_; }

private:
    std::string stage_ = "接続";
    int percent_ = -1;
    std::optional<updater::RunVerdict> verdict_;
};

struct DeviceUpdate {
    Ipv4 address = 0;
    std::string mac; // what its XPort answered in the scan
    Verdict verdict = Verdict::NotStarted;
    std::optional<std::string> romBefore, chipBefore, romAfter, chipAfter;
    int attempts = 0;
    double seconds = 0;
    std::string log; // the last run's log file
    std::vector<std::string> advice;
    std::string reason; // why it was skipped, refused or not started
};

std::string updateTable(const std::vector<DeviceUpdate>& devices);
// One device's row of the update's JSON.
QJsonObject updateObject(const DeviceUpdate& d);
QJsonArray updateJson(const std::vector<DeviceUpdate>& devices);
// 0 when every device ended OK or skipped, 2 when any address was not found, else 1 (an update
// stopped by its brake ends with kStoppedByBrake instead).
int updateExitCode(const std::vector<DeviceUpdate>& devices);
inline constexpr int kStoppedByBrake = 4;

// One progress line: address, stage, percent (blank when negative), elapsed seconds.
std::string progressLine(Ipv4 address, const std::string& stage, int percent, double seconds);

} // namespace pyx::fleet
