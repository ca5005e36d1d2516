// The five page templates as they are compiled into the program: style, font,
// rectangle, caption and every control with its class, id, text, style and place.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME and DS_SETFONT together. The last of
// these tells LoadTemplate that a point size and a font name follow the caption.
constexpr DWORD PageStyle = 0x90C800C0;
constexpr DWORD Child = WS_CHILD | WS_VISIBLE;
// The ordinals by which a dialog template names the predefined window classes, in place of a class
// name.
constexpr std::uint16_t Button = 0x80, Edit = 0x81, Static = 0x82;

// Serves both for controls read from the resource and for the expected ones. The tables fill it by
// position, so its fields must keep their order.
struct Control {
    std::uint16_t ClassAtom;
    // A template stores 16 bits, so an id of -1, usual for static text, appears as 65535.
    std::uint16_t Id;
    std::string Text;
    DWORD Style;
    // In dialog units, which Windows scales by the page's font, not in pixels.
    short X, Y, Width, Height;
};

struct Template {
    DWORD Style = 0, ExtendedStyle = 0;
    short X = 0, Y = 0, Width = 0, Height = 0;
    std::string Menu, Class, Caption, Font;
    std::uint16_t PointSize = 0;
    std::vector<Control> Controls;
};

// Reads the classic DLGTEMPLATE layout: 16-bit words, strings in UTF-16 (ASCII here),
// a name-or-ordinal as 0xFFFF and a word, items aligned on 32 bits.
class TemplateReader {
public:
    // The reader knows no length and checks no bounds. The calls must follow the template's layout
    // exactly, as one read too many or too few shifts everything after it.
    explicit TemplateReader(const std::uint8_t* bytes) : start_(bytes), at_(bytes) {}

    std::uint16_t Word()
    {
        const std::uint16_t value = static_cast<std::uint16_t>(at_[0] | at_[1] << 8);
        at_ += 2;
        return value;
    }
    DWORD DoubleWord()
    {
        // The low word comes first and has a statement of its own, because the operands of | may
        // be evaluated in either order. The words 0x00C0 and 0x90C8 give 0x90C800C0. The high word
        // is widened before the shift, which would otherwise overflow an int.
        const DWORD low = Word();
        return low | static_cast<DWORD>(Word()) << 16;
    }
    short Short() { return static_cast<short>(Word()); }
    std::string String()
    {
        std::string text;
        // The terminating zero word is consumed as well, so the next read starts behind it. A lone
        // zero word yields an empty string.
        for (std::uint16_t c = Word(); c != 0; c = Word())
            text += static_cast<char>(c);
        return text;
    }
    // A string, or "#n" for an ordinal.
    std::string NameOrOrdinal()
    {
        // Only looks at the marker, without moving, so that a plain string is still read from its
        // first character. The words 0xFFFF and 0x0080 become "#128", and a single zero word, as
        // for no menu, becomes "".
        if (at_[0] == 0xFF && at_[1] == 0xFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return String();
    }
    void AlignTo32()
    {
        // Counted from the template's start, not from the address: an item that would begin at
        // offset 46 begins at 48.
        while ((at_ - start_) % 4 != 0)
            ++at_;
    }
    void Skip(std::size_t count) { at_ += count; }

private:
    const std::uint8_t* start_;
    const std::uint8_t* at_;
};

Template LoadTemplate(const char* name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, name, reinterpret_cast<LPCSTR>(RT_DIALOG));
    // An ASSERT cannot be used in a function that returns a value. A missing template is reported
    // here and returned empty, so the caller's comparisons fail too and nothing is read through a
    // null pointer.
    EXPECT_NE(found, nullptr) << name;
    if (!found)
        return {};
    TemplateReader r(static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found))));
    Template t;
    t.Style = r.DoubleWord();
    t.ExtendedStyle = r.DoubleWord();
    // The control count stands before the rectangle, although it is not needed until the loop.
    const std::uint16_t count = r.Word();
    t.X = r.Short();
    t.Y = r.Short();
    t.Width = r.Short();
    t.Height = r.Short();
    t.Menu = r.NameOrOrdinal();
    t.Class = r.NameOrOrdinal();
    t.Caption = r.String();
    // The two font fields exist only when the style has this bit. Reading them without it would
    // take the first control's bytes for a font.
    if (t.Style & DS_SETFONT) {
        t.PointSize = r.Word();
        t.Font = r.String();
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        // The texts before an item vary in length, so the padding is worked out afresh for each
        // one, before its first field.
        r.AlignTo32();
        Control c{};
        c.Style = r.DoubleWord();
        // Read only to move past it; the tests do not compare the controls' extended styles.
        r.DoubleWord();  // extended style
        c.X = r.Short();
        c.Y = r.Short();
        c.Width = r.Short();
        c.Height = r.Short();
        c.Id = r.Word();
        const std::string className = r.NameOrOrdinal();
        // "#128" becomes 128, which is 0x80, a button. A class given by name becomes 0, which
        // matches none of the expected atoms.
        c.ClassAtom = className[0] == '#' ? static_cast<std::uint16_t>(std::stoi(className.substr(1))) : 0;
        c.Text = r.NameOrOrdinal();
        // Word consumes the byte count first, then Skip passes over that many bytes, usually none.
        r.Skip(r.Word());  // creation data
        t.Controls.push_back(c);
    }
    return t;
}

