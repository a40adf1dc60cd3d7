// The terminal face of the window: a full-screen text window drawn with
// ncurses. The worker's updates go into a model under a lock and wake the
// main thread, which alone talks to ncurses and draws at most five times a
// second, so no transfer ever waits for the screen.
#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "common/VisibleText.h"
#include "platform/Process.h"
#include "ui/TerminalWindow.h"

namespace ui {
using namespace platform;
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kKeptLines = 2000;      // the message list keeps its newest lines
constexpr size_t kLinesLeftOnScreen = 20;  // printed after the window closes
constexpr auto kDrawInterval = std::chrono::milliseconds(200);
// How long the last screen stays after Close, so the end of the run can be read.
constexpr auto kClosingPause = std::chrono::seconds(1);

// Process-wide on purpose: the process has one terminal, and the exit hook
// and the signal handler (which take no object) must be able to give it back.
std::atomic<bool> gCursesActive{false};

// A signal that ends the process (TERM, HUP, INT) closes the window from
// the main loop, so the terminal is given back first.
volatile sig_atomic_t gSignalled = 0;  // the stop signal that came, 0 before any
int gSignalWake = -1;
extern "C" void OnSignal(int signal) {
    gSignalled = signal;
    if (gSignalWake >= 0) {
        char c = 1;
        (void)!write(gSignalWake, &c, 1);
    }
}

void RestoreTerminal() {
    if (gCursesActive.exchange(false)) endwin();
}

// Set once the terminal's character set is known to be UTF-8; one value for
// the process, as the locale it comes from is.
std::atomic<bool> gUtf8{false};

// Server texts reach the terminal in their visible form: no page or reply
// can send escape sequences to the user's terminal.
std::string Visible(std::string_view text) { return tx::VisibleText(text, gUtf8.load()); }

class TerminalWindow : public Window {
public:
    TerminalWindow() {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            wakeRead_ = fds[0];
            wakeWrite_ = fds[1];
        }
    }
    ~TerminalWindow() override {
        RestoreTerminal();
        if (wakeRead_ >= 0) close(wakeRead_);
        if (wakeWrite_ >= 0) close(wakeWrite_);
    }

    void AppendLine(std::string_view text) override {
        Update([&] {
            lines_.push_back(Visible(text));
            if (lines_.size() > kKeptLines) lines_.pop_front();
        });
    }
    void SetStatusLine(int line, std::string_view text) override {
        if (line >= 1 && line <= 3) Update([&] { status_[line - 1] = Visible(text); });
    }
    void SetProgressVisible(bool v) override { Update([&] { progressVisible_ = v; }); }
    void SetProgressPosition(int p) override { Update([&] { progress_ = p; }); }
    void SetReceivedVisible(bool v) override { Update([&] { receivedVisible_ = v; }); }
    void SetReceivedText(std::string_view t) override { Update([&] { received_ = Visible(t); }); }
    void SetTitle(std::string_view t) override { Update([&] { title_ = Visible(t); }); }
    void ClearMessages() override { Update([&] { lines_.clear(); }); }
    void SetHangUpChecked(bool c) override { Update([&] { checked_ = c; }); }
    bool HangUpChecked() const override {
        std::lock_guard<std::mutex> l(m_);
        return checked_;
    }

    void ShowErrorBox(std::string_view text) override {
        if (!keyboard_) {  // nobody can confirm the box: show the text and go on
            AppendLine("Error: " + std::string(text));
            return;
        }
        std::unique_lock<std::mutex> l(m_);
        error_ = Visible(text);
        errorOpen_ = true;
        dirty_ = true;
        PokeLoop();
        boxClosed_.wait(l, [this] { return !errorOpen_ || closing_; });
    }

    void Close() override {
        closeRequested_ = true;
        PokeLoop();
    }
    void Wake() override {
        wakeRequested_ = true;
        PokeLoop();
    }

