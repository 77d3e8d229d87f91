#include "ConfErr1.h"

#include "Fonts.h"
#include "Placement.h"

#include <QShowEvent>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pyx::updater {

TConfErrDlg::TConfErrDlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ConfErrDlg"));
    setWindowTitle(QStringLiteral("書き込みエラー時の設定"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(GothicFont());

    CBReWrite = new QCheckBox(QStringLiteral("再書き込みを行う"), this);
    CBReWrite->setStyleSheet(QStringLiteral("color: blue;"));

    auto* memo = new QPlainTextEdit(this);
    memo->setReadOnly(true);
    memo->setFont(GothicFont(12));
    memo->setStyleSheet(QStringLiteral("background: palette(button);"));
    memo->setPlainText(QStringLiteral("制御マイコンへの書き込みに失敗した場合\n"
                                      "　・上のチェックボックスにチェックをいれる\n"
                                      "　・R/Wの電源を入れ直す\n"
                                      "　・再度書き込みを行う\n"
                                      "\n"
                                      "内蔵CHIPへの書き込みまたは\n"
                                      "制御マイコンでのデータ照合に失敗した場合\n"
                                      "　・上のチェックボックスにチェックをいれない\n"
                                      "　・R/Wの電源を入れ直す\n"
                                      "　・再度書き込みを行う"));
    memo->setMinimumSize(330, 190);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("設定"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(CBReWrite);
    lay->addWidget(memo);
    lay->addWidget(buttons);
}

void TConfErrDlg::showEvent(QShowEvent* e) {
    if (!e->spontaneous()) CentreOnScreen(this);
    QDialog::showEvent(e);
}

} // namespace pyx::updater