// Holds what differs between the pages. Style, font, and the absence of a menu and a window class
// are the same for all and are checked in the test itself.
struct Expected {
    const char* Name;
    short X, Y, Width, Height;
    const char* Caption;
    std::vector<Control> Controls;
};

const std::vector<Expected>& ExpectedTemplates()
{
    // The controls stand in the template's order, which is also the order of the TAB key, and they
    // are compared by position: a reordered control fails even when nothing else about it changed.
    static const std::vector<Expected> templates = {
        {"Main",
         6,
         19,
         223,
         111,
         "Installation",
         {{Button, 1, "OK", Child | BS_DEFPUSHBUTTON | WS_TABSTOP, 55, 82, 53, 14},
          {Button, 2, "Cancel", Child | BS_PUSHBUTTON | WS_TABSTOP, 115, 82, 53, 14},
          {Edit, 104, "C:\\QUILLMARK", Child | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_UPPERCASE, 19, 53, 184, 13},
          {Static, 65535,
           "Please enter the drive and directory folder where you would like Quillmark to be located. To accept "
           "the default drive and directory simply press ENTER.",
           Child | SS_LEFT | WS_GROUP, 16, 11, 191, 33}}},
        {"License",
         1,
         1,
         267,
         208,
         "License Agreement",
         {{Button, 1, "I Agree", Child | BS_DEFPUSHBUTTON | WS_TABSTOP, 158, 191, 50, 14},
          {Button, 2, "Exit", Child | BS_PUSHBUTTON | WS_TABSTOP, 211, 191, 50, 14},
          {Edit, 101,
           "You must agree to the terms of the above License Agreement to install and use Quillmark. If you do "
           "not agree, click on the Exit button.",
           Child | ES_MULTILINE | ES_READONLY | WS_TABSTOP, 10, 169, 246, 18},
          {Edit, 102, "IMPORTANT: Please read the following License Agreement",
           Child | ES_MULTILINE | ES_READONLY | WS_TABSTOP, 8, 6, 222, 18}}},
        {"Group",
         6,
         15,
         184,
         95,
         "DIALOG_1",
         {{Button, 1, "OK", Child | BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 73, 39, 14},
          {Button, 2, "Cancel", Child | BS_PUSHBUTTON | WS_TABSTOP, 93, 73, 41, 14},
          {Edit, 102, "", Child | WS_BORDER | WS_TABSTOP | ES_LEFT, 11, 44, 162, 12},
          {Static, 101,
           "Please enter the name of the program group that you would like Quillmark to use. To accept the "
           "default, simply press ENTER.",
           Child | SS_LEFT | WS_GROUP, 12, 9, 160, 25}}},
        {"IProgress",
         6,
         49,
         194,
         78,
         "Progress",
         {{Button, 2, "Cancel", Child | BS_PUSHBUTTON, 68, 55, 57, 14},
          {Static, 101, "frame", Child | SS_BLACKFRAME, 15, 25, 164, 12},
          {Static, 65535, "Installing the Quillmark files.", Child | SS_LEFT | WS_GROUP, 16, 9, 160, 8}}},
        {"Progress",
         6,
         49,
         194,
         84,
         "Progress",
         {{Button, 2, "Cancel", Child | BS_PUSHBUTTON, 68, 60, 57, 14},
          {Static, 101, "frame", Child | SS_BLACKFRAME, 15, 25, 164, 12},
          {Static, 65535, "Uncompressing the Quillmark files:", Child | SS_LEFT | WS_GROUP, 16, 9, 160, 8}}},
    };
    return templates;
}

