// Decoding speed of package/lzhuf against two yardsticks, on the same streams in one
// run: the plain transcription of the algorithm (bench/lzhuf_plain.h: memory to
// memory, no callbacks), which the decoder must beat, and the step-by-step reference
// decoder of the tests (tests/reference), which works through the callbacks. Input
// classes: generated text, a generated program, a 20 MB mix of every kind, zeros,
// runs and short patterns, and random bytes, made from fixed seeds and packed by the
// package encoder. Each stream is decoded by each decoder in turn, round after round:
// Setup's LzhExpand and the reference through one-byte callbacks over memory,
// LzhExpandBlocks over one block in and one out. The figures are medians, with the
// spread of the rounds; ratios are taken round by round. It needs only the standard
// library, so the same program is built natively and, with the Setup build's compiler
// and flags, for 32-bit Windows, where it runs under Wine.
//
// Beside it, the CRC-32 of the integrity record (package/crc32) over the same expanded
// bytes, in the blocks its callers hand over (64 KiB in Setup.exe's writer, 256 KiB
// in qkunpack), as a share of the decode (goal: under 5 %).
//
// With --count each stream (of classes a quarter of the size) is decoded once by each
// decoder but the reference under callgrind's instruction count, and each decode's
// count is dumped under a name of its own (bench/lzhuf_instructions.sh runs it and
// prints the table).
//
// Usage: qk_lzhuf_bench [rounds [class...]]   (default 7 rounds, every class)
//        qk_lzhuf_bench --count [class...]    (under valgrind --tool=callgrind --instr-atstart=no)

#include "tests/reference/lzhuf_reference.h"
#include "bench/lzhuf_plain.h"
#include "bench/memory_decode.h"
#include "bench/mix_corpus.h"
#include "bench/spread.h"
#include "package/lzh_encoder.h"
#include "package/lzhuf/lzhuf.h"
#include "runtime/proceed.h"

#include <algorithm>
#include <callgrind.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double ReferenceGoal = 1.5;
constexpr double CrcShareGoal = 5.0;  // percent of the decode
constexpr std::size_t SetupBlock = 64 * 1024;
constexpr std::size_t UnpackBlock = 256 * 1024;

// The decoders, in the order each round runs them, and the one-byte calls alone, with
// no decoding: one source call per compressed byte and one sink call per expanded
// byte, one call a turn of a loop. A decode that makes several calls a turn, as
// LzhExpand does on long matches, can take less time.
enum Decoder { Plain, Callbacks, Blocks, Reference, CallsAlone, DecoderCount };
const char* const DecoderNames[DecoderCount] = {"plain", "LzhExpand", "LzhExpandBlocks", "reference", "calls"};

struct InputClass {
    const char* Name;
    MixBytes Bytes;
    double CallbacksGoal, BlocksGoal;  // over the plain transcription
    bool Files;                        // stands for installed files: its CRC-32 share is shown
};

/* Runs of one byte, and stretches of a short pattern repeated, of random lengths. */
MixBytes GeneratedRuns(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    MixBytes out;
    out.reserve(size + 4096);
    while (out.size() < size) {
        const std::size_t length = 3 + random() % 4000;
        const std::size_t period = random() % 3 == 0 ? 1 + random() % 17 : 1;
        std::uint8_t pattern[17];
        for (auto& b : pattern)
            b = static_cast<std::uint8_t>(random() >> 24);
        for (std::size_t k = 0; k < length; ++k)
            out.push_back(pattern[k % period]);
    }
    out.resize(size);
    return out;
}

MixBytes RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    MixBytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random() >> 24);
    return out;
}

/* The input classes, each of its full size divided by shrink. */
std::vector<InputClass> MakeClasses(std::size_t shrink)
{
    std::vector<InputClass> classes;
    classes.push_back({"text", GeneratedText((2u << 20) / shrink, 1), 1.2, 1.3, true});
    classes.push_back({"program", GeneratedProgram((4u << 20) / shrink, 2), 1.0, 1.0, true});
    classes.push_back({"mix", GeneratedMix((20u << 20) / shrink, 3), 1.2, 1.3, true});
    classes.push_back({"zeros", MixBytes((8u << 20) / shrink, 0), 1.0, 1.0, false});
    classes.push_back({"runs", GeneratedRuns((8u << 20) / shrink, 4), 1.0, 1.0, false});
    classes.push_back({"random", RandomBytes((4u << 20) / shrink, 5), 1.0, 1.0, false});
    return classes;
}

