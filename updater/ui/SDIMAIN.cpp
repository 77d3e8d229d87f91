#include "SDIMAIN.h"

#include "ABOUT.h"
#include "BootConsole.h"
#include "Config1.h"
#include "ConfirmDlg.h"
#include "Fonts.h"
#include "Guage1.h"
#include "SetIPAddr1.h"
#include "text/DeviceText.h"

#include <QAction>
#include <QApplication>
#include <QAudioDevice>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSoundEffect>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace pyx::updater {

void MemoView::clear() {
    edit_->clear();
    lines_ = 0;
}

void MemoView::appendLine(const std::string& line) {
    edit_->appendPlainText(QString::fromStdString(line));
    ++lines_;
    edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
    if (file_ && file_->isOpen()) {
        file_->line(line);
        if (!file_->isOpen()) { // it failed just now: said once, in the log only
            edit_->appendPlainText(QString::fromStdString(file_->problem()));
            ++lines_;
        }
    }
    if (listener_) listener_(line);
}

TRXProgAppForm::TRXProgAppForm(const CommandLine& cl, const QStringList& args, Payloads payloads,
                               const QString& programPath)
    : cl_(cl) {
    setObjectName(QStringLiteral("RXProgAppForm"));
    setWindowTitle(QStringLiteral("PYX ファームウェアアップデート"));

    // The window and its controls.
    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(2, 2, 2, 2);
    STTitle = new QLabel(central);
    STTitle->setObjectName(QStringLiteral("STTitle"));
    STTitle->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    STTitle->setFont(MinchoFont(24));
    STTitle->setMinimumHeight(34);
    auto* Panel4 = new QFrame(central);
    auto* panelLay = new QVBoxLayout(Panel4);
    panelLay->setContentsMargins(0, 0, 0, 0);
    CGauge1 = new QProgressBar(Panel4);
    CGauge1->setObjectName(QStringLiteral("CGauge1"));
    CGauge1->setRange(0, 100);
    CGauge1->setStyleSheet(
        QStringLiteral("QProgressBar { background: palette(button); text-align: center; }"
                       "QProgressBar::chunk { background: blue; }"));
    panelLay->addWidget(CGauge1);
    STAddr = new QLabel(central);
    STRWInfo = new QLabel(central);
    STRWInfo->setObjectName(QStringLiteral("STRWInfo"));
    STRWInfo->setFont(GothicFont(12));
    STRWInfo->setIndent(6);
    STRWInfo->hide();
    STVerdict = new QLabel(central);
    STVerdict->setObjectName(QStringLiteral("STVerdict"));
    STVerdict->setFont(GothicFont(16));
    STVerdict->setWordWrap(false); // one field a line, each whole
    STVerdict->setIndent(6);
    STVerdict->hide();
    SPTMemo = new QPlainTextEdit(central);
    SPTMemo->setObjectName(QStringLiteral("SPTMemo"));
    SPTMemo->setReadOnly(true);
    SPTMemo->setFont(MinchoFont(13));
    SPTMemo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(button); }"));
    SPTMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(STTitle);
    lay->addWidget(Panel4);
    lay->addWidget(STAddr);
    lay->addWidget(STRWInfo);
    lay->addWidget(STVerdict);
    lay->addWidget(SPTMemo, 1);
    setCentralWidget(central);
    statusBar()->setSizeGripEnabled(false);
    buildMenus();
    resize(539, 396 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height() + 30);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TRXProgAppForm::Timer1Timer);
    Timer1->start();

    memo_ = std::make_unique<MemoView>(SPTMemo);

    // Console menus and the address label hidden, gauge at 0.
    MnCmd->menuAction()->setVisible(cl_.console);
    MnConfig->menuAction()->setVisible(cl_.console);
    STAddr->hide();
    CGauge1->setValue(0);

    // 2 to 4 and 6 to 11: work folder, chip updater, settings, engine, image.
    CoreSetup setup;
    setup.programPath =
        programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath;
    setup.args = argumentStrings(args);
    setup.unattended = cl_.autoRun;
    carried_ = ParseCarried(payloads.carried);
    core_ = std::make_unique<UpdaterCore>(platform_, *memo_, *this, *this, runner_,
                                          std::move(payloads), std::move(setup));
    loadSounds();
}

