#include "ConfirmDlg.h"

#include "Fonts.h"
#include "Placement.h"
#include "TextFit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pyx::updater {

namespace {
constexpr int kSmallestPoints = 6;
}

TConfirm1Dlg::TConfirm1Dlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Confirm1Dlg"));
    setWindowTitle(QStringLiteral("マイコンへの書き込み"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(313, 190);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(GothicFont());
    // Label1 takes the room the others leave; its font follows the room, never the reverse.
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setLabel1Colour(Qt::blue);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label2->setFont(GothicFont(16));
    Label2->setStyleSheet(QStringLiteral("color: #800000;"));

    PBPercent = new QProgressBar(this);
    PBPercent->setObjectName(QStringLiteral("PBPercent"));
    PBPercent->setRange(0, 100);
    PBPercent->setValue(0);
    PBPercent->setTextVisible(true);
    PBPercent->setFixedHeight(18);

    OKBtn = new QPushButton(QStringLiteral("確認"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->addWidget(Label1, 1);
    lay->addWidget(Label2);
    lay->addWidget(PBPercent);
    lay->addWidget(OKBtn, 0, Qt::AlignHCenter);
    setLabel1Points(18);
}

bool TConfirm1Dlg::TextFits(const QLabel& label) {
    if (label.text().isEmpty()) return true;
    const QRect room = label.contentsRect();
    const int flags = int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    const QRect need = QFontMetrics(label.font()).boundingRect(room, flags, label.text());
    return need.width() <= room.width() && need.height() <= room.height();
}

void TConfirm1Dlg::setLabel1Text(const QString& text) {
    Label1->setText(text);
    fitLabel1();
}

void TConfirm1Dlg::setLabel2Text(const QString& text) {
    Label2->setText(text);
    if (layout()) layout()->activate(); // a second line takes room from Label1
    fitLabel1();
}

void TConfirm1Dlg::setLabel1Points(int points) {
    points_ = points;
    fitLabel1();
}

void TConfirm1Dlg::fitLabel1() {
    if (layout()) layout()->activate();
    QFont f = Label1->font();
    f.setPointSize(FittingSize(points_, kSmallestPoints, [&](int size) {
        f.setPointSize(size);
        Label1->setFont(f);
        return TextFits(*Label1);
    }));
    Label1->setFont(f);
}

void TConfirm1Dlg::setLabel1Colour(const QColor& colour) {
    Label1->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

void TConfirm1Dlg::reject() {
    if (mayClose_ && !mayClose_()) return; // the run goes on, and so does its dialog
    QDialog::reject();
}

void TConfirm1Dlg::showEvent(QShowEvent* e) {
    if (!e->spontaneous()) CentreOnScreen(this);
    QDialog::showEvent(e);
    fitLabel1();
}

void TConfirm1Dlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    fitLabel1();
}

} // namespace pyx::updater
