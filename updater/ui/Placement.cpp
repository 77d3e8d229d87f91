#include "Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace pyx::updater {

void CentreOnScreen(QWidget* dialog) {
    QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    dialog->adjustSize();
    const QRect area = screen->availableGeometry();
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(area.center());
    dialog->move(frame.topLeft());
}

} // namespace pyx::updater
