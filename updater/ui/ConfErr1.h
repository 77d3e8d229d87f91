// TConfErrDlg: whether the next write is a rewrite (the microcontroller already waits in boot
// mode after a failed write).
#pragma once

#include <QDialog>

class QCheckBox;

namespace pyx::updater {

class TConfErrDlg : public QDialog {
    Q_OBJECT
public:
    explicit TConfErrDlg(QWidget* owner);
    QCheckBox* CBReWrite = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace pyx::updater
