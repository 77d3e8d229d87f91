#include "widgets/SetIPAddr1Dlg.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pyx {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// An octet edit: a number edit that also takes a dotted address typed or pasted into it and
// hands it to the dialog, which spreads it over the four edits.
class OctetEdit : public QSpinBox {
public:
    OctetEdit(QWidget* parent, std::function<void(const QString&)> dotted)
        : QSpinBox(parent), dotted_(std::move(dotted)) {}

    QValidator::State validate(QString& input, int& pos) const override {
        if (!input.contains(QLatin1Char('.'))) return QSpinBox::validate(input, pos);
        // The dialog takes it (later, outside this check) or refuses it; the box's own text
        // stays as it was either way.
        dotted_(input);
        return QValidator::Invalid;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // A pasted address replaces the box's text, not adds to it.
        if (e->matches(QKeySequence::Paste) &&
            QGuiApplication::clipboard()->text().contains(QLatin1Char('.')))
            lineEdit()->selectAll();
        QSpinBox::keyPressEvent(e);
    }

private:
    std::function<void(const QString&)> dotted_;
};

QSpinBox* numberEdit(QWidget* parent, const char* name, int max, QSpinBox* e = nullptr) {
    if (!e) e = new QSpinBox(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setRange(0, max);
    e->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    e->setAlignment(Qt::AlignRight);
    return e;
}

} // namespace

