// TGuage1Dlg: the small wait dialog that the engine shows while it looks for the R/W.
#pragma once

#include "EngineUi.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

namespace pyx::updater {

class TGuage1Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TGuage1Dlg(QWidget* owner);

    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QFrame* Panel2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    // Set when created and when shown, cleared by Button1; nothing consults it.
    bool continueFlag() const { return continue_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool continue_ = true;
};

// The engine's view of a TGuage1Dlg.
class WaitDialogAdapter : public WaitDialog {
public:
    explicit WaitDialogAdapter(QWidget* owner);
    ~WaitDialogAdapter() override;
    void prepare(const std::string& caption, const std::string& label) override;
    void show() override;
    void hide() override;

private:
    TGuage1Dlg* dlg_;
};

} // namespace pyx::updater