/* One block in, one block out, each the whole: no refill and no flush is needed. */
class WholeBlocks final : public LzhBlocks {
public:
    bool Refill() override { return false; }
    void Flush() override { throw std::logic_error("the output block is too small for the stream"); }
};

LzhDecoder BlocksDecoder;

// The bytes that the calls alone hand to the sink.
const std::uint8_t* CallsAloneBytes;

/* Takes every compressed byte from the source and gives every expanded byte to the
   sink, one call each, as a decode through the callbacks does, and nothing else. */
void ExpandByCallsAlone(std::int32_t expandedSize, ReadBytesProc source, WriteBytesProc sink)
{
    std::uint8_t byte;
    std::uint16_t delivered;
    do
        source(&byte, 1, delivered);
    while (delivered == 1);
    std::uint16_t taken;
    for (std::int32_t k = 0; k < expandedSize; ++k)
        sink(CallsAloneBytes + k, 1, taken);
}

/* Decodes stream into output, which has room for the last match's overrun. */
void Decode(Decoder decoder, const MixBytes& stream, MixBytes& output, std::size_t expandedSize)
{
    const auto size = static_cast<std::int32_t>(expandedSize);
    switch (decoder) {
    case Plain:
        Proceed = 1;
        PlainExpand(stream.data(), stream.size(), output.data(), size);
        break;
    case Callbacks:
        DecodeInMemory(LzhExpand, stream.data(), stream.size(), output.data(), output.size(), expandedSize);
        break;
    case Blocks: {
        WholeBlocks blocks;
        blocks.InNext = stream.data();
        blocks.InEnd = stream.data() + stream.size();
        blocks.OutNext = output.data();
        blocks.OutEnd = output.data() + output.size();
        const bool proceed = true;
        LzhExpandBlocks(BlocksDecoder, size, blocks, proceed);
        break;
    }
    case Reference:
        DecodeInMemory(ReferenceExpand, stream.data(), stream.size(), output.data(), output.size(), expandedSize);
        break;
    case CallsAlone:
        DecodeInMemory(ExpandByCallsAlone, stream.data(), stream.size(), output.data(), output.size(), expandedSize);
        break;
    default: break;
    }
}

struct Row {
    const InputClass* Input;
    std::size_t Packed = 0;
    Spread Seconds[DecoderCount];
    Spread OverPlain[DecoderCount];      // the plain transcription's time over the decoder's
    Spread OverReference[DecoderCount];  // the reference's time over the decoder's
    Spread SetupCrc{}, UnpackCrc{};      // ns per expanded byte of the CRC in each caller's blocks
    bool Exact = true;
};

/* Nanoseconds per byte of the CRC-32 of bytes taken block bytes at a time. */
double TimedCrc(const MixBytes& bytes, std::size_t block)
{
    const auto start = std::chrono::steady_clock::now();
    CrcInBlocks(bytes.data(), bytes.size(), block);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e9 / bytes.size();
}

MixBytes Pack(const InputClass& input)
{
    std::fprintf(stderr, "packing %s (%zu bytes)...\n", input.Name, input.Bytes.size());
    return LzhCompress(input.Bytes.data(), input.Bytes.size());
}

