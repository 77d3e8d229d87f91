// PYXCHIPFWUpdateLAN: writes the firmware of the R/W's internal chip. Started by the updater with
// the R/W's address on its command line (automatic mode), or by hand (interactive mode). Its
// window lives in a library of its own (ChipWindowProgram.cpp); started by an unattended update
// it runs without one, as a console program that never loads it.
#include "ChipProgram.h"
#include "ChipUsage.h"
#include "FlashWriteMain.h"
#include "lock/RWAddressLock.h"
#include "log/QtMessages.h"
#include "modules/WindowModule.h"
#include "platform/QtPlatform.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifndef PYX_VERSION
#define PYX_VERSION ""
#endif

int main(int argc, char** argv) {
    // Answered in the terminal, with or without a display, before any window or write.
    switch (pyx::chip::ChipInfoRequested(std::vector<std::string>(argv + 1, argv + argc))) {
    case pyx::chip::ChipInfoRequest::Help:
        std::fputs(pyx::chip::ChipUsage(), stdout);
        return 0;
    case pyx::chip::ChipInfoRequest::Version:
        std::fputs("PYXCHIPFWUpdateLAN " PYX_VERSION "\n", stdout);
        return 0;
    case pyx::chip::ChipInfoRequest::None:
        break;
    }
    if (qEnvironmentVariableIsEmpty("PYX_UNATTENDED")) {
        // The window's exit code (2 after a start that was refused); 0 also when the window
        // could not be shown (that is said on standard error).
        return pyx::RunWindowModule("PYXCHIPFWUpdateLAN", QStringLiteral("pyxchipwindows"),
                                    "pyx_chip_windows_main", argc, argv)
            .value_or(0);
    }
    // Qt's own messages would end up in the unattended run's output.
    pyx::InstallQtMessageFilter(!qEnvironmentVariableIsEmpty("PYX_VERBOSE"));
    QCoreApplication app(argc, argv);
    try {
        pyx::QtPlatform platform;
        pyx::chip::ConsoleChipUi ui;
        pyx::chip::ConsoleMemo memo;
        pyx::RWAddressLock rwLock; // held until the program ends
        pyx::chip::ChipUpdaterApp chip(platform, ui, memo,
                                     pyx::chip::ProgramStartup(rwLock, PYX_VERSION));
        ui.setApp(&chip);
        // A start that was refused ends with exit code 2; the updater that starts this program
        // judges the chip by its version, not by this code.
        if (!chip.start()) return chip.StartRefused() ? 2 : 0;
        app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PYXCHIPFWUpdateLAN: %s\n", e.what());
    }
    return 0;
}