void TRXProgAppForm::keepRunLog(const QString& folder) {
    if (!runLog_.open(folder, QStringLiteral("PYXFWUpdateLAN"))) {
        core_->Log(runLog_.problem(), true);
        return;
    }
    memo_->setFile(&runLog_);
}

TRXProgAppForm::~TRXProgAppForm() {
    delete confirm_;
}

void TRXProgAppForm::buildMenus() {
    auto* File1 = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    auto* FileExitItem = File1->addAction(QStringLiteral("終了(&X)"));
    connect(FileExitItem, &QAction::triggered, this, &QWidget::close);

    MnCmd = menuBar()->addMenu(QStringLiteral("コマンド"));
    MnConfig = menuBar()->addMenu(QStringLiteral("設定"));
    buildConsoleMenus();

    MnFarm = menuBar()->addMenu(QStringLiteral("ファーム(&E)"));
    N2 = MnFarm->addAction(QStringLiteral("アップデート"));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(N2, &QAction::triggered, this, &TRXProgAppForm::TB_WriteClick);

    Help1 = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    auto* HelpAboutItem = Help1->addAction(QStringLiteral("バージョン情報(&A)..."));
    connect(HelpAboutItem, &QAction::triggered, this, &TRXProgAppForm::HelpAbout1Execute);
    Help1->menuAction()->setVisible(false);

    auto* ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    TB_Write = new QToolButton(ToolBar1);
    TB_Write->setObjectName(QStringLiteral("TB_Write"));
    TB_Write->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    TB_Write->setToolTip(QStringLiteral("ファームアップデート"));
    TB_Write->setStatusTip(QStringLiteral("ファームアップデート"));
    connect(TB_Write, &QToolButton::clicked, this, &TRXProgAppForm::TB_WriteClick);
    ToolBar1->addWidget(TB_Write);

    PopupMenu1 = new QMenu(this);
    auto* MnClear = PopupMenu1->addAction(QStringLiteral("クリア"));
    MnClear->setShortcut(QKeySequence(Qt::Key_F4));
    connect(MnClear, &QAction::triggered, this, &TRXProgAppForm::MnClearClick);
    MnProgram = PopupMenu1->addAction(QStringLiteral("書込"));
    MnProgram->setShortcut(QKeySequence(Qt::Key_F9));
    connect(MnProgram, &QAction::triggered, this, &TRXProgAppForm::TB_WriteClick);
    addAction(MnClear); // the shortcuts work while the menu is closed
    addAction(MnProgram);
    setContextMenuPolicy(Qt::CustomContextMenu);
    auto popup = [this](const QPoint&) {
        // Not during a run: the menu's own event loop would hold up the run's waits.
        if (!runs_.running()) PopupMenu1->exec(QCursor::pos());
    };
    connect(this, &QWidget::customContextMenuRequested, this, popup);
    connect(SPTMemo, &QWidget::customContextMenuRequested, this, popup);
}