    bool Run(const Handlers& h) override {
        bool keys = keyboard_;
        gSignalWake = wakeWrite_;
        struct sigaction sa{};
        sa.sa_handler = OnSignal;
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
        initscr();
        gCursesActive = true;
        SetExitHook(&RestoreTerminal);
        raw();
        noecho();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        set_escdelay(25);
        curs_set(0);
        mousemask(BUTTON1_CLICKED | BUTTON1_PRESSED, nullptr);
        if (h.onFirstActive) h.onFirstActive();
        auto nextTick = Clock::now() + std::chrono::seconds(1);
        auto lastDraw = Clock::now() - kDrawInterval;
        std::optional<Clock::time_point> closeAt;
        bool byHand = false;
        while (!byHand && !gSignalled) {
            auto now = Clock::now();
            if (closeRequested_ && !closeAt) closeAt = now + kClosingPause;
            if (Dirty() && now - lastDraw >= kDrawInterval) {
                Draw();
                lastDraw = now;
            }
            if (closeAt && now >= *closeAt) break;
            auto wait = nextTick - now;
            if (closeAt) wait = std::min<Clock::duration>(wait, *closeAt - now);
            if (Dirty()) wait = std::min<Clock::duration>(wait, lastDraw + kDrawInterval - now);
            int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
            pollfd fds[2] = {{keys ? STDIN_FILENO : -1, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            poll(fds, 2, ms < 0 ? 0 : ms + 1);
            char drain[64];
            while (wakeRead_ >= 0 && read(wakeRead_, drain, sizeof drain) > 0) {
            }
            if (keys) byHand = HandleKeys(h);
            if (byHand) break;
            if (wakeRequested_.exchange(false) && h.onWake) h.onWake();
            if (Clock::now() >= nextTick) {
                nextTick += std::chrono::seconds(1);
                if (h.onTimer) h.onTimer();
            }
        }
        LeaveScreen();
        {
            std::lock_guard<std::mutex> l(m_);
            closing_ = true;
        }
        boxClosed_.notify_all();
        if (gSignalled && !closeRequested_ && h.onStopSignal) h.onStopSignal(gSignalled);
        // A key or signal during the closing pause only shortens the pause.
        return closeRequested_ || (!byHand && !gSignalled);
    }

private:
    template <typename F>
    void Update(F f) {
        bool wasDirty;
        {
            std::lock_guard<std::mutex> l(m_);
            f();
            wasDirty = dirty_;
            dirty_ = true;
        }
        if (!wasDirty) PokeLoop();  // one wake-up per drawing is enough
    }
    // Makes the loop's poll return at once.
    void PokeLoop() {
        if (wakeWrite_ >= 0) {
            char c = 1;
            (void)write(wakeWrite_, &c, 1);
        }
    }
    bool Dirty() {
        std::lock_guard<std::mutex> l(m_);
        return dirty_;
    }

    // Returns true when the user closed the window.
    bool HandleKeys(const Handlers& h) {
        int ch;
        while ((ch = getch()) != ERR) {
            bool boxOpen;
            {
                std::lock_guard<std::mutex> l(m_);
                boxOpen = errorOpen_;
            }
            if (ch == 3 || ch == 'q' || ch == 'Q') return true;
            if (ch == KEY_RESIZE) {
                Update([] {});
                continue;
            }
            if (boxOpen) {
                bool closeBox = ch == '\n' || ch == '\r' || ch == KEY_ENTER || ch == ' ' || ch == 27;
                MEVENT ev;
                if (ch == KEY_MOUSE && getmouse(&ev) == OK) closeBox = true;
                if (closeBox) {
                    Update([this] { errorOpen_ = false; });
                    boxClosed_.notify_all();
                }
                continue;
            }
            if (ch == 27) return true;
            bool toggle = ch == ' ' || ch == 'h' || ch == 'H';
            MEVENT ev;
            if (ch == KEY_MOUSE && getmouse(&ev) == OK && ev.y == checkRow_) toggle = true;
            if (toggle) {
                Update([this] { checked_ = !checked_; });
                if (h.onHangUpClick) h.onHangUpClick();
            }
        }
        return false;
    }

    void Put(int row, int col, const std::string& text, int width) {
        if (row < 0 || row >= LINES || width <= 0) return;
        mvaddnstr(row, col, text.c_str(), width);
    }

    void Draw() {
        std::unique_lock<std::mutex> l(m_);
        dirty_ = false;
        int w = COLS, hgt = LINES;
        const TerminalLayout layout = LayOutTerminal(hgt);
        erase();
        attron(A_REVERSE);
        mvhline(0, 0, ' ', w);
        Put(0, std::max(0, (w - static_cast<int>(title_.size())) / 2), title_, w);
        attroff(A_REVERSE);
        // The panel with the three status lines.
        if (layout.rules) {
            mvhline(layout.statusTop - 1, 0, '-', w);
            mvhline(layout.statusTop + 3, 0, '-', w);
        }
        for (int i = 0; i < layout.statusRows; ++i) Put(layout.statusTop + i, 1, status_[i], w - 2);
        checkRow_ = layout.checkRow;
        int progressRow = layout.progressRow;
        int rows = layout.listRows;
        if (rows > 0) {
            size_t first = lines_.size() > static_cast<size_t>(rows) ? lines_.size() - static_cast<size_t>(rows) : 0;
            for (size_t i = first; i < lines_.size(); ++i)
                Put(layout.listTop + static_cast<int>(i - first), 0, lines_[i], w);
        }
        if (progressRow >= 0 && progressVisible_ && w > 10) {
            int barWidth = w - 8;
            int filled = barWidth * std::clamp(progress_, 0, 100) / 100;
            std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                              std::string(static_cast<size_t>(barWidth - filled), '.') + "] " +
                              std::to_string(progress_) + "%";
            Put(progressRow, 0, bar, w);
        } else if (receivedVisible_) {
            Put(progressRow, 0, received_, w);
        }
        Put(checkRow_, 0, std::string(checked_ ? "[x]" : "[ ]") + " Hangup when finished", w);
        attron(A_DIM);
        Put(layout.helpRow, 0, "space/h: hang-up option   q: close", w);
        attroff(A_DIM);
        if (errorOpen_) DrawBox(w, hgt);
        l.unlock();
        refresh();
    }

    void DrawBox(int w, int hgt) {
        int boxW = std::min(w - 2, std::max(30, static_cast<int>(error_.size()) + 4));
        if (boxW < 10) return;
        int inner = boxW - 4;
        std::vector<std::string> wrapped;
        for (size_t i = 0; i < error_.size(); i += static_cast<size_t>(inner))
            wrapped.push_back(error_.substr(i, static_cast<size_t>(inner)));
        if (wrapped.empty()) wrapped.push_back("");
        int boxH = static_cast<int>(wrapped.size()) + 4;
        int top = std::max(0, (hgt - boxH) / 2), left = (w - boxW) / 2;
        for (int r = 0; r < boxH; ++r) mvhline(top + r, left, ' ', boxW);
        // Plain ASCII frames look the same on every terminal.
        mvhline(top, left, '-', boxW);
        mvhline(top + boxH - 1, left, '-', boxW);
        mvvline(top, left, '|', boxH);
        mvvline(top, left + boxW - 1, '|', boxH);
        for (int r : {top, top + boxH - 1})
            for (int c : {left, left + boxW - 1}) mvaddch(r, c, '+');
        attron(A_BOLD);
        Put(top, left + 2, " Error ", boxW - 4);
        attroff(A_BOLD);
        for (size_t i = 0; i < wrapped.size(); ++i) Put(top + 1 + static_cast<int>(i), left + 2, wrapped[i], inner);
        attron(A_REVERSE);
        Put(top + boxH - 2, left + (boxW - 6) / 2, " OK ", 6);
        attroff(A_REVERSE);
    }

    // Gives the terminal back and leaves the newest lines readable there.
    void LeaveScreen() {
        RestoreTerminal();
        std::string tail;
        {
            std::lock_guard<std::mutex> l(m_);
            size_t first = lines_.size() > kLinesLeftOnScreen ? lines_.size() - kLinesLeftOnScreen : 0;
            for (size_t i = first; i < lines_.size(); ++i) tail += lines_[i] + "\n";
        }
        WriteStdout(tail);
    }

    mutable std::mutex m_;
    std::condition_variable boxClosed_;
    std::deque<std::string> lines_;
    std::string status_[3], title_, received_, error_;
    bool progressVisible_ = true, receivedVisible_ = false, checked_ = false;
    int progress_ = 0;
    bool errorOpen_ = false, dirty_ = true;
    std::atomic<bool> closing_{false};  // the loop has ended: nobody can close a box any more
    std::atomic<bool> closeRequested_{false}, wakeRequested_{false};
    int checkRow_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    const bool keyboard_ = isatty(STDIN_FILENO) == 1;
};

}  // namespace

TerminalLayout LayOutTerminal(int rows) {
    TerminalLayout layout;
    if (rows < 2) return layout;
    // The bottom rows, from the top down: bar, check box, key help.
    const int bottom = std::min(3, rows - 1);
    int* parts[] = {&layout.progressRow, &layout.checkRow, &layout.helpRow};
    for (int i = 0; i < bottom; ++i) *parts[i] = rows - bottom + i;
    const int middle = rows - 1 - bottom;  // rows 1 .. middle
    if (middle >= 5) {
        layout.rules = true;
        layout.statusTop = 2;
        layout.statusRows = 3;
        layout.listTop = 6;
        layout.listRows = middle - 5;
    } else {
        layout.statusTop = 1;
        layout.statusRows = std::min(3, middle);
        layout.listTop = 1 + layout.statusRows;
    }
    return layout;
}

std::unique_ptr<Window> MakeTerminalWindow() {
    // A terminal that is unknown or cannot place the cursor gets plain output.
    setlocale(LC_CTYPE, "");
    gUtf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return nullptr;
    char cup[] = "cup";
    char* move = tigetstr(cup);
    if (move == nullptr || move == reinterpret_cast<char*>(-1)) return nullptr;
    return std::make_unique<TerminalWindow>();
}

}  // namespace ui
