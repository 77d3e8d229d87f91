// The boot-command console: single boot-mode commands sent through the engine, each logging its
// OK text and result lines (shown only with the debug display on) or its NG text (always).
#pragma once

#include "ConsoleFormat.h"
#include "FlashWrRx1.h"
#include "Settings.h"

#include <functional>
#include <string>
#include <vector>

namespace pyx::updater {

struct ConsoleItem {
    std::string name;    // component name, e.g. MnSupportDevice
    std::string caption; // menu caption
    std::string ok, ng;  // empty for the items that do nothing
    // Sends the command; fills the result lines on success.
    std::function<bool(TFlashWrRXCont&, console::Lines&)> run;
};

struct ConsoleContext {
    const WriterSettings& writer;
    const WindowSettings& window;
};

// Every item of the menu "コマンド" in menu order, without the command check.
std::vector<ConsoleItem> CommandItems(const ConsoleContext& ctx);
// The items the command check runs, in its order.
std::vector<std::string> CommandCheckOrder();

// Runs one item and logs as the console does. Items without a command do nothing.
void RunConsoleItem(TFlashWrRXCont& engine, const ConsoleItem& item,
                    const std::function<void(const std::string&, bool)>& log);

} // namespace pyx::updater
