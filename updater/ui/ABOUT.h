// TAboutBox: the program's name and product version.
#pragma once

#include <QDialog>

class QLabel;

namespace pyx::updater {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(QWidget* owner, const QString& productVersion);
    QLabel* Version = nullptr;
    QLabel* ProductName = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace pyx::updater
