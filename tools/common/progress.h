#pragma once
// A one-line progress bar on a terminal: redrawn in place when the percentage
// changes, as wide as the terminal leaves room for (never wrapping onto a second
// line), erased when done or interrupted. Draws nothing when not shown.

#include <cstdint>
#include <ostream>
#include <string>

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

class ProgressBar {
public:
    ProgressBar(std::ostream& out, bool shown, std::string label);
    ~ProgressBar();
    void Show(std::int64_t done, std::int64_t total);

private:
    std::ostream& out_;
    bool shown_;
    std::string label_;
    int percent_ = -1;
    int drawn_ = 0;  // the columns of the line last drawn
};
