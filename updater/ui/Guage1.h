// TGuage1Dlg: the small wait dialog that the engine shows while it looks for the R/W.
#pragma once

#include "EngineUi.h"

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;
class QTimer;

namespace pyx::updater {

class TGuage1Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TGuage1Dlg(QWidget* owner);

    QLabel* Label1 = nullptr;
    // Under Label1 while the R/W is looked for: which try runs and the time it has left.
    QLabel* STAttempt = nullptr;
    QPushButton* Button1 = nullptr;
    QFrame* Panel2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    // Set when created and when shown, cleared by Button1; nothing consults it.
    bool continueFlag() const { return continue_; }

    // Shows the attempt-th of attempts tries, with its msAtMost counted down each second.
    void showAttempt(int attempt, int attempts, std::uint32_t msAtMost);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void showAttemptText();

    bool continue_ = true;
    QTimer* countdown_ = nullptr;
    QElapsedTimer attemptStarted_;
    int attempt_ = 0, attempts_ = 0;
    std::uint32_t attemptMs_ = 0;
};

// The engine's view of a TGuage1Dlg.
class WaitDialogAdapter : public WaitDialog {
public:
    explicit WaitDialogAdapter(QWidget* owner);
    ~WaitDialogAdapter() override;
    void prepare(const std::string& caption, const std::string& label) override;
    void show() override;
    void hide() override;
    void searchAttempt(int attempt, int attempts, std::uint32_t msAtMost) override;

private:
    TGuage1Dlg* dlg_;
};

} // namespace pyx::updater
