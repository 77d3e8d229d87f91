#include "Guage1.h"

#include "ConfirmDlg.h"
#include "Fonts.h"
#include "Placement.h"
#include "TextFit.h"

#include <QShowEvent>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pyx::updater {

TGuage1Dlg::TGuage1Dlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Guage1Dlg"));
    setWindowTitle(QStringLiteral("変換実行中"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setFixedSize(333, 125);
    setFont(GothicFont());

    Label1 = new QLabel(this);
    Label1->setAlignment(Qt::AlignCenter);
    STAttempt = new QLabel(this);
    STAttempt->setObjectName(QStringLiteral("STAttempt"));
    STAttempt->setAlignment(Qt::AlignCenter);
    STAttempt->hide();
    countdown_ = new QTimer(this);
    countdown_->setInterval(1000);
    connect(countdown_, &QTimer::timeout, this, &TGuage1Dlg::showAttemptText);
    Panel2 = new QFrame(this);
    ProgressBar1 = new QProgressBar(Panel2);
    auto* panelLay = new QVBoxLayout(Panel2);
    panelLay->addWidget(ProgressBar1);
    Button1 = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(Button1, &QPushButton::clicked, this, [this] { continue_ = false; });

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(Label1, 1);
    lay->addWidget(STAttempt);
    lay->addWidget(Panel2);
    lay->addWidget(Button1, 0, Qt::AlignHCenter);
}

void TGuage1Dlg::showEvent(QShowEvent* e) {
    continue_ = true;
    if (!e->spontaneous()) CentreOnScreen(this);
    QDialog::showEvent(e);
}

void TGuage1Dlg::showAttempt(int attempt, int attempts, std::uint32_t msAtMost) {
    attempt_ = attempt;
    attempts_ = attempts;
    attemptMs_ = msAtMost;
    attemptStarted_.start();
    showAttemptText();
    STAttempt->show();
    countdown_->start();
}

void TGuage1Dlg::showAttemptText() {
    const qint64 left = std::max<qint64>(0, qint64(attemptMs_) - attemptStarted_.elapsed());
    STAttempt->setText(QStringLiteral("R/Wを探しています　%1回中%2回目　残り最大 %3 秒")
                           .arg(attempts_)
                           .arg(attempt_)
                           .arg((left + 999) / 1000));
    // The dialog keeps its size: a font wider than the one it was laid out for (another
    // system's Gothic) gets the line in a smaller size rather than cut.
    if (layout()) layout()->activate();
    QFont f = font();
    const int wanted = f.pointSize();
    if (wanted <= 0) return; // a font given in pixels is left as it is
    f.setPointSize(FittingSize(wanted, std::min(wanted, 7), [&](int size) {
        f.setPointSize(size);
        STAttempt->setFont(f);
        return TConfirm1Dlg::TextFits(*STAttempt);
    }));
    STAttempt->setFont(f);
}

WaitDialogAdapter::WaitDialogAdapter(QWidget* owner) : dlg_(new TGuage1Dlg(owner)) {}

WaitDialogAdapter::~WaitDialogAdapter() {
    dlg_->hide();
    delete dlg_;
}

void WaitDialogAdapter::prepare(const std::string& caption, const std::string& label) {
    dlg_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dlg_->Button1->hide();
    dlg_->Panel2->hide();
    dlg_->ProgressBar1->hide();
    dlg_->setWindowTitle(QString::fromStdString(caption));
    dlg_->Label1->setText(QString::fromStdString(label));
}

void WaitDialogAdapter::show() {
    dlg_->show();
    dlg_->raise();
    dlg_->activateWindow();
}

void WaitDialogAdapter::hide() {
    dlg_->hide();
}

void WaitDialogAdapter::searchAttempt(int attempt, int attempts, std::uint32_t msAtMost) {
    dlg_->showAttempt(attempt, attempts, msAtMost);
}

} // namespace pyx::updater
