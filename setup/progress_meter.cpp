/*
 * Draws a two-colour progress bar with a percentage straight onto a page's device context. SetUp
 * acquires the context, pens, brushes and font, Draw uses them for each update, and TearDown gives
 * them back. All three share one static Meter, so only one page can be served at a time, and each
 * SetUp needs its TearDown before the next.
 */
#include "progress_meter.h"

#include "input_pages.h"
#include "runtime/proceed.h"

#include <string>

namespace ProgressMeter {
// Holds the percentage of the latest Draw; SetUp does not reset it.
std::int32_t LastPercent = 0;

constexpr int FrameControl = 101;
constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF White = RGB(255, 255, 255);

// The meter of the page it serves, cleared by SetUp and held until TearDown.
// LastPercent stays outside: it lasts from one page to the next.
struct MeterState {
    HWND Page = nullptr;
    HDC Dc = nullptr;
    MeterGeometry Geometry = {};
    HPEN RedPen = nullptr, WhitePen = nullptr;
    HBRUSH RedBrush = nullptr, WhiteBrush = nullptr;
    HFONT Font = nullptr;
    HGDIOBJ PreviousPen = nullptr, PreviousBrush = nullptr, PreviousFont = nullptr;
};
static MeterState Meter;

static PixelRect ScreenRectOf(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

void SetUp(HWND page)
{
    Meter = {};
    Meter.Page = page;
    Meter.Dc = GetDC(page);
    const PixelRect frame = ScreenRectOf(GetDlgItem(page, FrameControl));
    const PixelRect pageRect = ScreenRectOf(page);
    // The geometry depends only on the frame's offset within the page, so centring the page
    // afterwards does not upset it.
    Meter.Geometry = MeterGeometryOf(frame, pageRect, GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYCAPTION),
                                     GetSystemMetrics(SM_CYBORDER));

    Meter.RedPen = CreatePen(PS_SOLID, 1, Red);
    Meter.WhitePen = CreatePen(PS_SOLID, 1, White);
    // The context's original pen is kept here, as the brush and font are below, for TearDown to
    // put back.
    Meter.PreviousPen = SelectObject(Meter.Dc, Meter.RedPen);
    Meter.RedBrush = CreateSolidBrush(Red);
    Meter.WhiteBrush = CreateSolidBrush(White);
    Meter.PreviousBrush = SelectObject(Meter.Dc, Meter.RedBrush);

    CentreOnScreen(page);
    // Set afresh for each page, so a value left by an earlier one does not carry over.
    Proceed = 1;

    // Lets the bar's red and white show behind the percentage text.
    SetBkMode(Meter.Dc, TRANSPARENT);
    Meter.Font = CreateFontA(16, 0, 0, 0, 0, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "Arial");
    Meter.PreviousFont = SelectObject(Meter.Dc, Meter.Font);
    SetTextColor(Meter.Dc, RGB(0, 0, 0));
}

std::int32_t PercentOf(std::int32_t done, std::int32_t total)
{
    return MeterPercent(done, total);
}

// Red up to the boundary, white from there; the text over both.
void Draw(std::int32_t done, std::int32_t total)
{
    const PixelRect& bar = Meter.Geometry.MeterRect;
    const std::int32_t x = MeterBoundary(Meter.Geometry, done, total);
    const std::int32_t percent = PercentOf(done, total);

    // Rectangle fills with the brush and outlines with the pen, so both must change together or a
    // block gets an edge of the other colour.
    SelectObject(Meter.Dc, Meter.RedBrush);
    SelectObject(Meter.Dc, Meter.RedPen);
    Rectangle(Meter.Dc, bar.Left, bar.Top, x, bar.Bottom);
    LastPercent = percent;
    SelectObject(Meter.Dc, Meter.WhiteBrush);
    SelectObject(Meter.Dc, Meter.WhitePen);
    Rectangle(Meter.Dc, x, bar.Top, bar.Right, bar.Bottom);

    // Drawn last, because the two blocks have just painted over the previous percentage.
    const std::string text = std::to_string(percent) + "%";
    TextOutA(Meter.Dc, Meter.Geometry.TextX, Meter.Geometry.TextY, text.c_str(), static_cast<int>(text.size()));
}

void TearDown()
{
    // The original objects go back first, since GDI objects must not be deleted while selected
    // into a context.
    SelectObject(Meter.Dc, Meter.PreviousFont);
    DeleteObject(Meter.Font);
    SelectObject(Meter.Dc, Meter.PreviousPen);
    SelectObject(Meter.Dc, Meter.PreviousBrush);
    DeleteObject(Meter.RedPen);
    DeleteObject(Meter.WhitePen);
    DeleteObject(Meter.RedBrush);
    DeleteObject(Meter.WhiteBrush);
    ReleaseDC(Meter.Page, Meter.Dc);
}
}  // namespace ProgressMeter
