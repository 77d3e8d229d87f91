#include "RunStages.h"

namespace pyx::updater {

const char* RunStageKey(RunStage stage) {
    switch (stage) {
    case RunStage::Search:
        return "search";
    case RunStage::Setup:
        return "setup";
    case RunStage::IdCheck:
        return "id-check";
    case RunStage::Erase:
        return "erase";
    case RunStage::Write:
        return "write";
    case RunStage::Verify:
        return "verify";
    case RunStage::Restart:
        return "restart";
    case RunStage::Chip:
        return "chip";
    case RunStage::VersionCheck:
        return "version-check";
    }
    return "";
}

} // namespace pyx::updater
