// The progress meter drawn into the work pages' templates: where the bar lies in the
// black frame, red and white as the fraction says, and the set-up's side effects.
#include "shell_page_driver.h"

#include "runtime/proceed.h"
#include "setup/driver.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"

#include <gtest/gtest.h>

namespace {

constexpr COLORREF Red = RGB(255, 0, 0), White = RGB(255, 255, 255), Black = RGB(0, 0, 0);

// SetUp runs while the page is being initialized, so the meter is ready before a test's action
// draws. FALSE leaves the messages to the dialog manager's default handling.
INT_PTR CALLBACK MeterPageProc(HWND page, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
        ProgressMeter::SetUp(page);
    return FALSE;
}

// The frame control's rectangle in the page's client area.
RECT FrameOf(HWND page)
{
    // GetWindowRect gives screen coordinates; a null source window means the screen, and the
    // rectangle is converted as two points.
    RECT frame;
    GetWindowRect(GetDlgItem(page, 101), &frame);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&frame), 2);
    return frame;
}

COLORREF PixelAt(HWND page, int x, int y)
{
    // GDI may hold drawing calls back in a batch, so they are flushed before the pixel is read.
    GdiFlush();
    HDC dc = GetDC(page);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(page, dc);
    return colour;
}

class Meter : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { FillSetupState(GetModuleHandleA(nullptr)); }
};

TEST_P(Meter, SetUpCentresThePageAndLetsTheWorkProceed)
{
    // Both start at values that SetUp could not leave by chance: Proceed must change to 1, and 37
    // must survive.
    Proceed = 0;
    ProgressMeter::LastPercent = 37;
    RunPageWith(GetParam(), MeterPageProc, [](HWND page) {
        RECT r;
        // The page has no parent, so its rectangle is in screen coordinates. On a screen 1024
        // wide, a page 300 wide starts at 512 - 150 = 362.
        GetWindowRect(page, &r);
        EXPECT_EQ(r.left, SetupState.ScreenWidth / 2 - (r.right - r.left) / 2);
        EXPECT_EQ(r.top, SetupState.ScreenHeight / 2 - (r.bottom - r.top) / 2);
        EXPECT_EQ(Proceed, 1);
        EXPECT_EQ(ProgressMeter::LastPercent, 37);  // left for the callers
        ProgressMeter::TearDown();
    });
}

TEST_P(Meter, BarLiesTwoPixelsInsideTheFrameRedThenWhite)
{
    RunPageWith(GetParam(), MeterPageProc, [](HWND page) {
        // Pending painting is done now, since a later WM_PAINT could cover the bar that Draw puts
        // on the page directly.
        UpdateWindow(page);
        const RECT f = FrameOf(page);
        const int y = f.top + 3;                           // above the text
        // A RECT's right edge lies one past its last column. For a frame from 10 to 110, the
        // frame's columns are 10 and 109, the gaps 11 and 108, and the bar runs from 12 to 107.
        const int left = f.left + 2, right = f.right - 3;  // the bar's first and last columns
        const COLORREF frameColour = PixelAt(page, f.left, y);

        ProgressMeter::Draw(1, 4);
        EXPECT_EQ(ProgressMeter::LastPercent, 25);
        EXPECT_EQ(PixelAt(page, f.left, y), frameColour) << "the frame stays";
        EXPECT_NE(PixelAt(page, f.left + 1, y), Red) << "a gap between frame and bar";
        EXPECT_EQ(PixelAt(page, left, y), Red);
        EXPECT_EQ(PixelAt(page, left, f.top + 2), Red) << "top row of the bar";
        EXPECT_NE(PixelAt(page, left, f.top + 1), Red);
        EXPECT_EQ(PixelAt(page, right, y), White);
        EXPECT_NE(PixelAt(page, right + 1, y), White);
        EXPECT_EQ(PixelAt(page, f.right - 1, y), frameColour) << "the frame stays";
        EXPECT_EQ(PixelAt(page, f.right - 1, y), PixelAt(page, f.left, f.top)) << "the frame is one colour";

        ProgressMeter::Draw(0, 4);  // white covers the earlier red
        EXPECT_EQ(ProgressMeter::LastPercent, 0);
        EXPECT_EQ(PixelAt(page, left, y), White);

        ProgressMeter::Draw(4, 4);
        EXPECT_EQ(ProgressMeter::LastPercent, 100);
        EXPECT_EQ(PixelAt(page, left, y), Red);
        EXPECT_EQ(PixelAt(page, right, y), Red);

        // 9 of 4 gives 9 * 100 / 4 = 225, and the bar is red up to its last column.
        ProgressMeter::Draw(9, 4);  // not clamped
        EXPECT_EQ(ProgressMeter::LastPercent, 225);
        EXPECT_EQ(PixelAt(page, right, y), Red);
        ProgressMeter::TearDown();
    });
}

TEST_P(Meter, PercentageIsDrawnInBlackInTheMiddle)
{
    RunPageWith(GetParam(), MeterPageProc, [](HWND page) {
        UpdateWindow(page);
        const RECT f = FrameOf(page);
        ProgressMeter::Draw(0, 1);  // all white, so any black inside is the text
        int black = 0;
        for (int x = f.left + 2; x < f.right - 2; ++x)
            for (int y = f.top + 2; y < f.bottom - 2; ++y)
                if (PixelAt(page, x, y) == Black) {
                    ++black;
                    EXPECT_GT(x, (f.left + f.right) / 2 - 20);
                    EXPECT_LT(x, (f.left + f.right) / 2 + 20);
                }
        // Without this the test would pass when no text was drawn, because the position checks run
        // for black pixels alone.
        EXPECT_GT(black, 10);
        ProgressMeter::TearDown();
    });
}

INSTANTIATE_TEST_SUITE_P(WorkPages, Meter, ::testing::Values("IProgress", "Progress"));

}  // namespace
