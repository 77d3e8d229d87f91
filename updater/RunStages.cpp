#include "RunStages.h"

#include "Advice.h"

namespace pyx::updater {

namespace {
// The step title of the stages after the data verification: the restart with the read-back of
// the versions, and the version check after the chip stage.
constexpr const char* kVersionCheckTitle = "バージョン確認";
// What the progress dialog shows while the R/W's versions are read.
constexpr const char* kVersionCheckLabel = "バージョン確認中...";

// In the order the stages run.
constexpr StageRow kStages[] = {
    {RunStage::Search, "search", nullptr, nullptr, 0},
    // The title is cleared once the boot link is up and its settings are matched.
    {RunStage::Setup, "setup", "", "書込設定中...", 0},
    {RunStage::IdCheck, "id-check", "ID照合", "ID照合中...", 1},
    {RunStage::Erase, "erase", "初期化", "初期化中...", 2},
    {RunStage::Write, "write", "書き込み", "書き込み中...", 3},
    {RunStage::Verify, "verify", "データ照合", "データ照合中...", 4},
    {RunStage::Restart, "restart", kVersionCheckTitle, kVersionCheckLabel, 0},
    {RunStage::Chip, "chip", "内蔵CHIP用ファームの書き込み", nullptr, kChipUpdaterStage},
    // The title stays as the chip stage left it.
    {RunStage::VersionCheck, "version-check", nullptr, kVersionCheckLabel, 0},
};
} // namespace

const StageRow& StageOf(RunStage stage) {
    for (const StageRow& row : kStages)
        if (row.stage == stage) return row;
    return kStages[0];
}

const char* RunStageKey(RunStage stage) {
    return StageOf(stage).key;
}

int StageFailureNumber(RunStage stage) {
    return StageOf(stage).failure;
}

} // namespace pyx::updater
