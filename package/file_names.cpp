/*
 * Works on file names as plain strings, without touching the disk: it splits off and swaps
 * extensions, judges whether a name may be used for a member, compares names and matches them
 * against patterns, and makes text fit to show. Names are taken as single-byte Windows-1252 text,
 * except in PrintableText and QuotedText, which take UTF-8. The functions keep no state and may be
 * called in any order.
 */
#include "file_names.h"

#include "package_format.h"

// A dot before the last separator belongs to a folder, so "C:\a.b\readme" has no extension; npos
// says so.
static std::string::size_type ExtensionStart(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    const auto separator = name.find_last_of("\\:");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return std::string::npos;
    return dot;
}

std::string ExtensionOf(const std::string& name)
{
    const auto start = ExtensionStart(name);
    return start == std::string::npos ? std::string() : name.substr(start);
}

std::string ChangeExtension(const std::string& name, const std::string& newExtension)
{
    // Without an extension the start is npos, and substr then keeps the whole name, so the new
    // extension is simply appended.
    return name.substr(0, ExtensionStart(name)) + newExtension;
}

// Bytes from 0x80 up stay as they are, whatever the locale; FoldCase handles accented letters.
std::string UpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// "setup.exe" with k = 2 gives "setup.002". The two zeros are fixed, so k must be a single digit
// for a three-character extension.
std::string VolumeName(const std::string& firstVolume, int k)
{
    return ChangeExtension(firstVolume, ".00" + std::to_string(k));
}

static bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Spaces before the extension, and the extension itself, do not make a device name
// an ordinary one: "CON", "con.txt" and "Con .txt" all open the console.
static bool IsDeviceName(const std::string& name)
{
    // Cuts at the first dot, not the last, so "nul.tar.gz" is also caught.
    std::string base = UpperAscii(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    // The superscript digits one, two and three of Windows-1252 name ports too; the unsigned cast
    // lets these high bytes compare equal.
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// Returns the rest of a sentence that starts with the name, or an empty string when the name is
// acceptable. The empty name is turned away first because back() needs a character.
std::string MemberNameProblem(const std::string& name)
{
    if (name.empty())
        return "is empty";
    if (name.size() > MaxNameLength)
        return "has " + std::to_string(name.size()) + " characters, more than " + std::to_string(MaxNameLength);
    for (unsigned char c : name) {
        if (c < 0x20)  // DEL is a file name character on Windows
            return "holds a control character";
        if (std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos)
            return std::string("holds \"") + static_cast<char>(c) + "\", which a file name cannot hold";
    }
    if (name.back() == '.' || name.back() == ' ')
        return "ends in a dot or a space, which Windows strips from a file name";
    if (IsDeviceName(name))
        return "is a Windows device name";
    return std::string();
}

std::string FoldCase(std::string name)
{
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Small accented letters lie 0x20 above their capitals. 0xF7 is the division sign, and
        // folding it would make it equal to the multiplication sign 0xD7.
        if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
            c = static_cast<char>(u - 0x20);
        else if (u == 0x9A || u == 0x9C || u == 0x9E)  // s, oe, z with their marks
            c = static_cast<char>(u - 0x10);
        else if (u == 0xFF)  // y with diaeresis
            c = static_cast<char>(0x9F);
    }
    return name;
}

bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    const std::string text = FoldCase(name);
    const std::string glob = FoldCase(pattern);
    // Greedy matching with one backtrack point: the last "*" seen.
    std::size_t t = 0, g = 0, starAt = std::string::npos, resumeAt = 0;
    while (t < text.size()) {
        if (g < glob.size() && (glob[g] == '?' || glob[g] == text[t])) {
            ++t;
            ++g;
        } else if (g < glob.size() && glob[g] == '*') {
            starAt = g++;
            resumeAt = t;
        } else if (starAt != std::string::npos) {
            // Lets the last star take one more character and retries from there. With "aab" and
            // "*ab", the first "a" matches, the second fails against "b", and the retry at
            // position 1 matches to the end.
            g = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left over match nothing; any other leftover means the name was too short.
    while (g < glob.size() && glob[g] == '*')
        ++g;
    return g == glob.size();
}

static void AppendHex(std::string& out, const char* prefix, unsigned value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    out += prefix;
    // Highest digit first: 0x85 in four digits uses shifts 12, 8, 4 and 0 and gives "0085".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 15];
}

std::string PrintableName(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        // The five bytes listed have no character assigned in Windows-1252.
        if (IsControl(c) || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
            AppendHex(out, "\\x", c, 2);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// The length of the UTF-8 sequence at text[at], 0 when none starts there.
static std::size_t Utf8SequenceAt(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the reads below
    // in range.
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) >= 0xA0) ||
        (lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) >= 0x90))
        return 0;
    return length;
}

std::string PrintableText(const std::string& utf8)
{
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = Utf8SequenceAt(utf8, at);
        // Only one byte is escaped, so decoding picks up again at the next byte and a valid
        // character after a bad one survives.
        if (length == 0 || (length == 1 && IsControl(c))) {
            AppendHex(out, "\\x", c, 2);
            ++at;
            continue;
        }
        const auto second = static_cast<unsigned char>(length == 2 ? utf8[at + 1] : 0);
        // The control characters U+0080 to U+009F are encoded as 0xC2 and a byte equal to the code
        // point, so that byte is printed directly.
        if (c == 0xC2 && second >= 0x80 && second <= 0x9F)
            AppendHex(out, "\\u", second, 4);
        else
            out.append(utf8, at, length);
        at += length;
    }
    return out;
}

std::string QuotedText(const std::string& utf8)
{
    return "\"" + PrintableText(utf8) + "\"";
}

// For Windows-1252 names: a lone 0xE9 stays a letter here, while QuotedText would show it as \xE9.
std::string QuotedName(const std::string& name)
{
    return "\"" + PrintableName(name) + "\"";
}
