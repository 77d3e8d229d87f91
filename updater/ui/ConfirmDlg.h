// TConfirm1Dlg: the small stay-on-top dialog that shows the stage of an update run and, for a
// moment at its end, the verdict.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace pyx::updater {

class TConfirm1Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TConfirm1Dlg(QWidget* owner);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    // Under the texts: the percent of the running stage, as the main window's gauge shows it
    // (the dialog stands over that gauge).
    QProgressBar* PBPercent = nullptr;
    QPushButton* OKBtn = nullptr;

    // The labels' texts; a text is always shown whole: Label1 takes the size asked for, or the
    // largest smaller one at which its text fits, and Label2 wraps.
    void setLabel1Text(const QString& text);
    void setLabel2Text(const QString& text);
    void setLabel1Points(int points);
    int label1Points() const { return points_; } // the size asked for
    void setLabel1Colour(const QColor& colour);

    // Asked at every close request of the user (close box, Escape); the dialog stays while it
    // says no. Without one, the dialog closes as any dialog.
    void setCloseGuard(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }

    // Whether a label's text fits its place whole in the label's present font.
    static bool TextFits(const QLabel& label);

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitLabel1();

    int points_ = 18;
    std::function<bool()> mayClose_;
};

} // namespace pyx::updater
