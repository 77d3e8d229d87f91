// TSetIPAddr1Dlg: the TCP/IP settings dialog of both programs. Its decisions live in
// pyx::SetIPAddrModel; this window shows them and forwards clicks and edits.
//
// Each program describes its own variant with SetIPAddr1Variant (texts, which parts are present,
// whether the octet edits are locked at opening, and what its rewrite button does).
#pragma once

#include "tcpip/NetworkTool.h"
#include "tcpip/SetIPAddrModel.h"
#include "tcpip/SystemAdapters.h"

#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace pyx {

class TSetIPAddr1Dlg;

struct SetIPAddr1Variant {
    QString caption;       // window caption
    QString heading;       // heading above the mode choice; empty = none
    QString ipModeCaption; // caption of RGIPMode
    bool ipModeEnabled = true;
    QString groupCaption;         // caption of the box around address and ports; empty = none
    QStringList infoLines;        // information lines under the ports (16-pixel font)
    bool withSpeedChoice = false; // the never-visible RGRSSpeed
    QString rewriteButtonName;    // object name of the rewrite button (MnBtErr, RewriteButton)
    QString rewriteButtonText;
    bool lockOctetsAtOpening = true;
    // The rewrite button's click handler.
    std::function<void(TSetIPAddr1Dlg&)> onRewriteClick;

    // The updater's dialog as it opens before its R/W search; the updater adds onRewriteClick.
    static SetIPAddr1Variant lanUpdater();
};

class TSetIPAddr1Dlg : public QDialog {
    Q_OBJECT
public:
    TSetIPAddr1Dlg(QWidget* owner, const tagTCPIPPara& para, SetIPAddr1Variant variant,
                   const AdapterSource& adapters = SystemAdapterSource());
    ~TSetIPAddr1Dlg() override;

    // The four link settings, read after an OK result.
    const tagTCPIPPara& para() const { return model_->para(); }
    SetIPAddrModel& model() { return *model_; }

    void setCaption(const QString& caption) { setWindowTitle(caption); }
    QString caption() const { return windowTitle(); }

    // RGIPMode: item index and whether the user may change it.
    void setIPModeIndex(int index);
    void setIPModeEnabled(bool enabled);
    // RGRSSpeed (present only when the variant asks for it; nothing reads it).
    void setRSSpeedIndex(int index);
    int rsSpeedIndex() const;

    // The controls, for the variants' handlers and for screenshots.
    QPushButton* rewriteButton() const { return rewriteBtn_; }
    QTableWidget* grid() const { return grid_; }

    void StringGrid1Click(int row);
    void RGIPModeClick();
    void OKBtnClick();
    // Starts the network settings tool; says so in a message box when there is none.
    void BtNetworkClick();
    // What starts the tool: true when something was started (the system's tool by default).
    void setNetworkLauncher(std::function<bool()> launcher) {
        networkLauncher_ = std::move(launcher);
    }
    // Text with a dot typed or pasted into octet edit box (0..3): spread over the four edits,
    // editing goes on in the edit it ends in.
    void enterOctetText(int box, const QString& text);

protected:
    void done(int r) override;
    void showEvent(QShowEvent* e) override;

private:
    void refreshFromModel();
    void paintGrid();

    SetIPAddr1Variant variant_;
    std::unique_ptr<SetIPAddrModel> model_;
    bool refreshing_ = false;
    QButtonGroup* ipMode_ = nullptr;
    QGroupBox* ipModeBox_ = nullptr;
    QButtonGroup* rsSpeed_ = nullptr;
    QSpinBox* octetEdits_[4] = {};
    QSpinBox* cPort_ = nullptr; // Ed_CPortNum
    QSpinBox* sPort_ = nullptr; // Ed_SPortNum
    QTableWidget* grid_ = nullptr;
    QPushButton* rewriteBtn_ = nullptr;
    std::function<bool()> networkLauncher_ = [] { return pyx::BtNetworkClick(); };
};

// The dialog's font: 12-pixel "ＭＳ Ｐゴシック", or the nearest Japanese font the system has.
QFont DialogFont(int pixelSize = 12);

} // namespace pyx
