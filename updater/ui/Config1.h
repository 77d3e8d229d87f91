// TConfigDlg: the environment settings (microcontroller, clock, speeds, debug display).
#pragma once

#include "ConfigModel.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

namespace pyx::updater {

class TConfigDlg : public QDialog {
    Q_OBJECT
public:
    explicit TConfigDlg(QWidget* owner);

    void setValues(const ConfigValues& v);
    ConfigValues values() const;

    QComboBox* CBSelCPU = nullptr;
    QComboBox* CBRomSize = nullptr;
    QDoubleSpinBox* EdFreq = nullptr;
    QDoubleSpinBox* EdTeibai1 = nullptr;
    QDoubleSpinBox* EdTeibai2 = nullptr;
    QDoubleSpinBox* EdSpeed = nullptr;
    QDoubleSpinBox* EdResTime = nullptr;
    QButtonGroup* RGProgSpeed = nullptr;
    QCheckBox* CBDispDebugInfo = nullptr;
    QCheckBox* CBDispTxInfo = nullptr;
    QCheckBox* CBDispRecInfo = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace pyx::updater
