#include "SetIPAddr1.h"

#include "FlashWriteMain.h"

#include <QMessageBox>

namespace pyx::chip {

pyx::SetIPAddr1Variant ChipSetIPAddr1Variant(bool& rewriteMode,
                                             std::function<bool(QWidget* parent)> ask) {
    pyx::SetIPAddr1Variant v;
    v.caption = kSetIPAddrCaption;
    v.ipModeCaption = QStringLiteral("TCP/IP動作モード");
    v.ipModeEnabled = false;
    v.groupCaption = QStringLiteral("接続先");
    v.withSpeedChoice = false;
    v.rewriteButtonName = QStringLiteral("RewriteButton");
    v.rewriteButtonText = QStringLiteral("再書き込み設定");
    v.lockOctetsAtOpening = false;
    const std::string savedCaption = kSetIPAddrCaption.toStdString();
    v.onRewriteClick = [&rewriteMode, ask = std::move(ask),
                        savedCaption](pyx::TSetIPAddr1Dlg& dlg) {
        const bool yes = ask(&dlg);
        dlg.setCaption(QString::fromStdString(RewriteButtonAnswer(yes, rewriteMode, savedCaption)));
    };
    return v;
}

bool AskRewriteQuestion(QWidget* parent) {
    return QMessageBox::question(
               parent, QStringLiteral("再書き込み設定確認"),
               QStringLiteral("ファーム書き込み中にエラー等で正常起動しなくなりましたか?"),
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace pyx::chip
