// PYXCHIPFWUpdateLAN with its window: a library of its own (pyxchipwindows), loaded by the
// program when it is started by hand or by the updater's window.
#include "ChipProgram.h"
#include "ChipWindow.h"
#include "FlashWriteMain.h"
#include "lock/RWAddressLock.h"
#include "log/QtMessages.h"
#include "platform/QtPlatform.h"
#include "widgets/QtTranslations.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include <exception>

#ifndef PYX_VERSION
#define PYX_VERSION ""
#endif

extern "C" Q_DECL_EXPORT int pyx_chip_windows_main(int argc, char** argv) {
    pyx::InstallQtMessageFilter(true);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the main window's close ends the program
    pyx::LoadQtTranslations(app);         // Qt's own buttons (the rewrite question's) in Japanese
    try {
        QFile style(QStringLiteral(":/STYLE/chip.qss"));
        if (style.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(style.readAll()));

        pyx::QtPlatform platform;
        pyx::chip::TSDIAppForm form;
        pyx::RWAddressLock rwLock; // held until the program ends
        pyx::chip::ChipUpdaterApp chip(platform, form, form.memo(),
                                     pyx::chip::ProgramStartup(rwLock, PYX_VERSION));
        form.setApp(&chip);
        // A start that was refused ends with exit code 2; the updater that starts this program
        // judges the chip by its version, not by this code.
        if (!chip.start()) return chip.StartRefused() ? 2 : 0;
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("PYXCHIPFWUpdateLAN"),
                              QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