Row Measure(const InputClass& input, int rounds)
{
    const MixBytes stream = Pack(input);
    const MixBytes& original = input.Bytes;
    Row row;
    row.Input = &input;
    row.Packed = stream.size();
    MixBytes output(original.size() + 64);
    CallsAloneBytes = original.data();
    std::vector<double> seconds[DecoderCount], overPlain[DecoderCount], overReference[DecoderCount];
    std::vector<double> setupCrc, unpackCrc;
    for (int round = 0; round < rounds; ++round) {
        setupCrc.push_back(TimedCrc(original, SetupBlock));
        unpackCrc.push_back(TimedCrc(original, UnpackBlock));
        double taken[DecoderCount];
        for (int d = 0; d < DecoderCount; ++d) {
            std::memset(output.data(), 0xA5, original.size());
            const auto start = std::chrono::steady_clock::now();
            Decode(static_cast<Decoder>(d), stream, output, original.size());
            taken[d] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            row.Exact = row.Exact && std::equal(original.begin(), original.end(), output.begin());
        }
        for (int d = 0; d < DecoderCount; ++d) {
            seconds[d].push_back(taken[d]);
            overPlain[d].push_back(taken[Plain] / taken[d]);
            overReference[d].push_back(taken[Reference] / taken[d]);
        }
    }
    for (int d = 0; d < DecoderCount; ++d) {
        row.Seconds[d] = SpreadOf(seconds[d]);
        row.OverPlain[d] = SpreadOf(overPlain[d]);
        row.OverReference[d] = SpreadOf(overReference[d]);
    }
    row.SetupCrc = SpreadOf(setupCrc);
    row.UnpackCrc = SpreadOf(unpackCrc);
    return row;
}

double MegabytesPerSecond(const Row& row, Decoder d)
{
    return static_cast<double>(row.Input->Bytes.size()) / row.Seconds[d].Median / 1e6;
}

std::string RatioText(const Spread& ratio, double goal)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2f) %s %.1fx", ratio.Median, ratio.Low, ratio.High,
                  ratio.Median >= goal ? ">=" : "BELOW", goal);
    return text;
}

void Print(const std::vector<Row>& rows, int rounds)
{
    std::printf("LZHUF decoder (package/lzhuf), %u-bit build (%s)\n", static_cast<unsigned>(sizeof(void*) * 8),
                __VERSION__);
    std::printf("Yardstick: the plain transcription (bench/lzhuf_plain.cpp, memory to memory, no callbacks).\n"
                "MB/s: medians of %d rounds. Ratio: the plain transcription's time over the decoder's, round by\n"
                "round, median (low-high), beside its goal. Calls alone: the same over the time of the one-byte\n"
                "calls alone, one per compressed and per expanded byte with no decoding, one call a turn of a\n"
                "loop (LzhExpand, several calls a turn on long matches, can pass it).\n",
                rounds);
    std::printf("%-8s %9s %9s %8s | %9s %-28s | %9s %-28s | %-18s\n", "class", "size", "packed", "plain", "LzhExpand",
                "  over plain, goal", "Blocks", "  over plain, goal", "calls alone");
    for (const Row& r : rows) {
        char calls[48];
        std::snprintf(calls, sizeof calls, "%.2fx (%.2f-%.2f)", r.OverPlain[CallsAlone].Median,
                      r.OverPlain[CallsAlone].Low, r.OverPlain[CallsAlone].High);
        std::printf("%-8s %9zu %9zu %8.1f | %9.1f %-28s | %9.1f %-28s | %-18s%s\n", r.Input->Name,
                    r.Input->Bytes.size(), r.Packed, MegabytesPerSecond(r, Plain), MegabytesPerSecond(r, Callbacks),
                    RatioText(r.OverPlain[Callbacks], r.Input->CallbacksGoal).c_str(), MegabytesPerSecond(r, Blocks),
                    RatioText(r.OverPlain[Blocks], r.Input->BlocksGoal).c_str(), calls,
                    r.Exact ? "" : "  OUTPUT DIFFERS FROM THE INPUT");
    }
    std::printf("\nYardstick: the reference decoder of the tests (tests/reference, step by step, through the\n"
                "one-byte callbacks); its time over the decoder's, beside the goal of LzhExpand against it.\n");
    std::printf("%-8s %9s | %9s %-28s | %-20s\n", "class", "ref MB/s", "LzhExpand", "  over reference, goal",
                "plain over reference");
    for (const Row& r : rows) {
        char plain[48];
        std::snprintf(plain, sizeof plain, "%.2fx (%.2f-%.2f)", r.OverReference[Plain].Median,
                      r.OverReference[Plain].Low, r.OverReference[Plain].High);
        std::printf("%-8s %9.1f | %9.1f %-28s | %s\n", r.Input->Name, MegabytesPerSecond(r, Reference),
                    MegabytesPerSecond(r, Callbacks), RatioText(r.OverReference[Callbacks], ReferenceGoal).c_str(),
                    plain);
    }
    // Measured by building the same decoder twice into one program, one copy 16 bytes
    // further on, and running the two in turn: 0.88-1.12x between them.
    std::printf("(Where the linker places either decoder's code alone moves a ratio by up to 10 %%, either way;\n"
                " the instruction counts of bench/lzhuf_instructions.sh do not move with it.)\n");
    std::printf("\nCRC-32 of the integrity record (package/crc32) over the expanded bytes, in 64 KiB blocks\n"
                "(Setup.exe's writer) and 256 KiB blocks (qkunpack); share of LzhExpand's decode, goal under %.0f %%\n",
                CrcShareGoal);
    std::printf("%-8s %22s %9s %22s %9s %s\n", "class", "64 KiB ns/B", "share", "256 KiB ns/B", "share", "goal");
    for (const Row& r : rows) {
        if (!r.Input->Files)
            continue;
        char setup[32], unpack[32];
        std::snprintf(setup, sizeof setup, "%.3f (%.3f-%.3f)", r.SetupCrc.Median, r.SetupCrc.Low, r.SetupCrc.High);
        std::snprintf(unpack, sizeof unpack, "%.3f (%.3f-%.3f)", r.UnpackCrc.Median, r.UnpackCrc.Low, r.UnpackCrc.High);
        const double decodeNs = r.Seconds[Callbacks].Median * 1e9 / r.Input->Bytes.size();
        const double setupShare = 100 * r.SetupCrc.Median / decodeNs;
        const double unpackShare = 100 * r.UnpackCrc.Median / decodeNs;
        std::printf("%-8s %22s %8.1f%% %22s %8.1f%% %s\n", r.Input->Name, setup, setupShare, unpack, unpackShare,
                    std::max(setupShare, unpackShare) < CrcShareGoal ? "met" : "MISSED");
    }
}

