// Decoding speed of package/lzhuf against the step-by-step reference decoder, on the
// same streams in one run: generated text, a generated program and a 20 MB mix of
// every kind, made from fixed seeds and packed by the package encoder. Each stream is
// decoded memory to memory through the one-byte callbacks, by each decoder in turn,
// several times; the figures are medians, with the spread of the runs. It needs only
// the standard library, so the same program is built natively and, with the Setup
// build's compiler and flags, for 32-bit Windows, where it runs under Wine.
//
// Beside it, the CRC-32 of the integrity record (package/crc32) over the same expanded
// bytes, in the blocks its callers hand over (2048 bytes in Setup.exe's writer, 256 KiB
// in qkunpack), as a share of the decode (goal: under 5 %).
//
// Usage: qk_lzhuf_bench [runs]   (default 11)

#include "tests/reference/lzhuf_reference.h"
#include "bench/memory_decode.h"
#include "bench/mix_corpus.h"
#include "bench/spread.h"
#include "package/lzh_encoder.h"
#include "package/lzhuf/lzhuf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double Goal = 1.5;
constexpr double StretchGoal = 2.0;
constexpr double CrcShareGoal = 5.0;  // percent of the decode
constexpr std::size_t SetupBlock = 2048;
constexpr std::size_t UnpackBlock = 256 * 1024;

/* Decodes stream into output, which has room for the last match's overrun, and gives
   the seconds it took. */
double TimedDecode(Expander expand, const MixBytes& stream, MixBytes& output, std::size_t expandedSize)
{
    const auto start = std::chrono::steady_clock::now();
    DecodeInMemory(expand, stream.data(), stream.size(), output.data(), output.size(), expandedSize);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Row {
    std::string Name;
    std::size_t Size = 0;
    std::size_t Packed = 0;
    Spread Fast{}, Reference{}, Ratio{};  // ns per expanded byte; reference over fast, run by run
    Spread SetupCrc{}, UnpackCrc{};       // ns per expanded byte of the CRC in each caller's blocks
    bool Exact = true;
};

/* Nanoseconds per byte of the CRC-32 of bytes taken block bytes at a time. */
double TimedCrc(const MixBytes& bytes, std::size_t block)
{
    const auto start = std::chrono::steady_clock::now();
    CrcInBlocks(bytes.data(), bytes.size(), block);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e9 / bytes.size();
}

Row Measure(const std::string& name, const MixBytes& original, int runs)
{
    std::fprintf(stderr, "packing %s (%zu bytes)...\n", name.c_str(), original.size());
    const MixBytes stream = LzhCompress(original.data(), original.size());
    Row row;
    row.Name = name;
    row.Size = original.size();
    row.Packed = stream.size();
    MixBytes output(original.size() + 64);
    std::vector<double> fast, reference, ratio, setupCrc, unpackCrc;
    for (int run = 0; run < runs; ++run) {
        setupCrc.push_back(TimedCrc(original, SetupBlock));
        unpackCrc.push_back(TimedCrc(original, UnpackBlock));
        const double fastSeconds = TimedDecode(LzhExpand, stream, output, original.size());
        row.Exact = row.Exact && std::equal(original.begin(), original.end(), output.begin());
        const double referenceSeconds = TimedDecode(ReferenceExpand, stream, output, original.size());
        row.Exact = row.Exact && std::equal(original.begin(), original.end(), output.begin());
        fast.push_back(fastSeconds * 1e9 / original.size());
        reference.push_back(referenceSeconds * 1e9 / original.size());
        ratio.push_back(referenceSeconds / fastSeconds);
    }
    row.Fast = SpreadOf(fast);
    row.Reference = SpreadOf(reference);
    row.Ratio = SpreadOf(ratio);
    row.SetupCrc = SpreadOf(setupCrc);
    row.UnpackCrc = SpreadOf(unpackCrc);
    return row;
}

const char* AgainstGoal(double ratio)
{
    if (ratio >= StretchGoal)
        return "met, stretch met";
    if (ratio >= Goal)
        return "met";
    return "MISSED";
}

void Print(const std::vector<Row>& rows, int runs)
{
    std::printf("LZHUF decoder (package/lzhuf) against the reference decoder, %u-bit build (%s)\n",
                static_cast<unsigned>(sizeof(void*) * 8), __VERSION__);
    std::printf("Medians of %d runs, low-high in brackets; goal: reference/fast >= %.1fx (stretch %.1fx)\n", runs, Goal,
                StretchGoal);
    std::printf("%-8s %9s %9s %22s %22s %9s %9s %20s %s\n", "file", "size", "packed", "fast ns/B", "reference ns/B",
                "fast MB/s", "ref MB/s", "ref/fast", "goal");
    for (const Row& r : rows) {
        char fast[32], reference[32], ratio[32];
        std::snprintf(fast, sizeof fast, "%.2f (%.2f-%.2f)", r.Fast.Median, r.Fast.Low, r.Fast.High);
        std::snprintf(reference, sizeof reference, "%.2f (%.2f-%.2f)", r.Reference.Median, r.Reference.Low,
                      r.Reference.High);
        std::snprintf(ratio, sizeof ratio, "%.2fx (%.2f-%.2f)", r.Ratio.Median, r.Ratio.Low, r.Ratio.High);
        std::printf("%-8s %9zu %9zu %22s %22s %9.1f %9.1f %20s %s%s\n", r.Name.c_str(), r.Size, r.Packed, fast,
                    reference, 1e3 / r.Fast.Median, 1e3 / r.Reference.Median, ratio, AgainstGoal(r.Ratio.Median),
                    r.Exact ? "" : "  OUTPUT DIFFERS FROM THE INPUT");
    }
    // Measured by building the same decoder twice into one program, one copy 16 bytes
    // further on, and running the two in turn: 0.88-1.12x between them.
    std::printf("(Where the linker places either decoder's code alone moves the ratio by up to 10 %%, either way.)\n");
    std::printf("\nCRC-32 of the integrity record (package/crc32) over the expanded bytes, in 2048-byte blocks\n"
                "(Setup.exe's writer) and 256 KiB blocks (qkunpack); share of the fast decode, goal under %.0f %%\n",
                CrcShareGoal);
    std::printf("%-8s %22s %9s %22s %9s %s\n", "file", "2048-byte ns/B", "share", "256 KiB ns/B", "share", "goal");
    for (const Row& r : rows) {
        char setup[32], unpack[32];
        std::snprintf(setup, sizeof setup, "%.3f (%.3f-%.3f)", r.SetupCrc.Median, r.SetupCrc.Low, r.SetupCrc.High);
        std::snprintf(unpack, sizeof unpack, "%.3f (%.3f-%.3f)", r.UnpackCrc.Median, r.UnpackCrc.Low, r.UnpackCrc.High);
        const double setupShare = 100 * r.SetupCrc.Median / r.Fast.Median;
        const double unpackShare = 100 * r.UnpackCrc.Median / r.Fast.Median;
        std::printf("%-8s %22s %8.1f%% %22s %8.1f%% %s\n", r.Name.c_str(), setup, setupShare, unpack, unpackShare,
                    std::max(setupShare, unpackShare) < CrcShareGoal ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    std::vector<Row> rows;
    rows.push_back(Measure("text", GeneratedText(2u << 20, 1), runs));
    rows.push_back(Measure("program", GeneratedProgram(4u << 20, 2), runs));
    rows.push_back(Measure("mix", GeneratedMix(20u << 20, 3), runs));
    Print(rows, runs);
    bool exact = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.Exact; });
    return exact ? 0 : 1;
}
