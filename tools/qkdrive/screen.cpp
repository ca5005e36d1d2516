/*
 * Takes pictures of the screen through GDI and saves, sums or compares them. Capture does the work
 * for the bitmap file, the checksum and the icon comparison: it draws into a temporary DIB and
 * copies the pixels into an Image, which is filled only on success. ScreenPixel reads the screen
 * directly instead.
 */
#include "screen.h"

#include <cstdio>
#include <vector>

namespace {

// A 24-bit bottom-up DIB, as .bmp files store rows.
struct Image {
    BITMAPINFOHEADER Header = {};
    std::vector<unsigned char> Pixels;
};

// Rows of a 24-bit DIB are padded to a multiple of four bytes.
int RowBytes(int width)
{
    // A width of 5 needs 15 bytes: 15 + 3 = 18, and clearing the two low bits gives 16.
    return (width * 3 + 3) & ~3;
}

BITMAPINFO DibInfo(int width, int height)
{
    BITMAPINFO info = {};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = RowBytes(width) * height;
    return info;
}

// Copies an area of the screen into a DIB; or, when an icon is given, draws the
// icon at its own size on the colour of the area's top-left screen pixel.
bool Capture(const RECT& area, HICON icon, Image& image)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO info = DibInfo(width, height);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (icon) {
            // This colour shows through the icon's transparent parts, so a comparison with the
            // screen relies on the area's corner pixel being plain background.
            HBRUSH background = CreateSolidBrush(GetPixel(screen, area.left, area.top));
            const RECT whole = {0, 0, width, height};
            FillRect(memory, &whole, background);
            DeleteObject(background);
            ok = DrawIconEx(memory, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
        } else {
            ok = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
        }
        // GDI may batch drawing calls; the flush completes them before the pixels are read
        // directly.
        GdiFlush();
        // The bitmap must leave the device context before it can be deleted.
        SelectObject(memory, old);
        if (ok) {
            const auto* bytes = static_cast<const unsigned char*>(pixels);
            image.Header = info.bmiHeader;
            // The pixel memory belongs to the bitmap and goes with it, so it is copied out before
            // DeleteObject.
            image.Pixels.assign(bytes, bytes + info.bmiHeader.biSizeImage);
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

bool CaptureScreen(Image& image)
{
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return Capture(screen, nullptr, image);
}

bool WriteBitmapFile(const std::string& path, const Image& image)
{
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof image.Header;
    file.bfSize = file.bfOffBits + image.Header.biSizeImage;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                    std::fwrite(&image.Header, sizeof image.Header, 1, out) == 1 &&
                    std::fwrite(image.Pixels.data(), image.Pixels.size(), 1, out) == 1;
    // fclose stands first so that the file is closed even after a failed write; an error while
    // flushing the last data also counts as failure.
    return std::fclose(out) == 0 && ok;
}

}  // namespace

bool SaveScreenBitmap(const std::string& path)
{
    Image image;
    return CaptureScreen(image) && WriteBitmapFile(path, image);
}

unsigned long ScreenChecksum()
{
    Image image;
    if (!CaptureScreen(image))
        return 0;
    unsigned long sum = 5381;
    // The order of the bytes matters, and overflow simply wraps. A first byte of 1 gives 5381 * 33
    // + 1 = 177574.
    for (unsigned char byte : image.Pixels)
        sum = sum * 33 + byte;
    return sum;
}

long IconDifference(const RECT& area, HICON icon)
{
    Image shown, drawn;
    // Both captures use the same area, so their pixel buffers have equal size and one index serves
    // both.
    if (!Capture(area, nullptr, shown) || !Capture(area, icon, drawn))
        return -1;
    long differing = 0;
    for (std::size_t i = 0; i + 2 < shown.Pixels.size(); i += 3)
        if (shown.Pixels[i] != drawn.Pixels[i] || shown.Pixels[i + 1] != drawn.Pixels[i + 1] ||
            shown.Pixels[i + 2] != drawn.Pixels[i + 2])
            ++differing;
    return differing;
}

long ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    if (colour == CLR_INVALID)
        return -1;
    // COLORREF keeps red in its low byte; this puts it on top, so red 255, green 128, blue 0 gives
    // 0xFF8000. No colour can equal the -1 for failure.
    return static_cast<long>(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
}
