// Real windows under test: the programs' own window classes, offscreen, driven with QTest key
// and mouse events, against pyx-rw-sim in a process of its own.
#pragma once

#include "ProcessFixture.h"

#include "widgets/SetIPAddr1Dlg.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace pyx::test::ui {

// Acts once on the first modal window of type W that comes up, whoever opened it; the program
// under test waits in that window's own event loop meanwhile. Stays armed until it has acted
// or is destroyed.
template <class W>
class OnModal {
public:
    explicit OnModal(std::function<void(W&)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
                timer_.stop();
                ++seen_;
                act_(*w);
            }
        });
        timer_.start();
    }
    int seen() const { return seen_; }

private:
    std::function<void(W&)> act_;
    QTimer timer_;
    int seen_ = 0;
};

// Answers every message box that comes up with its OK (or first) button and keeps its text.
class BoxAnswerer {
public:
    BoxAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == last_) return;
            last_ = box;
            texts << box->text();
            QAbstractButton* b = box->button(QMessageBox::Ok);
            if (!b && !box->buttons().isEmpty()) b = box->buttons().front();
            if (b) b->click();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

// What a user does to enter an address: pastes it into the last octet edit that is open (a whole
// address fills all four, whatever the PC's adapters locked).
inline void pasteAddress(pyx::TSetIPAddr1Dlg& dlg, const QString& address) {
    QSpinBox* target = nullptr;
    for (int n = 1; n <= 4; ++n) {
        auto* e = dlg.findChild<QSpinBox*>(QStringLiteral("Ed_CIP%1").arg(n));
        if (e && e->isEnabled()) target = e;
    }
    if (!target) return;
    QGuiApplication::clipboard()->setText(address);
    target->setFocus();
    QTest::keySequence(target, QKeySequence::Paste);
    QCoreApplication::processEvents();
}

inline QPushButton* button(QWidget& w, const char* name) {
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace pyx::test::ui
