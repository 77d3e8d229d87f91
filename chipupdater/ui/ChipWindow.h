// TSDIAppForm: the chip updater's window. It shows what ChipUpdaterApp decides (labels, progress,
// buttons, caption), holds the log memo, and asks the TCP/IP dialog of an interactive start.
#pragma once

#include "ChipProgram.h"
#include "FlashWriteMain.h"
#include "log/Memo.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QDialog;

namespace pyx::chip {

// The read-only log memo Memo1.
class MemoWidget : public pyx::Memo {
public:
    // echo: every line also goes to standard output (unattended runs).
    MemoWidget(QPlainTextEdit* edit, bool echo) : edit_(edit), echo_(echo) {}
    int lineCount() const override { return lines_; }
    void clear() override;
    void appendLine(const std::string& line) override;

private:
    QPlainTextEdit* edit_;
    bool echo_;
    int lines_ = 0;
};

class TSDIAppForm : public QWidget, public ChipUi {
    Q_OBJECT
public:
    TSDIAppForm();
    ~TSDIAppForm() override;

    void setApp(ChipUpdaterApp* app) { app_ = app; }
    pyx::Memo& memo() { return *memo_; }

    void setCaption(const std::string& caption) override;
    void setLabelVisible(Label label, bool visible) override;
    void setExecuteEnabled(bool enabled) override;
    void setCloseEnabled(bool enabled) override;
    void setProgressRange(int max) override;
    void setProgress(int position) override;
    void showAndActivate() override;
    void closeWindow() override;
    bool askTcpIp(pyx::tagTCPIPPara& para, bool& rewriteMode) override;
    void showSumError(const std::string& text) override;
    void showStartError(const std::string& text) override;
    void settingsNote(const std::string& text) override;

    // The dialog of the interactive start, while it is open (for screenshots).
    QDialog* openDialog() const { return openDialog_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    ChipUpdaterApp* app_ = nullptr;
    QLabel* labels_[4] = {};
    QProgressBar* FlashProg_ = nullptr;
    QPlainTextEdit* Memo1_ = nullptr;
    QPushButton* ExecuteButton_ = nullptr;
    QPushButton* CloseButton_ = nullptr;
    std::unique_ptr<MemoWidget> memo_;
    QDialog* openDialog_ = nullptr;
    bool centred_ = false;
    ChipPercent percent_;
};

} // namespace pyx::chip
