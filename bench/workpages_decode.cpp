// What Setup.exe's reader and writer add to the decode: the 20 MB mix of the decoder
// benchmark (bench/mix_corpus, the same bytes on every machine), packed by the package
// encoder into a staging file in FOLDER, decoded in interleaved rounds
//   - bare: LzhExpand memory to memory through the one-byte callbacks, as cheap as a
//     callback pair can be (bench/memory_decode), the yardstick of the goal, before and
//     after the next one, the two averaged;
//   - through Setup.exe's own byte source and sink, StagingFileReader and
//     MainFileWriter (package/expansion_page), from the staging file into a main program
//     file, with no page around them (bench/reader_writer_decode);
// and, for comparison, the plain transcription of the decoding algorithm
// (bench/lzhuf_plain, memory to memory, no callbacks). Prints the medians, the share
// that the reader and writer add to the bare decode (goal: at most 15 %, the ratio
// taken round by round) and the CRC-32 of the integrity record over the expanded bytes
// in the writer's blocks, which is part of that share.
//
//   workpages_decode FOLDER [ROUNDS]   (default 9; FOLDER a Windows path)
#include "bench/lzhuf_plain.h"
#include "bench/memory_decode.h"
#include "bench/mix_corpus.h"
#include "bench/reader_writer_decode.h"
#include "bench/spread.h"
#include "package/lzh_encoder.h"
#include "package/lzhuf/lzhuf.h"
#include "runtime/proceed.h"
#include "setup/setup_state.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double AddedShareGoal = 15.0;  // percent of the bare decode

double MillisecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return 1000.0 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

void WriteWhole(const std::string& path, const MixBytes& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        std::fprintf(stderr, "workpages_decode: cannot write %s\n", path.c_str());
        ExitProcess(1);
    }
    CloseHandle(file);
}

double BareDecode(const MixBytes& stream, MixBytes& output, const MixBytes& expanded)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    DecodeInMemory(LzhExpand, stream.data(), stream.size(), output.data(), output.size(), expanded.size());
    const double milliseconds = MillisecondsSince(start);
    if (!std::equal(expanded.begin(), expanded.end(), output.begin())) {
        std::fprintf(stderr, "workpages_decode: the bare decode gave other bytes\n");
        ExitProcess(1);
    }
    return milliseconds;
}

double PlainDecode(const MixBytes& stream, MixBytes& output, const MixBytes& expanded)
{
    Proceed = 1;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    PlainExpand(stream.data(), stream.size(), output.data(), static_cast<std::int32_t>(expanded.size()));
    const double milliseconds = MillisecondsSince(start);
    if (!std::equal(expanded.begin(), expanded.end(), output.begin())) {
        std::fprintf(stderr, "workpages_decode: the plain transcription gave other bytes\n");
        ExitProcess(1);
    }
    return milliseconds;
}

double WriterCrc(const MixBytes& expanded)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    CrcInBlocks(expanded.data(), expanded.size(), StreamBlockSize);
    return MillisecondsSince(start);
}

void PrintSpread(const char* name, const Spread& s, const char* what)
{
    std::printf("  %-22s %7.1f ms (%.1f-%.1f)  %s\n", name, s.Median, s.Low, s.High, what);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: workpages_decode FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const MixBytes expanded = GeneratedMix(20u << 20, 3);
    const MixBytes stream = LzhCompress(expanded.data(), expanded.size());
    const std::string staging = folder + "\\Quillmar._QK", main = folder + "\\Quillmark.Exe";
    WriteWhole(staging, stream);
    MixBytes output(expanded.size() + 64);

    std::vector<double> bare, paged, added, plain, overPlain, crc;
    for (int round = 0; round < rounds; ++round) {
        // The bare decode before and after the one through the reader and writer, so that a
        // drift of the machine's speed within the round weighs on both alike.
        const double before = BareDecode(stream, output, expanded);
        const double p = ReaderWriterDecode(staging.c_str(), main.c_str(), expanded);
        const double after = BareDecode(stream, output, expanded);
        const double t = PlainDecode(stream, output, expanded);
        const double b = (before + after) / 2;
        bare.push_back(b);
        paged.push_back(p);
        added.push_back(100 * (p - b) / b);
        plain.push_back(t);
        overPlain.push_back(p / t);
        crc.push_back(WriterCrc(expanded));
    }
    DeleteFileA(staging.c_str());
    DeleteFileA(main.c_str());

    const Spread addedShare = SpreadOf(added);
    std::printf("The decode through Setup.exe's reader and writer beside the bare decode: the 20 MB mix,\n"
                "%zu bytes expanded from %zu, %u-bit build, medians of %d interleaved rounds (low-high)\n",
                expanded.size(), stream.size(), static_cast<unsigned>(sizeof(void*) * 8), rounds);
    PrintSpread("bare decode", SpreadOf(bare), "LzhExpand, memory to memory, one-byte callbacks: the yardstick");
    PrintSpread("reader and writer", SpreadOf(paged), "LzhExpand, staging file to main program file");
    PrintSpread("  of it the CRC-32", SpreadOf(crc), "the integrity record's, in the writer's blocks");
    PrintSpread("plain transcription", SpreadOf(plain), "bench/lzhuf_plain, memory to memory, no callbacks");
    std::printf("the reader and writer add %.1f %% (%.1f-%.1f) to the bare decode (goal: at most %.0f %%): %s\n",
                addedShare.Median, addedShare.Low, addedShare.High, AddedShareGoal,
                addedShare.Median <= AddedShareGoal ? "met" : "MISSED");
    // Another program's use of the shared processors only ever adds to a round, so the
    // fastest rounds are the least disturbed ones.
    const Spread bareSpread = SpreadOf(bare), pagedSpread = SpreadOf(paged);
    std::printf("fastest rounds: the reader and writer add %.1f %% (%.1f beside %.1f ms)\n",
                100 * (pagedSpread.Low - bareSpread.Low) / bareSpread.Low, pagedSpread.Low, bareSpread.Low);
    const Spread ratio = SpreadOf(overPlain);
    std::printf("the decode through the reader and writer takes %.2fx (%.2f-%.2f) the plain transcription's time\n",
                ratio.Median, ratio.Low, ratio.High);
    return 0;
}