void TRXProgAppForm::buildConsoleMenus() {
    // One command at a time: while any engine operation started here waits, the others refuse.
    auto guarded = [this](std::function<void()> fn) {
        return [this, fn = std::move(fn)] {
            const RunState::Scope run(runs_);
            if (run.active()) fn();
        };
    };
    auto log = [this](const std::string& t, bool f) { core_->Log(t, f); };
    auto items = std::make_shared<std::vector<ConsoleItem>>();
    auto run = [this, items, log](const std::string& name) {
        *items = CommandItems({core_->writer(), core_->window()});
        for (const auto& it : *items)
            if (it.name == name) RunConsoleItem(core_->engine(), it, log);
    };
    const auto all = CommandItems({WriterSettings{}, WindowSettings{}});
    auto find = [&all](const std::string& name) -> const ConsoleItem& {
        for (const auto& it : all)
            if (it.name == name) return it;
        return all.front();
    };
    auto add = [&](QMenu* menu, const std::string& name) {
        QAction* a = menu->addAction(QString::fromStdString(find(name).caption));
        a->setObjectName(QString::fromStdString(name));
        connect(a, &QAction::triggered, this, guarded([run, name] { run(name); }));
    };
    add(MnCmd, "MnBitRate");
    QMenu* N4 = MnCmd->addMenu(QStringLiteral("問い合わせコマンド"));
    for (const char* n : {"MnSupportDevice", "MnDeviceSelect", "MnClockInfo", "MnSelectClockMode",
                          "MnTeibaiInfo", "MnGetClockInfo", "MnBootAreaInfo", "MnUserAreaInfo",
                          "MnEraseBlockInfo", "MnWriteSizeinfo", "MnDataAreaChk", "MnDataAreaInfo",
                          "MnSelectBitRate", "MnEraseStatusSet", "MnBootProgInfo"})
        add(N4, n);
    add(MnCmd, "MnRX210_IDCheck");
    QMenu* N18 = MnCmd->addMenu(QStringLiteral("プログラム / イレーズホストコマンド"));
    for (const char* n : {"MnSelUserBootArea", "MnSelUSerArea", "MnWrite256Bytes", "MnSelErase",
                          "MnBlockErase", "MnMemRead", "MnUserBootSumCheck", "MnUserAreaSumCheck",
                          "MnDataSumCheck", "MnUserBootBlankCheck", "MnUserAreaBlankCheck",
                          "MnReadLockBitStatus", "MnProgLockBit", "MnEnLockBit", "MnDisaLockBit"})
        add(N18, n);
    MnCmd->addSeparator();
    add(MnCmd, "MnReadSts");
    add(MnCmd, "MnVer1");
    MnCmd->addSeparator();
    add(MnCmd, "MnErase");
    add(MnCmd, "MnClrSts");
    add(MnCmd, "MnIDCheck");
    MnCmd->addSeparator();
    add(MnCmd, "MnSetProgMode");
    add(MnCmd, "MnSetReStart");
    MnCmd->addSeparator();
    add(MnCmd, "MnCRC1");
    QAction* check = MnCmd->addAction(QStringLiteral("コマンドチェック"));
    check->setObjectName(QStringLiteral("MnCmdCheck"));
    connect(check, &QAction::triggered, this, guarded([run] {
                for (const auto& n : CommandCheckOrder()) run(n);
            }));

    QAction* MnSetConfig = MnConfig->addAction(QStringLiteral("環境設定..."));
    connect(MnSetConfig, &QAction::triggered, this, guarded([this] { MnSetConfigClick(); }));
    MnConfig->addAction(QStringLiteral("COMポートの設定..."));
    QMenu* OpenClose1 = MnConfig->addMenu(QStringLiteral("Open/Close"));
    OpenClose1->addAction(QStringLiteral("Open"));
    QAction* Clsoe1 = OpenClose1->addAction(QStringLiteral("Clsoe"));
    connect(Clsoe1, &QAction::triggered, this, guarded([this] {
                core_->engine().CloseLink();
                core_->Log("Clse COM Port", true);
            }));
    QAction* Rom1 = MnConfig->addAction(QStringLiteral("Romバージョン取得"));
    connect(Rom1, &QAction::triggered, this, guarded([this] {
                if (core_->engine().GetRomVersion(false))
                    core_->Log("ROM Version : " + EscapedDeviceText(core_->engine().RomVersion),
                               true);
            }));
    QAction* Boot1 = MnConfig->addAction(QStringLiteral("Bootモードへ"));
    connect(Boot1, &QAction::triggered, this, guarded([this] {
                const bool ok = core_->engine().SetProgMode();
                core_->Log(std::string("SetProgMode : ") + (ok ? " : OK" : " : NG"), true);
            }));
}

void TRXProgAppForm::loadSounds() {
    // Silent where the machine has no audio output (and on the offscreen platform, which has
    // nobody to hear it).
    if (QGuiApplication::platformName() == QStringLiteral("offscreen") ||
        QMediaDevices::audioOutputs().isEmpty())
        return;
    ring5_ = new QSoundEffect(this);
    ring5_->setSource(QUrl(QStringLiteral("qrc:/WAVE/Sound_ring5")));
    alarm1_ = new QSoundEffect(this);
    alarm1_->setSource(QUrl(QStringLiteral("qrc:/WAVE/Sound_alarm1")));
}

bool TRXProgAppForm::FormShow() {
    setAcceptDrops(true);
    QCoreApplication::processEvents();
    raise();
    activateWindow();
    const RunState::Scope run(runs_);
    const bool found = core_->FormShow();
    showRWInfo();
    return found;
}

