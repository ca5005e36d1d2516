// Benchmark of the LZHUF codec over a fixed corpus: encoded sizes of the greedy and the
// optimal parse beside gzip -9, and decoding speed, instructions per expanded byte and
// heap use of package/lzhuf against the step-by-step reference decoder; then the whole
// corpus as one installation medium, extracted in-process by qkunpack, beside the bare
// decoder over the same stream; then a 20 MB mix as one medium, tested and extracted by
// qkunpack beside xz -dc and gzip -dc of the same bytes, medians of several runs.
//
// Usage: qk_codec_bench [repository root]   (default: the current directory)

#include "bench/corpus.h"
#include "bench/counted_heap.h"
#include "bench/instruction_counter.h"
#include "bench/memory_decode.h"
#include "bench/mix_corpus.h"
#include "bench/spread.h"
#include "tests/reference/lzhuf_reference.h"
#include "tests/reference/package_in_memory.h"
#include "tools/qkunpack/command_line.h"
#include "tools/qkunpack/expansion.h"
#include "package/lzh_encoder.h"
#include "package/lzhuf/lzhuf.h"
#include "package/integrity_record.h"
#include "package/package_writer.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace {

/* Decodes stream into output, which has room for the last match's overrun. */
void Decode(Expander expand, const std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& output,
            std::size_t expandedSize)
{
    output.resize(DecodeInMemory(expand, stream.data(), stream.size(), output.data(), output.size(), expandedSize));
}

struct DecodeFigures {
    bool Exact = false;              // the original bytes came out, no more, no fewer
    std::uint64_t Instructions = 0;  // of one decode, callbacks included
    double Seconds = 0;              // of one decode, the mean of repeated runs
    std::size_t PeakHeap = 0;        // bytes held at most during the decode
};

DecodeFigures MeasureDecode(Expander expand, const std::vector<std::uint8_t>& stream,
                            const std::vector<std::uint8_t>& original, InstructionCounter& counter)
{
    DecodeFigures figures;
    std::vector<std::uint8_t> output(original.size() + 64);
    const std::size_t before = ResetHeapPeak();
    counter.Start();
    Decode(expand, stream, output, original.size());
    figures.Instructions = counter.Stop();
    figures.PeakHeap = HeapPeak() - before;
    figures.Exact = output == original;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int runs = 0;
    do {
        output.resize(original.size() + 64);
        Decode(expand, stream, output, original.size());
        ++runs;
    } while (Clock::now() - start < std::chrono::milliseconds(150));
    figures.Seconds = std::chrono::duration<double>(Clock::now() - start).count() / runs;
    return figures;
}