QFont DialogFont(int pixelSize) {
    QFont f;
    QStringList families{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")};
    // The Japanese interface faces of a Windows that lacks MS PGothic.
    for (const char* windows : {"Yu Gothic UI", "Meiryo UI", "MS UI Gothic"})
        families << QString::fromLatin1(windows);
    // The nearest Japanese Gothic faces a desktop without the Windows fonts tends to have.
    for (const char* alt : {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "VL PGothic",
                            "TakaoPGothic", "Droid Sans Fallback"})
        families << QString::fromLatin1(alt);
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    return f;
}

SetIPAddr1Variant SetIPAddr1Variant::lanUpdater() {
    SetIPAddr1Variant v;
    v.caption = QStringLiteral("TCP/IPの設定");
    v.heading = QStringLiteral("RWの設定");
    v.ipModeCaption = QStringLiteral("動作モード");
    v.ipModeEnabled = true;
    v.infoLines = {QStringLiteral("Default1:  10.16.77.170(10777)"),
                   QStringLiteral("Default2:  192.168.0.1(9004)")};
    v.withSpeedChoice = true;
    v.rewriteButtonName = QStringLiteral("MnBtErr");
    v.rewriteButtonText = QStringLiteral("再書込み設定...");
    v.lockOctetsAtOpening = true;
    return v;
}

TSetIPAddr1Dlg::TSetIPAddr1Dlg(QWidget* owner, const tagTCPIPPara& para, SetIPAddr1Variant variant,
                               const AdapterSource& adapters)
    : QDialog(owner), variant_(std::move(variant)) {
    setObjectName(QStringLiteral("SetIPAddr1Dlg"));
    setWindowTitle(variant_.caption);
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    model_ = std::make_unique<SetIPAddrModel>(
        para, adapters.adapters(), SetIPAddrModel::Options{variant_.lockOctetsAtOpening});

    auto* root = new QVBoxLayout(this);

    if (!variant_.heading.isEmpty()) root->addWidget(new QLabel(variant_.heading, this));

    // RGIPMode
    ipModeBox_ = new QGroupBox(variant_.ipModeCaption, this);
    ipModeBox_->setObjectName(QStringLiteral("RGIPMode"));
    ipMode_ = new QButtonGroup(this);
    {
        auto* l = new QHBoxLayout(ipModeBox_);
        int id = 0;
        for (const QString& t : {QStringLiteral("サーバー"), QStringLiteral("クライアント")}) {
            auto* rb = new QRadioButton(t, ipModeBox_);
            ipMode_->addButton(rb, id++);
            l->addWidget(rb);
        }
    }
    ipModeBox_->setEnabled(variant_.ipModeEnabled);
    connect(ipMode_, &QButtonGroup::idClicked, this, [this](int) { RGIPModeClick(); });
    root->addWidget(ipModeBox_);

    // Address and ports
    auto* box = new QGroupBox(variant_.groupCaption, this);
    {
        auto* g = new QGridLayout(box);
        g->addWidget(new QLabel(QStringLiteral("IPアドレス"), box), 0, 0);
        auto* ipRow = new QHBoxLayout;
        const char* names[4] = {"Ed_CIP1", "Ed_CIP2", "Ed_CIP3", "Ed_CIP4"};
        for (int n = 0; n < 4; ++n) {
            auto* edit = new OctetEdit(box, [this, n](const QString& text) {
                // Taken after the edit has finished its own check of the keystroke.
                QMetaObject::invokeMethod(
                    this, [this, n, text] { enterOctetText(n, text); }, Qt::QueuedConnection);
            });
            octetEdits_[n] = numberEdit(box, names[n], SetIPAddrModel::kOctetMax, edit);
            ipRow->addWidget(octetEdits_[n]);
            if (n < 3) ipRow->addWidget(new QLabel(QStringLiteral(":"), box));
            connect(octetEdits_[n], &QSpinBox::valueChanged, this, [this, n](int v) {
                if (!refreshing_) model_->setOctet(n, v);
            });
        }
        g->addLayout(ipRow, 0, 1);
        cPort_ = numberEdit(box, "Ed_CPortNum", SetIPAddrModel::kPortMax);
        sPort_ = numberEdit(box, "Ed_SPortNum", SetIPAddrModel::kPortMax);
        connect(cPort_, &QSpinBox::valueChanged, this, [this](int v) {
            if (!refreshing_) model_->setCPort(v);
        });
        connect(sPort_, &QSpinBox::valueChanged, this, [this](int v) {
            if (!refreshing_) model_->setSPort(v);
        });
        g->addWidget(new QLabel(QStringLiteral("ポート番号"), box), 1, 0);
        g->addWidget(cPort_, 1, 1, Qt::AlignLeft);
        g->addWidget(new QLabel(QStringLiteral("ポート番号"), box), 2, 0);
        g->addWidget(sPort_, 2, 1, Qt::AlignLeft);
        int row = 3;
        for (const QString& line : variant_.infoLines) {
            auto* info = new QLabel(line, box);
            info->setFont(DialogFont(16));
            g->addWidget(info, row++, 0, 1, 2);
        }
    }
    root->addWidget(box);

    // RGRSSpeed: kept for the callers that set it; never shown.
    if (variant_.withSpeedChoice) {
        auto* speedBox = new QGroupBox(QStringLiteral("RWの通信スピード"), this);
        speedBox->setObjectName(QStringLiteral("RGRSSpeed"));
        rsSpeed_ = new QButtonGroup(this);
        auto* l = new QHBoxLayout(speedBox);
        int id = 0;
        for (const char* t : {"9600bps", "19.2kbps", "38.4kbps", "115.2kbps"}) {
            auto* rb = new QRadioButton(QString::fromLatin1(t), speedBox);
            rsSpeed_->addButton(rb, id++);
            l->addWidget(rb);
        }
        speedBox->setVisible(false);
        connect(rsSpeed_, &QButtonGroup::idClicked, this, [this](int) { RGIPModeClick(); });
    }

    // Side doors
    {
        auto* row = new QHBoxLayout;
        auto* net = new QPushButton(QStringLiteral("ネットワーク接続..."), this);
        net->setObjectName(QStringLiteral("BtNetwork"));
        net->setAutoDefault(false);
        connect(net, &QPushButton::clicked, this, [this] { BtNetworkClick(); });
        row->addWidget(net);
        rewriteBtn_ = new QPushButton(variant_.rewriteButtonText, this);
        rewriteBtn_->setObjectName(variant_.rewriteButtonName);
        rewriteBtn_->setAutoDefault(false);
        connect(rewriteBtn_, &QPushButton::clicked, this, [this] {
            if (variant_.onRewriteClick) variant_.onRewriteClick(*this);
        });
        row->addWidget(rewriteBtn_);
        row->addStretch();
        root->addLayout(row);
    }

    // The PC's own addresses
    root->addWidget(new QLabel(QStringLiteral("ＰＣのTCP/IPの設定"), this));
    grid_ = new QTableWidget(model_->rowCount() - 1, 2, this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    grid_->setHorizontalHeaderLabels({q(model_->cellText(0, 0)), q(model_->cellText(1, 0))});
    grid_->verticalHeader()->setVisible(false);
    grid_->verticalHeader()->setDefaultSectionSize(24);
    grid_->horizontalHeader()->setFixedHeight(24);
    grid_->setColumnWidth(0, 225);
    grid_->setColumnWidth(1, 175);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int visibleRows = SetIPAddrModel::kMinDataRows;
    grid_->setFixedSize(225 + 175 + 2 * grid_->frameWidth(),
                        24 * (visibleRows + 1) + 2 * grid_->frameWidth());
    for (int r = 1; r < model_->rowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            grid_->setItem(r - 1, c, new QTableWidgetItem(q(model_->cellText(c, r))));
    connect(grid_, &QTableWidget::cellClicked, this,
            [this](int row, int) { StringGrid1Click(row + 1); });
    root->addWidget(grid_);

    // OK / Cancel
    {
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* ok = new QPushButton(QStringLiteral("接続"), this);
        ok->setObjectName(QStringLiteral("OKBtn"));
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, [this] {
            OKBtnClick();
            accept();
        });
        auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
        cancel->setObjectName(QStringLiteral("CancelBtn"));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(ok);
        row->addWidget(cancel);
        root->addLayout(row);
    }
    root->setSizeConstraint(QLayout::SetFixedSize);

    refreshFromModel();
}

TSetIPAddr1Dlg::~TSetIPAddr1Dlg() = default;

void TSetIPAddr1Dlg::refreshFromModel() {
    refreshing_ = true;
    for (int n = 0; n < 4; ++n) {
        octetEdits_[n]->setValue(model_->octet(n));
        octetEdits_[n]->setEnabled(model_->octetEnabled(n));
    }
    cPort_->setValue(model_->cPort());
    sPort_->setValue(model_->sPort());
    cPort_->setEnabled(model_->cPortEnabled());
    sPort_->setEnabled(model_->sPortEnabled());
    if (auto* b = ipMode_->button(model_->ipMode())) {
        b->setChecked(true);
    } else {
        ipMode_->setExclusive(false);
        for (auto* other : ipMode_->buttons()) other->setChecked(false);
        ipMode_->setExclusive(true);
    }
    refreshing_ = false;
    paintGrid();
}

void TSetIPAddr1Dlg::paintGrid() {
    const QColor aqua(0, 255, 255);
    for (int r = 1; r < model_->rowCount(); ++r) {
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* it = grid_->item(r - 1, c);
            if (!it) continue;
            // Black on the aqua of the selected row; other rows in the grid's own colours, so
            // that a dark style keeps them readable.
            const bool selected = r == model_->SelectedRow();
            it->setBackground(selected ? QBrush(aqua) : QBrush());
            it->setForeground(selected ? QBrush(Qt::black) : QBrush());
        }
    }
}

void TSetIPAddr1Dlg::setIPModeIndex(int index) {
    model_->setIPMode(index);
    refreshFromModel();
}

void TSetIPAddr1Dlg::setIPModeEnabled(bool enabled) {
    ipModeBox_->setEnabled(enabled);
}

void TSetIPAddr1Dlg::setRSSpeedIndex(int index) {
    if (!rsSpeed_) return;
    if (auto* b = rsSpeed_->button(index)) b->setChecked(true);
}

int TSetIPAddr1Dlg::rsSpeedIndex() const {
    return rsSpeed_ ? rsSpeed_->checkedId() : -1;
}

void TSetIPAddr1Dlg::StringGrid1Click(int row) {
    model_->StringGrid1Click(row);
    refreshFromModel();
}

void TSetIPAddr1Dlg::RGIPModeClick() {
    model_->setIPMode(ipMode_->checkedId());
    refreshFromModel();
}

void TSetIPAddr1Dlg::OKBtnClick() {
    model_->OKBtnClick();
}

void TSetIPAddr1Dlg::BtNetworkClick() {
    if (networkLauncher_()) return;
    QMessageBox::information(this, windowTitle(), QString::fromUtf8(kNoNetworkToolText));
}

void TSetIPAddr1Dlg::enterOctetText(int box, const QString& text) {
    const OctetEntry e = model_->enterOctetText(box, text.toStdString());
    if (e.kind != OctetEntry::Kind::Taken) return;
    refreshFromModel();
    QSpinBox* next = octetEdits_[e.focus];
    if (e.focus != box && next->isEnabled()) {
        next->setFocus(Qt::TabFocusReason);
        next->selectAll();
    }
}

// The dialog opens centred on the screen, whoever owns it.
void TSetIPAddr1Dlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (QScreen* s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

void TSetIPAddr1Dlg::done(int r) {
    model_->FormCloseQuery();
    QDialog::done(r);
}

} // namespace pyx
