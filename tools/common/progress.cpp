#include "tools/common/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
bool StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}
#else
#include <unistd.h>
bool StandardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}
#endif

constexpr int BarWidth = 40;

ProgressBar::ProgressBar(std::ostream& out, bool shown, std::string label)
    : out_(out), shown_(shown), label_(std::move(label))
{
}

ProgressBar::~ProgressBar()
{
    if (shown_ && percent_ >= 0)
        out_ << '\r' << std::string(label_.size() + BarWidth + 8, ' ') << '\r' << std::flush;
}

void ProgressBar::Show(std::int64_t done, std::int64_t total)
{
    if (!shown_ || total <= 0)
        return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == percent_)
        return;
    percent_ = percent;
    const int filled = percent * BarWidth / 100;
    out_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(BarWidth - filled, ' ') << "] " << percent
         << "%" << std::flush;
}
