// The chip updater's variant of the shared TCP/IP dialog: full-width caption, its own mode and
// group captions, all octet edits open at opening, and a rewrite button that asks a yes/no
// question and switches the chip updater's rewrite mode.
#pragma once

#include "widgets/SetIPAddr1Dlg.h"

namespace pyx::chip {

// The caption at construction, to which a Yes answer appends "(再書き込みモード)".
inline const QString kSetIPAddrCaption = QStringLiteral("ＴＣＰ／ＩＰの設定");

// rewriteMode must outlive the dialog. ask puts the yes/no question and returns the answer.
pyx::SetIPAddr1Variant ChipSetIPAddr1Variant(bool& rewriteMode,
                                             std::function<bool(QWidget* parent)> ask);
// The question box: "ファーム書き込み中にエラー等で正常起動しなくなりましたか?" under
// "再書き込み設定確認", Yes and No.
bool AskRewriteQuestion(QWidget* parent);

} // namespace pyx::chip
