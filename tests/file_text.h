#pragma once
// A file's whole content as text, written and read back through the file layer, for
// the tests of the layer itself on either OS.

#include "runtime/file_layer.h"

#include <cstdint>
#include <string>

inline void WriteText(const std::string& path, const std::string& text)
{
    File::Handle file = File::Open(path, File::Disposition::CreateAlways, File::Access::WriteOnly, File::Share::None);
    File::WriteExactly(file, text.data(), static_cast<std::uint32_t>(text.size()));
    File::Close(file);
}

inline std::string ReadText(const std::string& path)
{
    File::Handle file = File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    std::string text(static_cast<std::size_t>(File::Size(file)), '\0');
    File::ReadExactly(file, &text[0], static_cast<std::uint32_t>(text.size()));
    File::Close(file);
    return text;
}