TEST(PageTemplates, MatchTheirLayout)
{
    for (const Expected& e : ExpectedTemplates()) {
        SCOPED_TRACE(e.Name);
        const Template t = LoadTemplate(e.Name);
        EXPECT_EQ(t.Style, PageStyle);
        EXPECT_EQ(t.ExtendedStyle, 0u);
        EXPECT_EQ(t.Menu, "");
        EXPECT_EQ(t.Class, "");
        EXPECT_EQ(t.Caption, e.Caption);
        EXPECT_EQ(t.PointSize, 8);
        EXPECT_EQ(t.Font, "MS Sans Serif");
        // Compared as one list, so that a failure shows all four numbers. The extra parentheses
        // keep the macro from splitting its arguments at the commas in braces.
        EXPECT_EQ((std::vector<short>{t.X, t.Y, t.Width, t.Height}), (std::vector<short>{e.X, e.Y, e.Width, e.Height}));
        // Must stop the test on a mismatch, because the loop indexes both lists by the expected
        // size. The templates after this one are then not checked.
        ASSERT_EQ(t.Controls.size(), e.Controls.size());
        for (std::size_t i = 0; i < e.Controls.size(); ++i) {
            const Control &got = t.Controls[i], &want = e.Controls[i];
            SCOPED_TRACE("control " + std::to_string(want.Id) + " \"" + want.Text + "\"");
            EXPECT_EQ(got.ClassAtom, want.ClassAtom);
            EXPECT_EQ(got.Id, want.Id);
            EXPECT_EQ(got.Text, want.Text);
            EXPECT_EQ(got.Style, want.Style) << std::hex << got.Style << " instead of " << want.Style;
            EXPECT_EQ((std::vector<short>{got.X, got.Y, got.Width, got.Height}),
                      (std::vector<short>{want.X, want.Y, want.Width, want.Height}));
        }
    }
}

TEST(PageTemplates, LogoIsA204By66SixteenColourBitmap)
{
    // LoadBitmapA gives a bitmap converted for the display, so it can vouch for the size but not
    // for the stored colour depth. That is read from the resource below.
    HBITMAP logo = LoadBitmapA(GetModuleHandleA(nullptr), "logo");
    ASSERT_NE(logo, nullptr);
    BITMAP info{};
    GetObjectA(logo, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 204);
    EXPECT_EQ(info.bmHeight, 66);

    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, "logo", reinterpret_cast<LPCSTR>(RT_BITMAP));
    ASSERT_NE(found, nullptr);
    // A bitmap resource has no file header and begins directly with the BITMAPINFOHEADER.
    const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, found)));
    EXPECT_EQ(header->biBitCount, 4);
    EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));
    // A count of 0 would also mean the full 16 colours at 4 bits per pixel, but the test wants the
    // number written out.
    EXPECT_EQ(header->biClrUsed, 16u);
    DeleteObject(logo);
}

}  // namespace
