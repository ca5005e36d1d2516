#include "backdrop.h"

#include "product_settings.h"
#include "runtime/fatal_report.h"
#include "setup_state.h"

#include <cstring>

static void FillWithColour(HDC dc, const RECT& area, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

// The vertical gradient, one brush per pixel row; one fill when the colours are equal.
static void PaintGradient(HDC dc)
{
    const std::int32_t width = SetupState.ScreenWidth;
    const std::int32_t height = SetupState.ScreenHeight;
    const GradientColour top = ChannelsOf(ProductSettings.GradientTopColour);
    const GradientColour bottom = ChannelsOf(ProductSettings.GradientBottomColour);
    if (GradientSteps(top, bottom) == 0) {
        FillWithColour(dc, RECT{0, 0, width, height}, ColourOf(top));
        return;
    }
    ForEachGradientRow(top, bottom, height, [&](std::int32_t y, std::uint32_t colour) {
        FillWithColour(dc, RECT{0, y, width, y + 1}, colour);
    });
}

static void WriteText(HDC dc, int x, int y, const char* text)
{
    TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text)));
}

// The title and, 2 pixels right and 3 down, its shadow; leaves the title colour set.
static void PaintTitle(HDC dc)
{
    HFONT font = CreateFontA(44, 0, 0, 0, 900, TRUE, FALSE, FALSE, 0, 0, 0, 0, 0, "Times New Roman");
    HGDIOBJ previous = SelectObject(dc, font);
    SetTextColor(dc, ShadowColourFor(ProductSettings.TitleColour));
    WriteText(dc, 24, 28, ProductSettings.TitleText);
    SetTextColor(dc, ProductSettings.TitleColour);
    WriteText(dc, 22, 25, ProductSettings.TitleText);
    SelectObject(dc, previous);
    DeleteObject(font);
}

// The logo centred horizontally, its bottom edge 6 pixels above the screen's.
static void PaintLogo(HDC dc)
{
    HDC memory = CreateCompatibleDC(dc);
    SelectObject(memory, SetupState.LogoBitmap);
    BitBlt(dc, SetupState.ScreenWidth / 2 - 102, SetupState.ScreenHeight - 72, 204, 66, memory, 0, 0, SRCCOPY);
    DeleteDC(memory);
}

// The notice at the bottom right, in the colour the title left set.
static void PaintNotice(HDC dc)
{
    HFONT font = CreateFontA(12, 0, 0, 0, 900, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "Small");
    HGDIOBJ previous = SelectObject(dc, font);
    WriteText(dc, SetupState.ScreenWidth - 250, SetupState.ScreenHeight - 20, ProductSettings.NoticeText);
    SelectObject(dc, previous);
    DeleteObject(font);
}

// Paints the whole window through its own drawing context, so that nothing is
// clipped to the update region.
void PaintBackdrop()
{
    HDC dc = GetDC(SetupState.BackdropWnd);
    PaintGradient(dc);
    SetBkMode(dc, TRANSPARENT);
    PaintTitle(dc);
    PaintLogo(dc);
    PaintNotice(dc);
    ReleaseDC(SetupState.BackdropWnd, dc);
}

LRESULT CALLBACK BackdropWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardProcedure([&] {
        switch (message) {
        case WM_DESTROY:
        case WM_CLOSE: PostMessageA(window, WM_QUIT, 0, 0); break;
        case WM_PAINT: PaintBackdrop(); break;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    });
}
