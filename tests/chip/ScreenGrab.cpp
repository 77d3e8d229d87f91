// pyx_screen_grab FILE.png [DELAY_MS]: saves what the X display shows (for checking the windows
// of the real program under Xvfb by eye).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: pyx_screen_grab FILE.png [DELAY_MS]\n", stderr);
        return 2;
    }
    if (argc > 2) QThread::msleep(std::strtoul(argv[2], nullptr, 10));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) return 1;
    return 0;
}
