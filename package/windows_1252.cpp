/*
 * Converts between Windows-1252 and UTF-8 one character at a time, with a Unicode code point as
 * the step between. Towards UTF-8, a byte goes through HighControlRange if it lies in that range,
 * and AppendUtf8 then encodes it, so no input is refused. The other way, NextCharacter decodes and
 * checks, Windows1252Byte searches the same table backwards, and the first character to fail
 * either step ends the conversion. IsUtf8 runs the same decoder and keeps only its verdict.
 */
#include "windows_1252.h"

#include <cstdint>

namespace {

// The characters of the bytes 0x80 to 0x9F; 0 where Windows-1252 has none.
const char32_t HighControlRange[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Three bytes are enough for the callers' values, whose largest is 0x2122 in the table; 0x20AC,
// for example, becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the character at text[at], moving at past it; false for a malformed one.
bool NextCharacter(const std::string& text, std::size_t& at, char32_t& c)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    // C0 and C1 could only start overlong forms, and F5 upwards only values past 0x10FFFF, so they
    // get length 0, as a stray continuation byte does.
    const int length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size())
        return false;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    c = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length, this refuses overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    at += length;
    return true;
}

// The Windows-1252 byte of a character, or -1.
int Windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (HighControlRange[i] == c && c != 0)
            return 0x80 + i;
    return -1;
}

}  // namespace

std::string Windows1252ToUtf8(const std::string& text)
{
    std::string out;
    // Taken as unsigned, since a signed char would make bytes from 0x80 up negative and break the
    // range test and the index.
    for (unsigned char b : text) {
        const bool high = b >= 0x80 && b < 0xA0;
        AppendUtf8(out, high && HighControlRange[b - 0x80] != 0 ? HighControlRange[b - 0x80] : b);
    }
    return out;
}

bool IsUtf8(const std::string& text)
{
    char32_t c;
    for (std::size_t at = 0; at < text.size();)
        if (!NextCharacter(text, at, c))
            return false;
    return true;
}

Windows1252Conversion Utf8ToWindows1252(const std::string& utf8)
{
    Windows1252Conversion conversion;
    for (std::size_t at = 0; at < utf8.size();) {
        // NextCharacter moves at past the character, so its start is kept for quoting it in
        // Problem.
        const std::size_t start = at;
        char32_t c;
        if (!NextCharacter(utf8, at, c)) {
            conversion.Problem = "is not UTF-8 text";
            return conversion;
        }
        const int b = Windows1252Byte(c);
        if (b < 0) {
            conversion.Problem =
                "holds \"" + utf8.substr(start, at - start) + "\", a character Windows-1252 does not have";
            return conversion;
        }
        conversion.Text += static_cast<char>(b);
    }
    conversion.Converted = true;
    return conversion;
}
