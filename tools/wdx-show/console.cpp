// Standard output and standard error: data buffered and written with
// write(2), so that a failed write (a full disk) is seen and kept; messages
// and the progress line kept apart from the data on a terminal.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "wdx_show.h"

namespace wdx_show {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFlushAt = 64 * 1024;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Whether standard output and standard error go to the same place (2>&1),
// where messages must follow the data written before them.
bool SameTarget() {
    struct stat out {
    }, err{};
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

struct Console {
    std::string Pending;
    int WriteErrno = 0;
    bool OutIsTerminal = isatty(STDOUT_FILENO) == 1;
    bool ErrIsTerminal = isatty(STDERR_FILENO) == 1;
    bool KeepOrder = OutIsTerminal || SameTarget();

    bool ProgressOn = false;  // this run shows progress
    bool LineDrawn = false;   // the line is on the screen now
    std::size_t Total = 0, Done = 0;
    Clock::time_point Start, LastDraw;
    std::string Phase;
    int Percent = -1;
};

Console& State() {
    static Console console;
    return console;
}

bool WriteAll(int Fd, std::string_view Text) {
    while (!Text.empty()) {
        ssize_t written = write(Fd, Text.data(), Text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        Text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void ClearLine() {
    Console& console = State();
    if (!console.LineDrawn) return;
    WriteAll(STDERR_FILENO, "\r\033[K");
    console.LineDrawn = false;
}

void Draw(bool Force) {
    Console& console = State();
    if (!console.ProgressOn) return;
    Clock::time_point now = Clock::now();
    if (!Force && now - console.LastDraw < kRedrawEvery) return;
    console.LastDraw = now;
    // Data that shares the terminal goes first, so the line stays last.
    if (console.OutIsTerminal) FlushOut();
    std::string text = "\r" + std::string(kProgramName) + ":";
    if (console.Total > 1) {
        double seconds = std::chrono::duration<double>(now - console.Start).count();
        char count[96];
        std::snprintf(count, sizeof count, " %zu/%zu files, %.0f files/s", console.Done,
                      console.Total,
                      seconds > 0 ? static_cast<double>(console.Done) / seconds : 0.0);
        text += count;
    }
    if (console.Percent >= 0) {
        text += (console.Total > 1 ? ", " : " ") + console.Phase + " " +
                std::to_string(console.Percent) + "%";
    }
    text += "\033[K";
    WriteAll(STDERR_FILENO, text);
    console.LineDrawn = true;
}

}  // namespace

void Out(std::string_view Text) {
    Console& console = State();
    if (console.WriteErrno != 0) return;
    if (console.LineDrawn && console.OutIsTerminal) ClearLine();
    console.Pending.append(Text);
    if (console.Pending.size() >= kFlushAt) FlushOut();
}

void EndRecord() {
    if (State().OutIsTerminal) FlushOut();
}

bool FlushOut() {
    Console& console = State();
    if (console.WriteErrno == 0 && !console.Pending.empty()) {
        if (!WriteAll(STDOUT_FILENO, console.Pending)) console.WriteErrno = errno ? errno : EIO;
    }
    console.Pending.clear();
    return console.WriteErrno == 0;
}

bool OutFailed() {
    return State().WriteErrno != 0;
}

std::string OutError() {
    return std::strerror(State().WriteErrno);
}

void Diagnose(std::string_view Message) {
    Console& console = State();
    ClearLine();
    if (console.KeepOrder) FlushOut();
    std::string line = std::string(kProgramName) + ": ";
    line.append(Message);
    line += '\n';
    WriteAll(STDERR_FILENO, line);
}

void BeginProgress(std::size_t Total) {
    Console& console = State();
    console.ProgressOn = console.ErrIsTerminal && Total > 1;
    console.Total = Total;
    console.Done = 0;
    console.Start = console.LastDraw = Clock::now();
    console.Percent = -1;
}

void AdvanceProgress() {
    Console& console = State();
    ++console.Done;
    console.Percent = -1;
    Draw(false);
}

void ShowPhase(const char* Phase, int Percent) {
    Console& console = State();
    if (!console.ErrIsTerminal) return;
    // A single document shows its own phases; a run of files its count too.
    console.ProgressOn = true;
    console.Phase = Phase ? Phase : "";
    console.Percent = Percent < 0 ? 0 : Percent > 100 ? 100 : Percent;
    Draw(false);
}

void EndProgress() {
    ClearLine();
    State().ProgressOn = false;
}

}  // namespace wdx_show
