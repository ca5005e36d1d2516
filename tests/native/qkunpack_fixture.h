#pragma once
// Small installation media in a temporary folder, and qkunpack run in-process.

#include "tools/qkunpack/command_line.h"
#include "package/integrity_record.h"
#include "package/lzh_encoder.h"
#include "package/package_format.h"
#include "package/package_writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace QkunpackTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// size bytes of a few letters, spaces and line ends drawn from random: data that
// compresses as text does.
inline Bytes Text(std::size_t size, std::mt19937& random)
{
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>("abcdefgh  \n"[random() % 11]);
    return bytes;
}

// The same from a generator of its own, seeded with seed.
inline Bytes Text(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    return Text(size, random);
}

struct Member {
    std::string Name;
    Bytes Content;
};

// The expanded data, its table and its compressed stream, laid out as a package
// writer lays them out; tests then damage any part.
struct Layout {
    Bytes Expanded;
    FileTable Table;
    std::int32_t ExpandedSize = 0;
    Bytes Stream;
};

inline Layout LayOut(const Bytes& mainProgram, const std::vector<Member>& members, ParseMode mode = ParseMode::Optimal)
{
    Layout layout;
    layout.Expanded = mainProgram;
    for (const Member& member : members) {
        layout.Table.push_back({member.Name, static_cast<std::int32_t>(layout.Expanded.size()),
                                static_cast<std::int32_t>(member.Content.size())});
        layout.Expanded.insert(layout.Expanded.end(), member.Content.begin(), member.Content.end());
    }
    layout.ExpandedSize = static_cast<std::int32_t>(layout.Expanded.size());
    layout.Stream = LzhCompress(layout.Expanded.data(), layout.Expanded.size(), mode);
    return layout;
}

// Writes the integrity record of the layout's expanded data into its table, as qkpack
// does: SealTrailer over the checksums of the expanded data.
inline void AddIntegrityRecord(Layout& layout)
{
    ExpandedChecksums checksums(layout.Table, layout.ExpandedSize);
    checksums.Add(layout.Expanded.data(), layout.Expanded.size());
    PackageLayout package;
    package.Table = layout.Table;
    package.ExpandedSize = layout.ExpandedSize;
    layout.Table = SealTrailer(package, checksums).Table;
}

// A small product: a main program, a text file, a help file and a library.
inline Layout SmallProduct()
{
    return LayOut(BytesOf("MZ main program of Quillmark, main program of Quillmark"),
                  {{"README.TXT", BytesOf("Read me first. Read me first. Read me.")},
                   {"Quill.Hlp", BytesOf("help text help text help text")},
                   {"USER.LIB", BytesOf("library")}});
}

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/qkunpack-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The setup executable: a stub image with the trailer at its end.
inline Bytes SetupExecutable(const FileTable& table, std::int32_t expandedSize)
{
    Bytes out = BytesOf("MZ stub image");
    const Bytes trailer = EncodeTrailer(table, expandedSize);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// Writes Setup.exe and the stream cut at the given positions into Quillmar.001...;
// returns the path of Setup.exe.
inline std::string WriteMedium(const TempFolder& folder, const Layout& layout,
                               const std::vector<std::size_t>& cuts = {})
{
    WriteBytes(folder.File("Setup.exe"), SetupExecutable(layout.Table, layout.ExpandedSize));
    std::size_t from = 0;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::size_t to = k < cuts.size() ? cuts[k] : layout.Stream.size();
        WriteBytes(folder.File("Quillmar.00" + std::to_string(k + 1)),
                   Bytes(layout.Stream.begin() + static_cast<std::ptrdiff_t>(from),
                         layout.Stream.begin() + static_cast<std::ptrdiff_t>(to)));
        from = to;
    }
    return folder.File("Setup.exe");
}

struct Outcome {
    int Code = -1;
    std::string Out;
    std::string Err;
};

inline Outcome Unpack(const std::vector<std::string>& arguments, bool progress = false)
{
    std::ostringstream out, err;
    Console console{out, err, progress};
    Outcome outcome;
    outcome.Code = RunUnpack(arguments, console);
    outcome.Out = out.str();
    outcome.Err = err.str();
    return outcome;
}

}  // namespace QkunpackTest
