#include "file_names.h"

#include "package_format.h"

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
    return name.substr(0, ExtensionStart(name)) + newExtension;
}

std::string UpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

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
    std::string base = UpperAscii(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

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
            g = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*')
        ++g;
    return g == glob.size();
}

std::string PrintableName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (IsControl(c)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string QuotedName(const std::string& name)
{
    return "\"" + PrintableName(name) + "\"";
}
