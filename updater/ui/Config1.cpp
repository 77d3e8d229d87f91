#include "Config1.h"

#include "Fonts.h"
#include "Placement.h"

#include <QShowEvent>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace pyx::updater {

namespace {
QDoubleSpinBox* numberEdit(QWidget* parent, int decimals) {
    auto* e = new QDoubleSpinBox(parent);
    e->setDecimals(decimals);
    e->setRange(-std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    return e;
}

QWidget* creamPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0));
    page->setPalette(pal);
    return page;
}
} // namespace

TConfigDlg::TConfigDlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ConfigDlg"));
    setWindowTitle(QStringLiteral("環境設定"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(GothicFont());

    auto* tabs = new QTabWidget(this);

    QWidget* cpuPage = creamPage(tabs);
    auto* form = new QFormLayout(cpuPage);
    CBSelCPU = new QComboBox(cpuPage);
    CBSelCPU->setEditable(true);
    for (const auto& s : CpuList()) CBSelCPU->addItem(QString::fromStdString(s));
    CBRomSize = new QComboBox(cpuPage);
    CBRomSize->setEditable(true);
    for (const auto& s : RomSizeList()) CBRomSize->addItem(QString::fromStdString(s));
    EdFreq = numberEdit(cpuPage, 2);
    auto* freqRow = new QHBoxLayout;
    freqRow->addWidget(EdFreq);
    freqRow->addWidget(new QLabel(QStringLiteral("MHz"), cpuPage));
    EdTeibai1 = numberEdit(cpuPage, 0);
    EdTeibai2 = numberEdit(cpuPage, 0);
    EdSpeed = numberEdit(cpuPage, 0);
    EdResTime = numberEdit(cpuPage, 0);
    form->addRow(QStringLiteral("マイコン"), CBSelCPU);
    form->addRow(QStringLiteral("ROMサイズ"), CBRomSize);
    form->addRow(QStringLiteral("入力周波数"), freqRow);
    form->addRow(QStringLiteral("逓倍比１"), EdTeibai1);
    form->addRow(QStringLiteral("逓倍比２"), EdTeibai2);
    form->addRow(QStringLiteral("通信スピード"), EdSpeed);
    form->addRow(QStringLiteral("リセット後の待ち時間"), EdResTime);
    tabs->addTab(cpuPage, QStringLiteral("マイコン設定"));

    QWidget* progPage = creamPage(tabs);
    auto* progLay = new QVBoxLayout(progPage);
    auto* speedBox = new QGroupBox(QStringLiteral("R/Wスピード"), progPage);
    auto* speedLay = new QGridLayout(speedBox);
    RGProgSpeed = new QButtonGroup(this);
    const char* speeds[] = {"9600bps", "19.2kbps", "38.4kbps", "56.7kbps", "115.2kbps"};
    for (int i = 0; i < 5; ++i) {
        auto* rb = new QRadioButton(QString::fromUtf8(speeds[i]), speedBox);
        RGProgSpeed->addButton(rb, i);
        speedLay->addWidget(rb, 0, i);
    }
    auto* debugBox = new QGroupBox(QStringLiteral("デバッグ表示"), progPage);
    auto* debugLay = new QVBoxLayout(debugBox);
    CBDispDebugInfo = new QCheckBox(QStringLiteral("デバッグ用表示"), debugBox);
    CBDispTxInfo = new QCheckBox(QStringLiteral("送信ログの表示"), debugBox);
    CBDispRecInfo = new QCheckBox(QStringLiteral("受信ログの表示"), debugBox);
    debugLay->addWidget(CBDispDebugInfo);
    debugLay->addWidget(CBDispTxInfo);
    debugLay->addWidget(CBDispRecInfo);
    progLay->addWidget(speedBox);
    progLay->addWidget(debugBox);
    progLay->addStretch();
    tabs->addTab(progPage, QStringLiteral("プログラム設定"));

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(tabs);
    lay->addWidget(buttons);
}

void TConfigDlg::setValues(const ConfigValues& v) {
    if (auto* b = RGProgSpeed->button(v.RGProgSpeed)) b->setChecked(true);
    CBDispDebugInfo->setChecked(v.CBDispDebugInfo);
    CBDispTxInfo->setChecked(v.CBDispTxInfo);
    CBDispRecInfo->setChecked(v.CBDispRecInfo);
    EdFreq->setValue(v.EdFreq);
    EdTeibai1->setValue(v.EdTeibai1);
    EdTeibai2->setValue(v.EdTeibai2);
    EdSpeed->setValue(v.EdSpeed);
    EdResTime->setValue(v.EdResTime);
    CBSelCPU->setCurrentIndex(v.CBSelCPU);
    CBRomSize->setCurrentIndex(v.CBRomSize);
}

ConfigValues TConfigDlg::values() const {
    ConfigValues v;
    v.RGProgSpeed = RGProgSpeed->checkedId();
    v.CBDispDebugInfo = CBDispDebugInfo->isChecked();
    v.CBDispTxInfo = CBDispTxInfo->isChecked();
    v.CBDispRecInfo = CBDispRecInfo->isChecked();
    v.EdFreq = EdFreq->value();
    v.EdTeibai1 = EdTeibai1->value();
    v.EdTeibai2 = EdTeibai2->value();
    v.EdSpeed = EdSpeed->value();
    v.EdResTime = EdResTime->value();
    // The typed text decides, as in an editable list: text that matches no item gives -1.
    v.CBSelCPU = CBSelCPU->findText(CBSelCPU->currentText(), Qt::MatchExactly);
    v.CBRomSize = RomSizeIndex(CBRomSize->currentText().toStdString());
    return v;
}

void TConfigDlg::showEvent(QShowEvent* e) {
    if (!e->spontaneous()) CentreOnScreen(this);
    QDialog::showEvent(e);
}

} // namespace pyx::updater
