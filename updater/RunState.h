// Whether the main window is in the middle of a run (an update, a console command or the R/W
// search at start-up), and what a close request may do meanwhile. A run pumps events while it
// waits, so the window's close box, Alt+F4 and the progress dialog's close box and Escape still
// arrive; closing then would hide the windows while the run goes on unseen and loses its verdict.
#pragma once

namespace pyx::updater {

enum class CloseOrigin {
    User,    // the close box, Alt+F4, Escape, the exit menu
    Program, // the program's own request (a cancelled TCP/IP dialog ends the program)
};

class RunState {
public:
    // Starts a run; false (and nothing changes) when one is going on already, for one engine
    // operation never starts inside another one's wait.
    bool begin();
    void end();
    bool running() const { return running_; }

    // A close request of the main window or of the progress dialog: the user's is refused while
    // a run goes on; the program's own is always carried out.
    bool mayClose(CloseOrigin origin) const;
    // What the window tells the user whose close request it refused.
    static constexpr const char* kCloseRefused = "実行中は閉じられません。終了後に閉じてください";

    // begin() for the lifetime of a scope; active() tells whether it got the run.
    class Scope {
    public:
        explicit Scope(RunState& s) : state_(s), active_(s.begin()) {}
        ~Scope() {
            if (active_) state_.end();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool active() const { return active_; }

    private:
        RunState& state_;
        bool active_;
    };

private:
    bool running_ = false;
};

} // namespace pyx::updater
