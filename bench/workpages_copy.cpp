// The yardstick of bench/workpages.sh: the file work of the two work pages done as a
// plain Win32 program would, with no decoding and no user interface. It copies the
// volume into the staging file and then, while reading the staging file, writes the
// expanded bytes into the main program file, PlainBlock bytes a call each, and prints
// the milliseconds taken; then the milliseconds of the bare decode of the volume,
// memory to memory through the one-byte callbacks, as the Setup build decodes, and of
// the plain transcription of the decoding algorithm (bench/lzhuf_plain); then those of
// the CRC-32 of the integrity record (package/crc32) over the expanded bytes
// in the writer's blocks; then those of the same decode through Setup.exe's own byte
// source and sink (bench/reader_writer_decode) from the volume into the main program
// file, with no page around them. Given SETUP, then the placement of the medium's
// members (the table of SETUP) out of the expanded bytes into the folder of MAIN: the
// milliseconds of the plainest direct placement (each member created at its target
// and written, the main program cut), and of the expansion page's all-or-nothing
// PlaceMembers into an empty folder and over the files it placed (temporary files
// flushed, the journal, the moves, the backups deleted).
//
//   workpages_copy VOLUME STAGING EXPANDED MAIN [SETUP]
#include "bench/lzhuf_plain.h"
#include "bench/memory_decode.h"
#include "bench/reader_writer_decode.h"
#include "package/crc32.h"
#include "package/expansion_page.h"
#include "package/lzhuf/lzhuf.h"
#include "package/package_format.h"
#include "runtime/file_layer.h"
#include "runtime/proceed.h"
#include "setup/progress_meter.h"
#include "setup/setup_state.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

static HANDLE Open(const char* path, DWORD access, DWORD disposition)
{
    HANDLE file = CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "workpages_copy: cannot open %s\n", path);
        ExitProcess(1);
    }
    return file;
}

// The plain program's buffer: the size of Setup.exe's stream blocks, so that the
// yardstick makes as few file calls as the pages.
constexpr DWORD PlainBlock = StreamBlockSize;
static char PlainBuffer[PlainBlock];

static void Copy(HANDLE from, HANDLE to)
{
    DWORD read = 0, written = 0;
    while (ReadFile(from, PlainBuffer, PlainBlock, &read, nullptr) && read > 0)
        WriteFile(to, PlainBuffer, read, &written, nullptr);
}

static double MillisecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return 1000.0 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

static std::vector<std::uint8_t> ReadWhole(const char* path)
{
    HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
    std::vector<std::uint8_t> bytes(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    return bytes;
}

// The milliseconds of decoding the volume into expandedSize bytes in memory.
static double BareDecode(const std::vector<std::uint8_t>& stream, std::size_t expandedSize)
{
    std::vector<std::uint8_t> output(expandedSize + 64);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    DecodeInMemory(LzhExpand, stream.data(), stream.size(), output.data(), output.size(), expandedSize);
    return MillisecondsSince(start);
}

// The milliseconds of the plain transcription's decode of the volume (bench/lzhuf_plain),
// memory to memory with no callbacks: the decode of the yardstick.
static double PlainDecode(const std::vector<std::uint8_t>& stream, std::size_t expandedSize)
{
    std::vector<std::uint8_t> output(expandedSize + 64);
    Proceed = 1;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    PlainExpand(stream.data(), stream.size(), output.data(), static_cast<std::int32_t>(expandedSize));
    return MillisecondsSince(start);
}

// The milliseconds of the CRC-32 of the bytes, taken a stream block a call as the writer does.
static double BareCrc(const std::vector<std::uint8_t>& bytes)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    CrcInBlocks(bytes.data(), bytes.size(), StreamBlockSize);
    return MillisecondsSince(start);
}

static std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\'));
}

