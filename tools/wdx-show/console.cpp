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
// The input escaped at a time: its escaped form, at most a few times longer,
// goes straight into the buffer, so a value of any length costs no copy.
constexpr std::size_t kPieceSize = 16 * 1024;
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

// The end of the first piece of Text of at most Limit (> 4) bytes, or its
// size when it fits.
std::size_t PieceEnd(std::string_view Text, std::size_t Limit) {
    if (Text.size() <= Limit) return Text.size();
    const auto continuation = [Text](std::size_t At) {
        return (static_cast<unsigned char>(Text[At]) & 0xC0) == 0x80;
    };
    for (std::size_t at = Limit; at + 4 > Limit && at > 1; --at) {
        if (continuation(at)) continue;
        return Text[at] == '\n' && Text[at - 1] == '\r' ? at - 1 : at;
    }
    // Four continuation bytes in a row: no character goes across Limit.
    return Limit;
}

}  // namespace

void Out(std::string_view Text) {
    Console& console = State();
    if (console.write_errno != 0) return;
    if (console.line_drawn && console.out_is_terminal) ClearLine();
    console.pending.append(Text);
    if (console.pending.size() >= kFlushAt) FlushOut();
}

void OutEscaped(std::string_view Text, void (*Escape)(std::string& Out, std::string_view Piece)) {
    Console& console = State();
    while (!Text.empty() && console.write_errno == 0) {
        if (console.line_drawn && console.out_is_terminal) ClearLine();
        const std::size_t end = PieceEnd(Text, kPieceSize);
        Escape(console.pending, Text.substr(0, end));
        Text.remove_prefix(end);
        if (console.pending.size() >= kFlushAt) FlushOut();
    }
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

int UsageError(std::string_view Message) {
    Diagnose(EscapeText(Message));
    return kExitUsage;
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