/* Each stream decoded once by each decoder but the reference, and by the calls alone,
   each decode's instructions dumped by callgrind as "<class> <decoder> <bytes>". */
bool Count(const std::vector<InputClass>& classes)
{
    bool exact = true;
    for (const InputClass& input : classes) {
        const MixBytes stream = Pack(input);
        MixBytes output(input.Bytes.size() + 64);
        CallsAloneBytes = input.Bytes.data();
        for (int d : {Plain, Callbacks, Blocks, CallsAlone}) {
            CALLGRIND_ZERO_STATS;
            CALLGRIND_START_INSTRUMENTATION;
            Decode(static_cast<Decoder>(d), stream, output, input.Bytes.size());
            CALLGRIND_STOP_INSTRUMENTATION;
            const std::string name =
                std::string(input.Name) + " " + DecoderNames[d] + " " + std::to_string(input.Bytes.size());
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            exact = exact && std::equal(input.Bytes.begin(), input.Bytes.end(), output.begin());
        }
    }
    if (!exact)
        std::printf("OUTPUT DIFFERS FROM THE INPUT\n");
    return exact;
}

/* The classes named after the options, or all when none is named. */
std::vector<InputClass> Chosen(std::vector<InputClass> classes, char** first, char** last)
{
    if (first == last)
        return classes;
    std::vector<InputClass> chosen;
    for (InputClass& input : classes) {
        if (std::find_if(first, last, [&](const char* name) { return std::strcmp(name, input.Name) == 0; }) != last)
            chosen.push_back(std::move(input));
    }
    return chosen;
}

}  // namespace

int main(int argc, char** argv)
{
    // Counted under callgrind, which runs the decode some 50 times slower, the
    // classes are a quarter of their size.
    if (argc > 1 && std::strcmp(argv[1], "--count") == 0)
        return Count(Chosen(MakeClasses(4), argv + 2, argv + argc)) ? 0 : 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::vector<InputClass> classes = Chosen(MakeClasses(1), argv + std::min(argc, 2), argv + argc);
    std::vector<Row> rows;
    for (const InputClass& input : classes)
        rows.push_back(Measure(input, rounds));
    Print(rows, rounds);
    bool exact = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.Exact; });
    return exact ? 0 : 1;
}
