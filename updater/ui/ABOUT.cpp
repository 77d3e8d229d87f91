#include "ABOUT.h"

#include "Fonts.h"
#include "Placement.h"

#include <QShowEvent>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pyx::updater {

TAboutBox::TAboutBox(QWidget* owner, const QString& productVersion) : QDialog(owner) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(GothicFont());

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    ProductName = new QLabel(QStringLiteral("KV5ファームウェアアップデートツール"), this);
    Version = new QLabel(QStringLiteral("KV5Update   Version ") + productVersion, this);
    auto* OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    top->addLayout(texts, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(OKButton, 0, Qt::AlignHCenter);
}

void TAboutBox::showEvent(QShowEvent* e) {
    if (!e->spontaneous()) CentreOnScreen(this);
    QDialog::showEvent(e);
}

} // namespace pyx::updater
