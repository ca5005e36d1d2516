// Decoding speed of package/lzhuf against the step-by-step reference decoder, on the
// same streams in one run: generated text, a generated program and a 20 MB mix of
// every kind, made from fixed seeds and packed by the package encoder. Each stream is
// decoded memory to memory through the one-byte callbacks, by each decoder in turn,
// several times; the figures are medians, with the spread of the runs. It needs only
// the standard library, so the same program is built natively and, with the Setup
// build's compiler and flags, for 32-bit Windows, where it runs under Wine.
//
// Usage: qk_lzhuf_bench [runs]   (default 11)

#include "tests/reference/lzhuf_reference.h"
#include "bench/mix_corpus.h"
#include "package/lzh_encoder.h"
#include "package/lzhuf/lzhuf.h"
#include "runtime/proceed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double Goal = 1.5;
constexpr double StretchGoal = 2.0;

using Expander = void (*)(std::int32_t, ReadBytesProc, WriteBytesProc);

// The decode's source and sink: memory to memory, as cheap as a callback pair can be.
const std::uint8_t* InputNext;
const std::uint8_t* InputEnd;
std::uint8_t* OutputNext;
std::uint8_t* OutputEnd;

void MemorySource(std::uint8_t* buffer, std::uint16_t, std::uint16_t& delivered) {
    if (InputNext == InputEnd) {
        delivered = 0;
        return;
    }
    *buffer = *InputNext++;
    delivered = 1;
}

void MemorySink(const std::uint8_t* buffer, std::uint16_t, std::uint16_t& taken) {
    if (OutputNext != OutputEnd) *OutputNext++ = *buffer;
    taken = 1;
}

/* Decodes stream into output, which has room for the last match's overrun, and gives
   the seconds it took. */
double TimedDecode(Expander expand, const MixBytes& stream, MixBytes& output, std::size_t expandedSize) {
    InputNext = stream.data();
    InputEnd = stream.data() + stream.size();
    OutputNext = output.data();
    OutputEnd = output.data() + output.size();
    Proceed = 1;
    const auto start = std::chrono::steady_clock::now();
    expand(static_cast<std::int32_t>(expandedSize), MemorySource, MemorySink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
    double Median, Low, High;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

struct Row {
    std::string Name;
    std::size_t Size = 0;
    std::size_t Packed = 0;
    Spread Fast{}, Reference{}, Ratio{};  // ns per expanded byte; reference over fast, run by run
    bool Exact = true;
};

Row Measure(const std::string& name, const MixBytes& original, int runs) {
    std::fprintf(stderr, "packing %s (%zu bytes)...\n", name.c_str(), original.size());
    const MixBytes stream = LzhCompress(original.data(), original.size());
    Row row;
    row.Name = name;
    row.Size = original.size();
    row.Packed = stream.size();
    MixBytes output(original.size() + 64);
    std::vector<double> fast, reference, ratio;
    for (int run = 0; run < runs; ++run) {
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
    return row;
}

const char* AgainstGoal(double ratio) {
    if (ratio >= StretchGoal) return "met, stretch met";
    if (ratio >= Goal) return "met";
    return "MISSED";
}

void Print(const std::vector<Row>& rows, int runs) {
    std::printf("LZHUF decoder (package/lzhuf) against the reference decoder, %u-bit build (%s)\n",
                static_cast<unsigned>(sizeof(void*) * 8), __VERSION__);
    std::printf("Medians of %d runs, low-high in brackets; goal: reference/fast >= %.1fx (stretch %.1fx)\n",
                runs, Goal, StretchGoal);
    std::printf("%-8s %9s %9s %22s %22s %9s %9s %20s %s\n", "file", "size", "packed", "fast ns/B",
                "reference ns/B", "fast MB/s", "ref MB/s", "ref/fast", "goal");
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
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    std::vector<Row> rows;
    rows.push_back(Measure("text", GeneratedText(2u << 20, 1), runs));
    rows.push_back(Measure("program", GeneratedProgram(4u << 20, 2), runs));
    rows.push_back(Measure("mix", GeneratedMix(20u << 20, 3), runs));
    Print(rows, runs);
    bool exact = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.Exact; });
    return exact ? 0 : 1;
}
