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

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.size() > MaxNameLength || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\' || c == '/' || c == ':')
            return false;
    return true;
}