void TRXProgAppForm::showRWInfo() {
    updateCaption();
    const TFlashWrRXCont& e = core_->engine();
    if (!e.Ready) {
        STRWInfo->hide();
        return;
    }
    FoundRW rw;
    rw.link = e.TCPIPPara;
    rw.rewriteMode = e.RewriteMode;
    if (!e.RewriteMode) { // in rewrite mode nothing was asked of the R/W
        rw.rom = EscapedDeviceText(e.RomVersion);
        if (e.ChipAnswered) rw.chip = EscapedDeviceText(e.ChipVersion);
    }
    QStringList lines;
    for (const std::string& l : RWInfoLines(rw, carried_)) lines << QString::fromStdString(l);
    STRWInfo->setText(lines.join(QLatin1Char('\n')));
    STRWInfo->show();
}

void TRXProgAppForm::updateCaption() {
    QString caption = QStringLiteral("PYX ファームウェアアップデート") + versionCaption_;
    if (core_->engine().RewriteMode) caption += QString::fromUtf8(kRewriteCaptionSuffix);
    setWindowTitle(caption);
}

void TRXProgAppForm::Timer1Timer() {
    const QString version = QCoreApplication::applicationVersion();
    versionCaption_ = QStringLiteral(" Ver.") + version;
    updateCaption();
    core_->setVersionDigits(QString(version).remove(QLatin1Char('.')));
    Timer1->stop();
}

void TRXProgAppForm::TB_WriteClick() {
    {
        const RunState::Scope run(runs_);
        if (!run.active()) return;
        core_->TB_WriteClick();
        if (!core_->UpdateDone()) showRWInfo(); // no run: the search found nothing, or nothing new
    }
    if (statusBar()->currentMessage() == QString::fromUtf8(RunState::kCloseRefused))
        statusBar()->clearMessage(); // the run is over: the window closes again
    // A cancelled TCP/IP dialog has closed the window; nothing may go on without one.
    if (closeRequested_) emit programEnds();
}

bool TRXProgAppForm::refuseClose() {
    if (runs_.mayClose(closeOrigin_)) return false;
    statusBar()->showMessage(QString::fromUtf8(RunState::kCloseRefused));
    return true;
}

void TRXProgAppForm::MnSetConfigClick() {
    TConfigDlg dlg(this);
    dlg.setValues(FillConfig(core_->writer(), core_->window()));
    if (dlg.exec() != QDialog::Accepted) return;
    ApplyConfig(dlg.values(), core_->writer(), core_->window());
    core_->ApplyWriterSettings();
}

void TRXProgAppForm::HelpAbout1Execute() {
    TAboutBox box(this, QCoreApplication::applicationVersion());
    box.exec();
}

void TRXProgAppForm::MnClearClick() {
    memo_->clear();
}

void TRXProgAppForm::closeEvent(QCloseEvent* e) {
    if (refuseClose()) { // the run goes on in sight and shows its verdict
        e->ignore();
        return;
    }
    if (!saved_) {
        saved_ = true;
        core_->FormCloseQuery();
    }
    e->accept();
}

void TRXProgAppForm::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TRXProgAppForm::dropEvent(QDropEvent* e) {
    std::vector<std::string> paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths.push_back(u.toLocalFile().left(512).toStdString());
    raise();
    activateWindow();
    e->acceptProposedAction();
    if (runs_.running()) return; // an engine operation waits; the image stays as it is
    core_->DropFiles(paths);
}

// --- EngineUi ---

void TRXProgAppForm::setStatusText(const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text));
}

void TRXProgAppForm::setGauge(int percent) {
    CGauge1->setValue(percent);
    if (confirm_) confirm_->PBPercent->setValue(percent);
    if (progress_.gauge) progress_.gauge(percent);
}

std::unique_ptr<WaitDialog> TRXProgAppForm::createWaitDialog() {
    return std::make_unique<WaitDialogAdapter>(this);
}

