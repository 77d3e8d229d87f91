#include "ChipWindow.h"

#include "SetIPAddr1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>

namespace pyx::chip {

void MemoWidget::clear() {
    edit_->clear();
    lines_ = 0;
}

void MemoWidget::appendLine(const std::string& line) {
    std::string shown = line;
    while (!shown.empty() && shown.back() == '\r') shown.pop_back();
    edit_->appendPlainText(QString::fromStdString(shown));
    ++lines_;
    edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
    if (echo_) {
        std::fprintf(stdout, "%s\n", shown.c_str());
        std::fflush(stdout);
    }
}

TSDIAppForm::TSDIAppForm() {
    setObjectName(QStringLiteral("SDIAppForm"));
    setFont(pyx::DialogFont());
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto* root = new QVBoxLayout(this);

    // Four status labels in one place; which of them shows is the write's business.
    auto* top = new QGridLayout;
    const char* names[4] = {"InformationLabel", "FlashLabel", "FinishLabel", "ErrorLabel"};
    const QString texts[4] = {
        QStringLiteral("実行ボタンを押すとファームの書き換えが始まります"),
        QStringLiteral("ファームの書き換え中"),
        QStringLiteral("ファームの書き換えが完了しました。電源を切り再度電源ONで書き込んだファーム"
                       "が起動します"),
        QStringLiteral("ファームの書き換えに失敗しました"),
    };
    for (int i = 0; i < 4; ++i) {
        labels_[i] = new QLabel(texts[i], this);
        labels_[i]->setObjectName(QString::fromLatin1(names[i]));
        labels_[i]->setWordWrap(true);
        labels_[i]->setFont(pyx::DialogFont(14));
        labels_[i]->setMinimumHeight(40);
        labels_[i]->setVisible(i == 0);
        top->addWidget(labels_[i], 0, 0);
    }
    labels_[3]->setStyleSheet(QStringLiteral("color: #ff8080;")); // red, readable on the dark style
    root->addLayout(top);

    FlashProg_ = new QProgressBar(this);
    FlashProg_->setObjectName(QStringLiteral("FlashProg"));
    FlashProg_->setRange(0, 100);
    FlashProg_->setValue(0);
    root->addWidget(FlashProg_);

    Memo1_ = new QPlainTextEdit(this);
    Memo1_->setObjectName(QStringLiteral("Memo1"));
    Memo1_->setReadOnly(true);
    Memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    root->addWidget(Memo1_, 1);
    memo_ = std::make_unique<MemoWidget>(Memo1_, qEnvironmentVariableIsSet("PYX_ECHO_LOG"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ExecuteButton_ = new QPushButton(QStringLiteral("実行(&E)"), this);
    ExecuteButton_->setObjectName(QStringLiteral("ExecuteButton"));
    CloseButton_ = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    CloseButton_->setObjectName(QStringLiteral("CloseButton"));
    buttons->addWidget(ExecuteButton_);
    buttons->addWidget(CloseButton_);
    root->addLayout(buttons);

    connect(ExecuteButton_, &QPushButton::clicked, this, [this] {
        if (app_) app_->ExecuteButtonClick();
    });
    connect(CloseButton_, &QPushButton::clicked, this, [this] { close(); });

    setFixedSize(600, 440);
}

TSDIAppForm::~TSDIAppForm() = default;

void TSDIAppForm::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TSDIAppForm::setLabelVisible(Label label, bool visible) {
    labels_[int(label)]->setVisible(visible);
}

void TSDIAppForm::setExecuteEnabled(bool enabled) {
    ExecuteButton_->setEnabled(enabled);
}

void TSDIAppForm::setCloseEnabled(bool enabled) {
    CloseButton_->setEnabled(enabled);
}

void TSDIAppForm::setProgressRange(int max) {
    FlashProg_->setRange(0, max);
    percent_.setRange(max);
}

void TSDIAppForm::setProgress(int position) {
    FlashProg_->setValue(std::min(position, FlashProg_->maximum()));
    // The updater that started this program shows the percent in its own window.
    percent_.setPosition(position);
}

void TSDIAppForm::showAndActivate() {
    // The automatic run started by the updater: its window stays above the updater's, which
    // waits for it and still paints meanwhile.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    activateWindow();
}

void TSDIAppForm::closeWindow() {
    close();
}

bool TSDIAppForm::askTcpIp(pyx::tagTCPIPPara& para, bool& rewriteMode) {
    pyx::TSetIPAddr1Dlg dlg(this, para, ChipSetIPAddr1Variant(rewriteMode, &AskRewriteQuestion));
    openDialog_ = &dlg;
    const int result = dlg.exec();
    openDialog_ = nullptr;
    if (result != QDialog::Accepted) return false;
    para = dlg.para();
    return true;
}

void TSDIAppForm::showSumError(const std::string& text) {
    QMessageBox box(QMessageBox::Question, windowTitle(), QString::fromStdString(text),
                    QMessageBox::Yes, this);
    box.exec();
}

void TSDIAppForm::showStartError(const std::string& text) {
    QMessageBox::critical(nullptr, QStringLiteral("PYXCHIPFWUpdateLAN"),
                          QString::fromStdString(text));
}

void TSDIAppForm::settingsNote(const std::string&) {
    // The log shows it.
}

void TSDIAppForm::closeEvent(QCloseEvent* e) {
    if (app_ && app_->RefuseClose()) {
        e->ignore();
        return;
    }
    e->accept();
    QApplication::quit();
}

void TSDIAppForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (centred_) return;
    centred_ = true;
    if (QScreen* s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

void TSDIAppForm::keyPressEvent(QKeyEvent* e) {
    e->accept(); // key presses have no effect on this window
}

} // namespace pyx::chip
