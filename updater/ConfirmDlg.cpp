#include "ConfirmDlg.h"

#include "Fonts.h"
#include "Placement.h"

#include <QShowEvent>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pyx::updater {

TConfirm1Dlg::TConfirm1Dlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("Confirm1Dlg"));
    setWindowTitle(QStringLiteral("マイコンへの書き込み"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(313, 190);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(GothicFont());
    setLabel1Points(18);
    setLabel1Colour(Qt::blue);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    QFont f2 = GothicFont(16);
    Label2->setFont(f2);
    Label2->setStyleSheet(QStringLiteral("color: #800000;"));

    OKBtn = new QPushButton(QStringLiteral("確認"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(Label1, 1);
    lay->addWidget(Label2);
    lay->addWidget(OKBtn, 0, Qt::AlignHCenter);
}

void TConfirm1Dlg::setLabel1Points(int points) {
    QFont f = Label1->font();
    f.setPointSize(points);
    Label1->setFont(f);
}

void TConfirm1Dlg::setLabel1Colour(const QColor& colour) {
    Label1->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

void TConfirm1Dlg::showEvent(QShowEvent* e) {
    if (!e->spontaneous()) CentreOnScreen(this);
    QDialog::showEvent(e);
}

} // namespace pyx::updater