void TRXProgAppForm::showErrorBox(const std::string& text) {
    if (cl_.autoRun) { // nobody is there to press the button
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    QMessageBox::critical(this, QString(), QString::fromStdString(text));
}

bool TRXProgAppForm::claimRW(const std::string& address) {
    if (rwLock_.claim(address)) return true;
    showErrorBox(rwLock_.refusal());
    return false;
}

bool TRXProgAppForm::runTcpIpDialog(TcpIpDialogData& data) {
    if (cl_.autoRun) { // confirmed without being shown, with the command line's entries
        if (cl_.addr) data.para.TCPServAddr = cl_.addr->toStdString();
        if (cl_.port) data.para.TCPServPort = *cl_.port;
        return true;
    }
    return RunUpdaterTcpIpDialog(this, data);
}

void TRXProgAppForm::requestClose() {
    closeRequested_ = true;
    closeOrigin_ = CloseOrigin::Program;
    close();
    closeOrigin_ = CloseOrigin::User;
}

int TRXProgAppForm::cpuProg() const {
    return core_->window().fCpuProg;
}

// --- SequenceUi ---

void TRXProgAppForm::openConfirm() {
    showRWInfo(); // as the command's search found it, for the whole run
    delete confirm_;
    confirm_ = new TConfirm1Dlg(this);
    confirm_->setCloseGuard([this] { return !refuseClose(); });
    confirm_->OKBtn->setEnabled(false);
    confirm_->setLabel1Text(QString());
    confirm_->setLabel2Text(QString());
    // Only its button is unusable until the verdict; the dialog itself stays enabled, so that
    // Escape and its close box reach it and are refused with the reason.
    confirm_->setLabel1Points(18);
    confirm_->show();
    confirm_->raise();
    confirm_->activateWindow();
}

void TRXProgAppForm::setConfirmLabel1(const std::string& text) {
    if (confirm_) confirm_->setLabel1Text(QString::fromStdString(text));
}

void TRXProgAppForm::setConfirmLabel2(const std::string& text) {
    if (confirm_) confirm_->setLabel2Text(QString::fromStdString(text));
}

void TRXProgAppForm::setConfirmVerdictSize() {
    if (confirm_) confirm_->setLabel1Points(72);
}

void TRXProgAppForm::setConfirmLabel1Colour(VerdictColour colour) {
    if (confirm_) confirm_->setLabel1Colour(colour == VerdictColour::Blue ? Qt::blue : Qt::red);
}

void TRXProgAppForm::hideConfirm() {
    if (confirm_) confirm_->hide();
}

void TRXProgAppForm::showConfirm() {
    if (confirm_) confirm_->show();
}

void TRXProgAppForm::finishConfirm() {
    if (!confirm_) return;
    confirm_->raise();
    QCoreApplication::processEvents();
    confirm_->OKBtn->setEnabled(true);
    confirm_->accept(); // closed with the OK result, as its button would
    confirm_->deleteLater();
    confirm_ = nullptr;
}

void TRXProgAppForm::setMainEnabled(bool enabled) {
    // The commands, not what is read: the step title, gauge and log stay enabled and readable
    // during a run (the log is read-only, its pop-up menu's commands are actions disabled here,
    // and a dropped file waits for the run's end). The progress dialog keeps its own state.
    menuBar()->setEnabled(enabled);
    TB_Write->parentWidget()->setEnabled(enabled);
    for (QAction* a : actions()) a->setEnabled(enabled);
}

void TRXProgAppForm::setWriteCommandsEnabled(bool enabled) {
    TB_Write->setEnabled(enabled);
    MnFarm->setEnabled(enabled);
    MnFarm->menuAction()->setEnabled(enabled);
    N2->setEnabled(enabled);
}

void TRXProgAppForm::setTitle(const std::string& text) {
    STTitle->setText(QString::fromStdString(text));
    if (progress_.title) progress_.title(text);
}

void TRXProgAppForm::setVerdictLine(const std::string& text, VerdictColour colour) {
    // Bold, in colours that keep 4.5:1 on the button face.
    STVerdict->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }")
                                 .arg(colour == VerdictColour::Blue ? "#0000c0" : "#b00000"));
    STVerdict->setText(QString::fromStdString(text));
    STVerdict->setVisible(!text.empty());
    // The verdict takes its room from the log; the log's last lines stay in sight.
    if (centralWidget()->layout()) centralWidget()->layout()->activate();
    scrollLogToEnd();
}

void TRXProgAppForm::scrollLogToEnd() {
    QScrollBar* bar = SPTMemo->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TRXProgAppForm::playSound(Sound sound) {
    QSoundEffect* s = sound == Sound::Ring5 ? ring5_ : alarm1_;
    if (!s) return;
    s->stop();
    s->play();
}

void TRXProgAppForm::setText(const std::string& text) {
    STAddr->setText(QString::fromStdString(text));
}

} // namespace pyx::updater
