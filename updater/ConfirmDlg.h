// TConfirm1Dlg: the small stay-on-top dialog that shows the stage of an update run and, for a
// moment at its end, the verdict.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace pyx::updater {

class TConfirm1Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TConfirm1Dlg(QWidget* owner);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* OKBtn = nullptr;

    void setLabel1Points(int points);
    void setLabel1Colour(const QColor& colour);

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace pyx::updater
