// The updater's variant of the shared TCP/IP dialog: its rewrite button MnBtErr opens
// TConfErrDlg and switches the rewrite mode that the run will use.
#pragma once

#include "EngineUi.h"

#include "tcpip/SetIPAddrModel.h"
#include "tcpip/SystemAdapters.h"

#include <functional>

class QWidget;

namespace pyx {
class TSetIPAddr1Dlg;
}

namespace pyx::updater {

// MnBtErrClick: asks with TConfErrDlg (ticked when rewrite is on); on OK sets rewrite from the
// box and the dialog's caption from it. askRewrite shows TConfErrDlg and gives the box's state
// on OK, nothing on cancel.
void MnBtErrClick(TSetIPAddr1Dlg& dlg, int& rewriteMode,
                  const std::function<std::optional<bool>(QWidget*, bool)>& askRewrite);

// Shows the dialog modally for ConnectRW; true on OK, with data updated.
bool RunUpdaterTcpIpDialog(QWidget* owner, TcpIpDialogData& data,
                           const AdapterSource& adapters = SystemAdapterSource());

// The modal TConfErrDlg: the box's state on OK, nothing on cancel.
std::optional<bool> AskRewrite(QWidget* owner, bool rewrite);

} // namespace pyx::updater