// The yardstick: each member written straight to its target in the folder, PlainBlock
// bytes a call, then the main program cut from the expanded bytes.
static double DirectPlacement(const std::vector<std::uint8_t>& expanded, const FileTable& table,
                              const std::string& folder)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    DWORD written = 0;
    for (const FileEntry& entry : table) {
        HANDLE member = Open((folder + "\\" + entry.Name).c_str(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        for (std::int32_t done = 0; done < entry.Size; done += PlainBlock)
            WriteFile(member, expanded.data() + entry.Offset + done,
                      static_cast<DWORD>(std::min<std::int32_t>(PlainBlock, entry.Size - done)), &written, nullptr);
        CloseHandle(member);
    }
    HANDLE main = Open((folder + "\\Quillmark.Exe").c_str(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    WriteFile(main, expanded.data(), static_cast<DWORD>(table.front().Offset), &written, nullptr);
    CloseHandle(main);
    return MillisecondsSince(start);
}

// The expansion page's placement into the folder, from the expanded bytes in the run's
// temporary file, as the expansion leaves it.
static double AllOrNothingPlacement(const std::vector<std::uint8_t>& expanded, const FileTable& table,
                                    const std::string& folder)
{
    SetupState.DestDir = folder;
    SetupState.FileTable = table;
    ClearExpansionPageState();
    BeginPlacement();
    const std::string temporary = folder + "\\Quillmar.T00";
    HANDLE file = Open(temporary.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    DWORD written = 0;
    WriteFile(file, expanded.data(), static_cast<DWORD>(expanded.size()), &written, nullptr);
    CloseHandle(file);
    ExpansionPage.MainHandle =
        File::Open(temporary, File::Disposition::OpenExisting, File::Access::ReadWrite, File::Share::None);
    Proceed = 1;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    PlaceMembers();
    const double milliseconds = MillisecondsSince(start);
    ClearExpansionPageState();
    if (Proceed == 0) {
        std::fprintf(stderr, "workpages_copy: the placement into %s stopped\n", folder.c_str());
        ExitProcess(1);
    }
    return milliseconds;
}

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: workpages_copy VOLUME STAGING EXPANDED MAIN [SETUP]\n");
        return 2;
    }
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);

    HANDLE volume = Open(argv[1], GENERIC_READ, OPEN_EXISTING);
    HANDLE staging = Open(argv[2], GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    Copy(volume, staging);
    CloseHandle(volume);
    CloseHandle(staging);

    staging = Open(argv[2], GENERIC_READ, OPEN_EXISTING);
    HANDLE expanded = Open(argv[3], GENERIC_READ, OPEN_EXISTING);
    HANDLE mainFile = Open(argv[4], GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    DWORD read = 0;
    while (ReadFile(staging, PlainBuffer, PlainBlock, &read, nullptr) && read > 0) {
    }
    Copy(expanded, mainFile);
    CloseHandle(staging);
    CloseHandle(expanded);
    CloseHandle(mainFile);
    DeleteFileA(argv[2]);

    const double copy = MillisecondsSince(start);
    const std::vector<std::uint8_t> stream = ReadWhole(argv[1]);
    const std::vector<std::uint8_t> expandedBytes = ReadWhole(argv[3]);
    const double decode = BareDecode(stream, expandedBytes.size());
    const double plain = PlainDecode(stream, expandedBytes.size());
    const double crc = BareCrc(expandedBytes);
    const double throughPage = ReaderWriterDecode(argv[1], argv[4], expandedBytes);
    std::printf("%.1f %.1f %.1f %.1f %.1f", copy, decode, plain, crc, throughPage);
    if (argc == 5) {
        std::printf("\n");
        return 0;
    }

    std::int32_t expandedSize = 0;
    FileTable table;
    ReadPackageTrailer(argv[5], expandedSize, table);
    const std::string folder = FolderOf(argv[4]);
    const double direct = DirectPlacement(expandedBytes, table, folder + "\\direct");
    const double fresh = AllOrNothingPlacement(expandedBytes, table, folder + "\\placed");
    const double over = AllOrNothingPlacement(expandedBytes, table, folder + "\\placed");
    std::printf(" %.1f %.1f %.1f\n", direct, fresh, over);
    return 0;
}
