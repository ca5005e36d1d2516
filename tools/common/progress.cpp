#include "tools/common/progress.h"

#include <cstdio>

#include <algorithm>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
bool StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}
// The width of the console window standard error writes to, 0 when unknown.
static int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}
#else
#include <sys/ioctl.h>
#include <unistd.h>
bool StandardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}
// The width of the terminal standard error writes to, asked anew at each redraw so
// that a resized window is followed; 0 when unknown.
static int TerminalColumns()
{
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
#endif

constexpr int MostBarWidth = 40;

// The columns the bar's line may take: three less than the width, so that the
// "^C" a terminal echoes after it on Ctrl+C fits too and the last column stays
// free (a character there wraps on some terminals). COLUMNS stands in when the
// terminal does not say; 80 when nothing does.
static int LineRoom()
{
    int columns = TerminalColumns();
    if (columns <= 0) {
        const char* variable = std::getenv("COLUMNS");
        columns = variable != nullptr ? std::atoi(variable) : 0;
    }
    return (columns > 0 ? columns : 80) - 3;
}

#ifdef _WIN32
// The console without its virtual-terminal mode knows no erase sequence: the line
// is blanked with spaces, the two of an echoed "^C" with it.
static std::string LineEraser(int drawn)
{
    return "\r" + std::string(static_cast<std::size_t>(drawn + 2), ' ') + "\r";
}
#else
// "ESC [ K" erases from the cursor to the end of the line: whatever the terminal
// shows there, the echoed "^C" too, and whatever the width is by now.
static std::string LineEraser(int)
{
    return "\r\x1b[K";
}
#endif

ProgressBar::ProgressBar(std::ostream& out, bool shown, std::string label)
    : out_(out), shown_(shown), label_(std::move(label))
{
}

ProgressBar::~ProgressBar()
{
    // Runs on an interrupt too, as Interrupted unwinds: the line is erased, and the
    // "^C" the terminal echoed after it with it.
    if (shown_ && drawn_ > 0)
        out_ << LineEraser(drawn_) << std::flush;
}

void ProgressBar::Show(std::int64_t done, std::int64_t total)
{
    if (!shown_ || total <= 0)
        return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == percent_)
        return;
    percent_ = percent;
    // "label [####    ] 100%": the bar narrows to what the line leaves, and goes when
    // even the label and the percentage hardly fit.
    const std::string figure = " " + std::to_string(percent) + "%";
    const int room = LineRoom();
    const int barWidth = std::min(MostBarWidth, room - static_cast<int>(label_.size() + 3 + 5));
    std::string line = label_;
    if (barWidth >= 5) {
        const int filled = percent * barWidth / 100;
        line += " [" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "]";
    }
    line = (line + figure).substr(0, static_cast<std::size_t>(std::max(room, 0)));
    // The spaces blank what a longer line drawn before (at a wider width) left.
    const int blank = std::max(0, std::min(drawn_, room) - static_cast<int>(line.size()));
    out_ << '\r' << line << std::string(blank, ' ') << std::flush;
    drawn_ = static_cast<int>(line.size()) + blank;
}
