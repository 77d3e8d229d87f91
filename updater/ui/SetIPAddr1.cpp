#include "SetIPAddr1.h"

#include "ConfErr1.h"
#include "ConfigModel.h"
#include "widgets/SetIPAddr1Dlg.h"

#include <QCheckBox>

namespace pyx::updater {

std::optional<bool> AskRewrite(QWidget* owner, bool rewrite) {
    TConfErrDlg dlg(owner);
    dlg.CBReWrite->setChecked(rewrite);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.CBReWrite->isChecked();
}

void MnBtErrClick(TSetIPAddr1Dlg& dlg, int& rewriteMode,
                  const std::function<std::optional<bool>(QWidget*, bool)>& askRewrite) {
    const auto answer = askRewrite(&dlg, rewriteMode != 0);
    if (!answer) return;
    rewriteMode = *answer ? 1 : 0;
    dlg.setCaption(QString::fromStdString(RewriteCaption(*answer)));
}

bool RunUpdaterTcpIpDialog(QWidget* owner, TcpIpDialogData& data, const AdapterSource& adapters) {
    SetIPAddr1Variant variant = SetIPAddr1Variant::lanUpdater();
    int rewrite = data.RewriteMode;
    variant.onRewriteClick = [&rewrite](TSetIPAddr1Dlg& dlg) {
        MnBtErrClick(dlg, rewrite, AskRewrite);
    };
    TSetIPAddr1Dlg dlg(owner, data.para, std::move(variant), adapters);
    dlg.setIPModeIndex(data.RGIPMode);
    dlg.setIPModeEnabled(data.RGIPModeEnabled);
    dlg.setRSSpeedIndex(data.RGRSSpeed);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // The rewrite setting takes effect when confirmed in TConfErrDlg, even if this dialog is
    // then cancelled.
    data.RewriteMode = rewrite;
    if (ok) data.para = dlg.para();
    return ok;
}

} // namespace pyx::updater
