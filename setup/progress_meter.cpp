#include "progress_meter.h"

#include "input_pages.h"
#include "runtime/proceed.h"

#include <string>

namespace ProgressMeter {
std::int32_t LastPercent = 0;

constexpr int FrameControl = 101;
constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF White = RGB(255, 255, 255);

// The meter of the page it serves, from SetUp to TearDown.
static HWND MeterPage;
static HDC MeterDc;
static MeterGeometry Geometry;
static HPEN RedPen, WhitePen;
static HBRUSH RedBrush, WhiteBrush;
static HFONT MeterFont;
static HGDIOBJ PreviousPen, PreviousBrush, PreviousFont;

static PixelRect ScreenRectOf(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

void SetUp(HWND page)
{
    MeterPage = page;
    MeterDc = GetDC(page);
    const PixelRect frame = ScreenRectOf(GetDlgItem(page, FrameControl));
    const PixelRect pageRect = ScreenRectOf(page);
    Geometry = MeterGeometryOf(frame, pageRect, GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYCAPTION),
                               GetSystemMetrics(SM_CYBORDER));

    RedPen = CreatePen(PS_SOLID, 1, Red);
    WhitePen = CreatePen(PS_SOLID, 1, White);
    PreviousPen = SelectObject(MeterDc, RedPen);
    RedBrush = CreateSolidBrush(Red);
    WhiteBrush = CreateSolidBrush(White);
    PreviousBrush = SelectObject(MeterDc, RedBrush);

    CentreOnScreen(page);
    Proceed = 1;

    SetBkMode(MeterDc, TRANSPARENT);
    MeterFont = CreateFontA(16, 0, 0, 0, 0, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "Arial");
    PreviousFont = SelectObject(MeterDc, MeterFont);
    SetTextColor(MeterDc, RGB(0, 0, 0));
}

// Red up to the boundary, white from there; the text over both.
void Draw(std::int32_t done, std::int32_t total)
{
    const PixelRect& bar = Geometry.MeterRect;
    const std::int32_t x = MeterBoundary(Geometry, done, total);
    const std::int32_t percent = PercentOf(done, total);

    SelectObject(MeterDc, RedBrush);
    SelectObject(MeterDc, RedPen);
    Rectangle(MeterDc, bar.left, bar.top, x, bar.bottom);
    LastPercent = percent;
    SelectObject(MeterDc, WhiteBrush);
    SelectObject(MeterDc, WhitePen);
    Rectangle(MeterDc, x, bar.top, bar.right, bar.bottom);

    const std::string text = std::to_string(percent) + "%";
    TextOutA(MeterDc, Geometry.TextX, Geometry.TextY, text.c_str(), static_cast<int>(text.size()));
}

void TearDown()
{
    SelectObject(MeterDc, PreviousFont);
    DeleteObject(MeterFont);
    SelectObject(MeterDc, PreviousPen);
    SelectObject(MeterDc, PreviousBrush);
    DeleteObject(RedPen);
    DeleteObject(WhitePen);
    DeleteObject(RedBrush);
    DeleteObject(WhiteBrush);
    ReleaseDC(MeterPage, MeterDc);
}
}  // namespace ProgressMeter