std::size_t GzipSize(const std::vector<std::uint8_t>& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<Bytef> compressed(size);
    if (compress2(compressed.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        return 0;
    return size;
}

struct FileFigures {
    std::string Name;
    std::size_t Size = 0;
    std::size_t Greedy = 0;
    std::size_t Optimal = 0;
    std::size_t Gzip = 0;
    DecodeFigures Fast;
    DecodeFigures Reference;
};

FileFigures MeasureFile(const CorpusFile& file, InstructionCounter& counter)
{
    FileFigures figures;
    figures.Name = file.Name;
    figures.Size = file.Bytes.size();
    figures.Greedy = LzhCompress(file.Bytes.data(), file.Bytes.size(), ParseMode::Greedy).size();
    std::vector<std::uint8_t> stream = LzhCompress(file.Bytes.data(), file.Bytes.size(), ParseMode::Optimal);
    figures.Optimal = stream.size();
    figures.Gzip = GzipSize(file.Bytes);
    figures.Fast = MeasureDecode(LzhExpand, stream, file.Bytes, counter);
    figures.Reference = MeasureDecode(ReferenceExpand, stream, file.Bytes, counter);
    return figures;
}

FileFigures SumOf(const std::vector<FileFigures>& files)
{
    FileFigures total;
    total.Name = "total";
    for (const FileFigures& f : files) {
        total.Size += f.Size;
        total.Greedy += f.Greedy;
        total.Optimal += f.Optimal;
        total.Gzip += f.Gzip;
        for (auto [sum, part] : {std::pair{&total.Fast, &f.Fast}, std::pair{&total.Reference, &f.Reference}}) {
            sum->Instructions += part->Instructions;
            sum->Seconds += part->Seconds;
            sum->PeakHeap = std::max(sum->PeakHeap, part->PeakHeap);
        }
    }
    total.Fast.Exact = total.Reference.Exact = true;
    for (const FileFigures& f : files) {
        total.Fast.Exact = total.Fast.Exact && f.Fast.Exact;
        total.Reference.Exact = total.Reference.Exact && f.Reference.Exact;
    }
    return total;
}

constexpr double OptimalGoal = 0.94;

void PrintSizes(const std::vector<FileFigures>& rows)
{
    std::printf("Encoded sizes (bytes); goal: optimal/greedy <= %.2f\n", OptimalGoal);
    std::printf("%-14s %10s %10s %10s %8s %-22s %10s %8s\n", "file", "size", "greedy", "optimal", "opt/gr",
                "against the goal", "gzip -9", "opt/gzip");
    for (const FileFigures& f : rows) {
        double ratio = f.Greedy ? double(f.Optimal) / f.Greedy : 0;
        char goal[32];
        if (ratio <= OptimalGoal)
            std::snprintf(goal, sizeof goal, "met (%.3f to spare)", OptimalGoal - ratio);
        else
            std::snprintf(goal, sizeof goal, "missed by %.3f", ratio - OptimalGoal);
        std::printf("%-14s %10zu %10zu %10zu %8.3f %-22s %10zu %8.3f\n", f.Name.c_str(), f.Size, f.Greedy, f.Optimal,
                    ratio, goal, f.Gzip, f.Gzip ? double(f.Optimal) / f.Gzip : 0);
    }
}

void PrintDecoding(const std::vector<FileFigures>& rows, bool countedInstructions)
{
    std::printf("\nDecoding the optimal stream: package/lzhuf (fast) against the reference decoder\n");
    std::printf("%-14s %9s %9s %11s %11s %8s %10s %s\n", "file", "fast MB/s", "ref MB/s", "fast ins/B", "ref ins/B",
                "ref/fast", "peak heap", "output");
    for (const FileFigures& f : rows) {
        double megabytes = f.Size / 1e6;
        std::printf("%-14s %9.1f %9.1f ", f.Name.c_str(), megabytes / f.Fast.Seconds, megabytes / f.Reference.Seconds);
        if (countedInstructions) {
            double fast = double(f.Fast.Instructions) / f.Size;
            double reference = double(f.Reference.Instructions) / f.Size;
            std::printf("%11.1f %11.1f %8.2f ", fast, reference, reference / fast);
        } else {
            std::printf("%11s %11s %8s ", "-", "-", "-");
        }
        std::printf("%10zu %s\n", f.Fast.PeakHeap,
                    f.Fast.Exact && f.Reference.Exact ? "exact" : "DIFFERS FROM THE INPUT");
    }
    if (!countedInstructions)
        std::printf("(no performance counters here: instructions not counted)\n");
}

/* The whole corpus as one package: a short main program, then every file as a member. */
Package CorpusPackage(const std::vector<CorpusFile>& corpus)
{
    PackageContents contents;
    const std::string stub = "MZ main program of the benchmark medium";
    contents.MainProgram.assign(stub.begin(), stub.end());
    for (const CorpusFile& file : corpus)
        contents.Members.push_back({file.Name, file.Bytes});
    return BuildPackage(contents);
}

void WriteFile(const std::filesystem::path& path, const ByteVector& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct ExtractFigures {
    int ExitCode = -1;
    std::uint64_t Instructions = 0;  // of one extraction, file writes included
    double Seconds = 0;              // of one extraction, the mean of repeated runs
};

/* Runs qkunpack in-process on the arguments (its command first), its output held back;
   gives its exit code, and on a failure tells the command and qkunpack's errors. */
int UnpackOnce(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    Console console{out, err, false};
    int code = RunUnpack(arguments, console);
    if (code != ExitOk)
        std::fprintf(stderr, "qkunpack %s: exit %d\n%s", arguments[0].c_str(), code, err.str().c_str());
    return code;
}

/* qkunpack extract of the medium in folder, into a folder beside it, run in-process. */
ExtractFigures MeasureExtract(const std::filesystem::path& folder, InstructionCounter& counter)
{
    const std::vector<std::string> arguments = {
        "extract", (folder / "Setup.exe").string(), "-d", (folder / "out").string(), "-q", "--force"};
    ExtractFigures figures;
    counter.Start();
    figures.ExitCode = UnpackOnce(arguments);
    figures.Instructions = counter.Stop();
    if (figures.ExitCode != ExitOk)
        return figures;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int runs = 0;
    do {
        if (UnpackOnce(arguments) != ExitOk)
            return figures;
        ++runs;
    } while (Clock::now() - start < std::chrono::milliseconds(300));
    figures.Seconds = std::chrono::duration<double>(Clock::now() - start).count() / runs;
    return figures;
}

/* Whether the extracted members are the corpus files. */
bool ExtractedExactly(const std::filesystem::path& folder, const std::vector<CorpusFile>& corpus)
{
    for (const CorpusFile& file : corpus) {
        std::ifstream in(folder / "out" / file.Name, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes != file.Bytes)
            return false;
    }
    return true;
}

/* Writes the package as a medium, Setup.exe with its trailer and Quillmar.001, into a new
   temporary folder, which it gives; an empty path when no folder can be made. */
std::filesystem::path WriteMediumFolder(const Package& package)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qk-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    const std::filesystem::path folder = pattern;
    WriteFile(folder / "Setup.exe", AppendTrailer(ByteVector{'M', 'Z'}, package.Trailer));
    WriteFile(folder / "Quillmar.001", package.Stream);
    return folder;
}

/* Builds the corpus medium in a temporary folder, then measures the bare decoder over its
   stream and qkunpack extract over the medium. */
void MeasureMedium(const std::vector<CorpusFile>& corpus, InstructionCounter& counter)
{
    const Package package = CorpusPackage(corpus);
    const std::filesystem::path folder = WriteMediumFolder(package);
    if (folder.empty()) {
        std::printf("\n(no temporary folder: qkunpack extract not measured)\n");
        return;
    }

    const DecodeFigures bare = MeasureDecode(LzhExpand, package.Stream, package.Expanded, counter);
    const ExtractFigures extract = MeasureExtract(folder, counter);
    const bool exact = extract.ExitCode == ExitOk && ExtractedExactly(folder, corpus);
    std::filesystem::remove_all(folder);

    const double megabytes = package.Expanded.size() / 1e6;
    std::printf("\nThe corpus as one medium (%zu expanded bytes, %zu compressed): bare decoder, memory to\n"
                "memory, against qkunpack extract in-process (volume read, decode, files written)\n",
                package.Expanded.size(), package.Stream.size());
    std::printf("%-16s %9s %9s %s\n", "", "MB/s", "ins/B", "output");
    std::printf("%-16s %9.1f ", "bare decoder", megabytes / bare.Seconds);
    if (counter.Available())
        std::printf("%9.1f ", double(bare.Instructions) / package.Expanded.size());
    else
        std::printf("%9s ", "-");
    std::printf("%s\n", bare.Exact ? "exact" : "DIFFERS FROM THE INPUT");
    if (extract.ExitCode != ExitOk) {
        std::printf("%-16s failed with exit code %d\n", "qkunpack extract", extract.ExitCode);
        return;
    }
    std::printf("%-16s %9.1f ", "qkunpack extract", megabytes / extract.Seconds);
    if (counter.Available())
        std::printf("%9.1f ", double(extract.Instructions) / package.Expanded.size());
    else
        std::printf("%9s ", "-");
    std::printf("%s\n", exact ? "exact" : "DIFFERS FROM THE INPUT");
}

// qkunpack on the 20 MB mix before it took its bytes a block at a time, against gzip -dc
// and xz -dc on the same machine and bytes: 25-27 MB/s against 110 and 41 (before the
// decoder's rework, which the issue measured). The goal is twice the speed, which is held
// against gzip -dc of the same round, since the machine is shared and its speed varies
// from run to run: each round runs every command once, in turn, and the ratio is taken
// round by round. gzip -dc, whose 32 KiB window lives in the first caches as the
// decoder's tables do, follows the machine's speed for this work; xz -dc's 8 MiB
// dictionary depends on the shared cache, and it ran at 40 to 57 MB/s while qkunpack
// and gzip -dc moved together. Against that build itself, run in turn with this one as
// processes on the same medium, qkunpack test ran 1.6-1.7x as fast and extract 1.5-1.6x.
constexpr double BeforeMegabytesPerSecond = 26.0;
constexpr double BeforeAgainstGzip = BeforeMegabytesPerSecond / 110.0;
constexpr double MixGoal = 2.0;
constexpr int MixRuns = 7;

struct Timing {
    std::vector<double> Seconds;  // round by round
    bool Failed = false;
};

/* Runs each command once a round, in turn, for MixRuns rounds; a command whose run fails
   is marked failed. */
std::vector<Timing> TimeInTurn(const std::vector<std::function<bool()>>& runs)
{
    std::vector<Timing> timings(runs.size());
    for (int round = 0; round < MixRuns; ++round)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const auto start = std::chrono::steady_clock::now();
            if (!runs[k]())
                timings[k].Failed = true;
            timings[k].Seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    return timings;
}

/* Runs a shell command, its output discarded; true when it succeeds. */
bool RunCommand(const std::string& command)
{
    return std::system((command + " >/dev/null").c_str()) == 0;
}

/* The mix cut into members of a mebibyte each. */
std::vector<CorpusFile> MixMembers(const MixBytes& mix)
{
    constexpr std::size_t MemberSize = 1 << 20;
    std::vector<CorpusFile> members;
    for (std::size_t at = 0; at < mix.size(); at += MemberSize) {
        char name[16];
        std::snprintf(name, sizeof name, "MIX%02zu.DAT", members.size() + 1);
        members.push_back({name, MixBytes(mix.begin() + at, mix.begin() + std::min(mix.size(), at + MemberSize))});
    }
    return members;
}

void PrintTiming(const char* name, const Timing& timing, double megabytes, const std::string& goal)
{
    if (timing.Failed) {
        std::printf("%-18s failed\n", name);
        return;
    }
    const Spread seconds = SpreadOf(timing.Seconds);
    char spread[40];
    std::snprintf(spread, sizeof spread, "(%.1f-%.1f)", megabytes / seconds.High, megabytes / seconds.Low);
    std::printf("%-18s %8.1f %-14s %s\n", name, megabytes / seconds.Median, spread, goal.c_str());
}

/* A qkunpack figure against gzip -dc of the same rounds (the median of the rounds'
   ratios), that against the goal, and the speed against the one measured before. */
std::string AgainstGoal(const Timing& timing, const Timing& gzip, double megabytes)
{
    char before[48];
    std::snprintf(before, sizeof before, "; %.2fx the %.0f MB/s before",
                  megabytes / SpreadOf(timing.Seconds).Median / BeforeMegabytesPerSecond, BeforeMegabytesPerSecond);
    if (gzip.Failed)
        return std::string("(no gzip -dc figure to hold it against)") + before;
    std::vector<double> ratios;
    for (std::size_t round = 0; round < timing.Seconds.size(); ++round)
        ratios.push_back(gzip.Seconds[round] / timing.Seconds[round]);
    const double ratio = SpreadOf(ratios).Median;
    char text[128];
    std::snprintf(text, sizeof text, "%.2fx gzip -dc, %.2fx the %.2fx before: %s (goal %.1fx)%s", ratio,
                  ratio / BeforeAgainstGzip, BeforeAgainstGzip, ratio / BeforeAgainstGzip >= MixGoal ? "met" : "MISSED",
                  MixGoal, before);
    return text;
}

volatile std::uint32_t CrcSink;  // keeps the CRC from being optimised away

/* The CRC-32s qkunpack takes of the expanded bytes (ExpandedChecksums: the stream's and
   each member's), fed in qkunpack's blocks. */
bool ChecksumOnce(const Package& package)
{
    ExpandedChecksums checksums(package.Table, package.ExpandedSize);
    for (std::size_t at = 0; at < package.Expanded.size(); at += ExpandedBlockSize)
        checksums.Add(package.Expanded.data() + at, std::min(ExpandedBlockSize, package.Expanded.size() - at));
    CrcSink = checksums.StreamCrc();
    return true;
}

/* The 20 MB mix as one medium: qkunpack test and extract, in-process, beside xz -dc and
   gzip -dc of the same expanded bytes, each run as a process with its output discarded;
   and the share of qkunpack test's time that its CRC-32s take (goal: under 5 %). */
void MeasureMixMedium()
{
    std::fprintf(stderr, "packing the 20 MB mix...\n");
    const std::vector<CorpusFile> members = MixMembers(GeneratedMix(20u << 20, 3));
    const Package package = CorpusPackage(members);
    const std::filesystem::path folder = WriteMediumFolder(package);
    if (folder.empty()) {
        std::printf("\n(no temporary folder: the mix medium not measured)\n");
        return;
    }
    const std::string setup = (folder / "Setup.exe").string();
    const std::string expanded = (folder / "expanded.bin").string();
    WriteFile(expanded, package.Expanded);
    const bool packed = RunCommand("xz -6 -T1 -k " + expanded) && RunCommand("gzip -9 -n -k " + expanded);

    const std::vector<Timing> timings = TimeInTurn({
        [&] {
            return UnpackOnce({"test", setup, "-q"}) == ExitOk;
        },
        [&] {
            return UnpackOnce({"extract", setup, "-d", (folder / "out").string(), "-q", "--force"}) == ExitOk;
        },
        [&] { return packed && RunCommand("xz -dc " + expanded + ".xz"); },
        [&] { return packed && RunCommand("gzip -dc " + expanded + ".gz"); },
        [&] { return ChecksumOnce(package); },
    });
    const Timing& test = timings[0];
    const Timing& extract = timings[1];
    const Timing& xz = timings[2];
    const Timing& gzip = timings[3];
    const Timing& checksums = timings[4];
    const bool exact = !extract.Failed && ExtractedExactly(folder, members);
    std::filesystem::remove_all(folder);

    const double megabytes = package.Expanded.size() / 1e6;
    std::printf("\nThe 20 MB mix as one medium (%zu expanded bytes, %zu compressed): MB/s of expanded\n"
                "bytes, medians of %d rounds of each in turn (low-high); qkunpack in-process, xz and gzip\n"
                "as processes\n",
                package.Expanded.size(), package.Stream.size(), MixRuns);
    std::printf("%-18s %8s %-14s %s\n", "", "MB/s", "(low-high)", "against the goal");
    PrintTiming("qkunpack test", test, megabytes, AgainstGoal(test, gzip, megabytes));
    PrintTiming("qkunpack extract", extract, megabytes,
                AgainstGoal(extract, gzip, megabytes) + (exact ? ", exact" : ", OUTPUT DIFFERS FROM THE INPUT"));
    PrintTiming("xz -dc", xz, megabytes, "");
    PrintTiming("gzip -dc", gzip, megabytes, "");
    const double checksumSeconds = SpreadOf(checksums.Seconds).Median;
    const double share = 100 * checksumSeconds / SpreadOf(test.Seconds).Median;
    std::printf("%-18s %8.1f %-14s %.1f %% of qkunpack test's time: %s (goal: under 5 %%)\n", "its CRC-32s",
                megabytes / checksumSeconds, "", share, share < 5 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string root = argc > 1 ? argv[1] : ".";
    std::vector<CorpusFile> corpus = MakeCorpus(root);
    InstructionCounter counter;
    std::vector<FileFigures> rows;
    for (const CorpusFile& file : corpus)
        rows.push_back(MeasureFile(file, counter));
    rows.push_back(SumOf(rows));
    PrintSizes(rows);
    PrintDecoding(rows, counter.Available());
    MeasureMedium(corpus, counter);
    MeasureMixMedium();
    bool exact = rows.back().Fast.Exact && rows.back().Reference.Exact;
    return exact ? 0 : 1;
}
