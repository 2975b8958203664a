// Standard output and standard error: data buffered and written with
// write(2), so that a failed write (a full disk) is seen and kept; messages
// and the progress line kept apart from the data on a terminal.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFlushAt = 64 * 1024;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

struct Console {
    std::string pending;
    int write_errno = 0;
    bool out_is_terminal = IsTerminal(kStandardOutput);
    bool err_is_terminal = IsTerminal(kStandardError);
    bool keep_order = out_is_terminal || SameTarget();

    bool progress_on = false;  // this run shows progress
    bool line_drawn = false;   // the line is on the screen now
    std::size_t total = 0, done = 0;
    Clock::time_point start, last_draw;
    std::string phase;
    int percent = -1;
};

Console& State() {
    static Console console;
    return console;
}

void ClearLine() {
    Console& console = State();
    if (!console.line_drawn) return;
    WriteAll(kStandardError, "\r\033[K");
    console.line_drawn = false;
}

void Draw(bool Force) {
    Console& console = State();
    if (!console.progress_on) return;
    Clock::time_point now = Clock::now();
    if (!Force && now - console.last_draw < kRedrawEvery) return;
    console.last_draw = now;
    // Data that shares the terminal goes first, so the line stays last.
    if (console.out_is_terminal) FlushOut();
    std::string text = "\r" + std::string(kProgramName) + ":";
    if (console.total > 1) {
        double seconds = std::chrono::duration<double>(now - console.start).count();
        char count[96];
        std::snprintf(count, sizeof count, " %zu/%zu files, %.0f files/s", console.done,
                      console.total,
                      seconds > 0 ? static_cast<double>(console.done) / seconds : 0.0);
        text += count;
    }
    if (console.percent >= 0) {
        text += (console.total > 1 ? ", " : " ") + console.phase + " " +
                std::to_string(console.percent) + "%";
    }
    text += "\033[K";
    WriteAll(kStandardError, text);
    console.line_drawn = true;
}

}  // namespace

void Out(std::string_view Text) {
    Console& console = State();
    if (console.write_errno != 0) return;
    if (console.line_drawn && console.out_is_terminal) ClearLine();
    console.pending.append(Text);
    if (console.pending.size() >= kFlushAt) FlushOut();
}

void EndRecord() {
    if (State().out_is_terminal) FlushOut();
}

bool FlushOut() {
    Console& console = State();
    if (console.write_errno == 0 && !console.pending.empty()) {
        if (!WriteAll(kStandardOutput, console.pending)) console.write_errno = errno ? errno : EIO;
    }
    console.pending.clear();
    return console.write_errno == 0;
}

bool OutFailed() {
    return State().write_errno != 0;
}

std::string OutError() {
    return std::strerror(State().write_errno);
}

void Diagnose(std::string_view Message) {
    Console& console = State();
    ClearLine();
    if (console.keep_order) FlushOut();
    std::string line = std::string(kProgramName) + ": ";
    line.append(Message);
    line += '\n';
    WriteAll(kStandardError, line);
}

void BeginProgress(std::size_t Total) {
    Console& console = State();
    console.progress_on = console.err_is_terminal && Total > 1;
    console.total = Total;
    console.done = 0;
    console.start = console.last_draw = Clock::now();
    console.percent = -1;
}

void AdvanceProgress() {
    Console& console = State();
    ++console.done;
    console.percent = -1;
    Draw(false);
}

void ShowPhase(const char* Phase, int Percent) {
    Console& console = State();
    if (!console.err_is_terminal) return;
    // A single document shows its own phases; a run of files its count too.
    console.progress_on = true;
    console.phase = Phase ? Phase : "";
    console.percent = Percent < 0 ? 0 : Percent > 100 ? 100 : Percent;
    Draw(false);
}

void EndProgress() {
    ClearLine();
    State().progress_on = false;
}

}  // namespace wdx_show
