#pragma once
// Names on a medium are single-byte text in the Windows ANSI code page of the
// product, Windows-1252; the tools take and show names in UTF-8. These convert
// between the two.

#include <string>

// UTF-8 for Windows-1252 text. The five bytes Windows-1252 leaves unassigned (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same number, as
// Windows itself converts them.
std::string Windows1252ToUtf8(const std::string& text);

struct Windows1252Conversion {
    bool Converted = false;
    std::string Text;     // the Windows-1252 form, when converted
    std::string Problem;  // why not: "is not UTF-8 text", "holds \"Ω\", which Windows-1252 lacks"
};

// The Windows-1252 form of UTF-8 text; every character must have one (control
// characters U+0080 to U+009F are refused too).
Windows1252Conversion Utf8ToWindows1252(const std::string& utf8);

// Whether the text is valid UTF-8 (ASCII text is).
bool IsUtf8(const std::string& text);
