// Fuzzes qkunpack over whole media written to a temporary folder: list, test and
// extract, in text and JSON. The first byte chooses how the input becomes a medium:
//   raw        executable and volumes cut straight from the input;
//   table      a well-formed trailer for members the input describes, over a raw stream;
//   packed     the same, over the members' content compressed with the encoder;
//   damaged    packed, then cut short or with one byte changed.
// Besides the sanitizers, it checks: no exit code but the documented ones and no file
// error (every file is there and readable); a failed extraction leaves no file; a
// medium that tests sound extracts, and one that extracts tests sound; a packed
// medium tests sound and extracts to its exact bytes.
#include "tools/qkunpack/command_line.h"
#include "package/lzh_encoder.h"
#include "package/package_format.h"
#include "package/windows_1252.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the input front to back; past its end every byte is 0.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    Bytes Rest()
    {
        Bytes rest(data + std::min(at, size), data + size);
        at = size;
        return rest;
    }
    Bytes Take(std::size_t n)
    {
        n = std::min(n, size - std::min(at, size));
        Bytes taken(data + at, data + at + n);
        at += n;
        return taken;
    }
};

enum Mode { Raw, Table, Packed, Damaged };

struct Case {
    Mode mode;
    int volumes;
    bool flat;
    bool json;
    bool onlySome;
    Bytes executable;
    Bytes stream;
    FileTable table;
    Bytes expanded;  // the content, for a packed medium
};

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "qkunpack_fuzz: %s\n", what);
        std::abort();
    }
}

FileTable DescribedTable(Input& input, std::int32_t mainSize)
{
    FileTable table;
    std::int32_t offset = mainSize;
    const int count = 1 + input.Byte() % 6;
    for (int i = 0; i < count; ++i) {
        const Bytes name = input.Take(input.Byte() % 20);
        const std::int32_t size = input.Byte() * (1 + input.Byte() % 4);
        table.push_back({std::string(name.begin(), name.end()), offset, size});
        offset += size;
    }
    return table;
}

std::int32_t EndOf(const FileTable& table)
{
    return table.back().Offset + table.back().Size;
}

Case MakeCase(const std::uint8_t* data, std::size_t size)
{
    Input input{data, size};
    const std::uint8_t flags = input.Byte();
    Case c{static_cast<Mode>(flags & 3),
           1 + ((flags >> 2) & 3),
           (flags & 16) != 0,
           (flags & 32) != 0,
           (flags & 64) != 0,
           {},
           {},
           {},
           {}};
    if (c.mode == Raw) {
        c.executable = input.Take(input.Byte() | input.Byte() << 8);
        c.stream = input.Rest();
        return c;
    }
    const std::int32_t mainSize = 1 + input.Byte();
    c.table = DescribedTable(input, mainSize);
    std::int32_t expandedSize = EndOf(c.table);
    if (c.mode == Table) {
        expandedSize += static_cast<std::int8_t>(input.Byte());
        c.stream = input.Rest();
    } else {
        const std::uint8_t damage = input.Byte();
        Bytes pattern = input.Rest();
        if (pattern.empty())
            pattern.push_back(' ');
        for (std::int32_t i = 0; i < expandedSize; ++i)
            c.expanded.push_back(static_cast<std::uint8_t>(pattern[i % pattern.size()] + i / pattern.size()));
        c.stream = LzhCompress(c.expanded.data(), c.expanded.size(), ParseMode::Greedy);
        if (c.mode == Damaged && !c.stream.empty()) {
            if (damage & 1)
                c.stream.resize(c.stream.size() - std::min<std::size_t>(c.stream.size(), damage >> 1));
            else
                c.stream[(damage >> 1) % c.stream.size()] ^= 0x5A;
        }
    }
    c.executable = {'M', 'Z'};
    const Bytes trailer = EncodeTrailer(c.table, expandedSize);
    c.executable.insert(c.executable.end(), trailer.begin(), trailer.end());
    return c;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool AnyFileUnder(const std::string& folder)
{
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; ++entry)
        if (!entry->is_directory())
            return true;
    return false;
}

// The folder of the media, made once and removed at exit. A plain array, so that it
// outlives the exit handler that removes the folder.
char WorkFolderPath[] = "/tmp/qkunpack-fuzz-XXXXXX";

void RemoveWorkFolder()
{
    std::error_code error;
    fs::remove_all(WorkFolderPath, error);
}

std::string WorkFolder()
{
    static const bool made = mkdtemp(WorkFolderPath) != nullptr && std::atexit(RemoveWorkFolder) == 0;
    Check(made, "no temporary folder");
    return WorkFolderPath;
}

int Unpack(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    Console console{out, err, false};
    const int code = RunUnpack(arguments, console);
    Check(code == ExitOk || code == ExitBadInput || code == ExitUsage || code == ExitInTheWay,
          "an exit code for a readable medium outside 0, 1, 2, 4");
    Check(code != ExitUsage || err.str().find("no file of") != std::string::npos,
          "a usage error for a well-formed command line");
    return code;
}

// The bytes a sound packed medium must extract to, file by file.
void CheckExtractedFiles(const Case& c, const std::string& out)
{
    Check(ReadFile(out + "/Quillmark.Exe") == Bytes(c.expanded.begin(), c.expanded.begin() + c.table.front().Offset),
          "the main program differs");
    for (const FileEntry& entry : c.table)
        Check(ReadFile(out + "/" + Windows1252ToUtf8(entry.Name)) ==
                  Bytes(c.expanded.begin() + entry.Offset, c.expanded.begin() + entry.Offset + entry.Size),
              "a member differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Case c = MakeCase(data, size);
    const std::string folder = WorkFolder();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path(), error);

    const std::string medium = folder + "/Setup.exe";
    WriteFile(medium, c.executable);
    for (int k = 0; k < c.volumes; ++k) {
        const std::size_t from = c.stream.size() * k / c.volumes, to = c.stream.size() * (k + 1) / c.volumes;
        WriteFile(folder + "/Quillmar.00" + std::to_string(k + 1),
                  Bytes(c.stream.begin() + from, c.stream.begin() + to));
    }

    const std::vector<std::string> format = c.json ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
    std::vector<std::string> list = {"list", medium}, test = {"test", medium, "-q"};
    list.insert(list.end(), format.begin(), format.end());
    test.insert(test.end(), format.begin(), format.end());
    const int listed = Unpack(list);
    const int tested = Unpack(test);
    Check(listed == ExitOk || tested != ExitOk, "a medium that tests sound but lists faults");

    const std::string out = folder + "/out";
    std::vector<std::string> extract = {"extract", medium, "-d", out};
    if (c.flat)
        extract.push_back("--flat");
    if (c.onlySome)
        extract.insert(extract.end(), {"--only", "*e*"});
    const int extracted = Unpack(extract);
    Check(extracted == ExitOk || !AnyFileUnder(out), "a failed extraction left a file");
    if (tested == ExitOk)
        Check(extracted != ExitBadInput, "a medium that tests sound is refused");
    if (extracted == ExitOk)
        Check(tested == ExitOk, "a medium that extracts does not test sound");

    const bool packedWell = c.mode == Packed && listed == ExitOk;
    if (packedWell)
        Check(tested == ExitOk, "a packed medium does not test sound");
    if (packedWell && c.flat && !c.onlySome && extracted == ExitOk)
        CheckExtractedFiles(c, out);
    return 0;
}
