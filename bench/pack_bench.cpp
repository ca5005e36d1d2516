// Benchmark of the packer's encoder over generated inputs (text, a program, a 20 MB
// and a 100 MB mix): for each, the sizes of the fast (greedy) and the optimal parse
// beside the encoder's sizes before its parse ran on worker threads, xz -9 and gzip -9;
// the optimal parse's speed on every core and on one thread, the fast parse's speed,
// the encoder's peak heap, whether one thread and all of them give the same bytes, and
// whether package/lzhuf expands the stream to the input. Then the same speeds on the
// inputs that are all repetition (zeros, short patterns), where nearly every match is
// as long as a match can be: they must pack at least as fast as the mix. Every figure
// that has a goal is printed with it. Times are medians of several runs.
//
// Usage: qk_pack_bench [--runs N] [--threads N] [--skip-100mb]

#include "bench/counted_heap.h"
#include "bench/instruction_counter.h"
#include "bench/memory_decode.h"
#include "bench/mix_corpus.h"
#include "package/lzh_encoder.h"
#include "package/package_writer.h"
#include "runtime/processors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr double SpeedGoal = 8.0;  // MB/s of the optimal parse on every core
constexpr double SizeGoal = 0.2;   // % over the sizes before
constexpr double HeapGoal = 64.0;  // MB for the 100 MB mix
constexpr std::size_t Megabyte = 1000 * 1000;

struct Input {
    const char* Name;
    MixBytes Bytes;
    std::size_t GreedyBefore = 0;   // the encoder's sizes before its parse ran on worker threads
    std::size_t OptimalBefore = 0;  // (the whole input parsed in one piece, its greedy stream kept when smaller)
};

constexpr std::size_t RepetitiveSize = 32 * Megabyte;

MixBytes Repeated(const char* piece, std::size_t pieceSize)
{
    MixBytes bytes(RepetitiveSize);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(piece[k % pieceSize]);
    return bytes;
}

// 64-bit FNV-1a of a stream, fed piece by piece.
struct StreamDigest {
    std::uint64_t Value = 14695981039346656037ull;
    std::size_t Size = 0;

    void Add(const std::uint8_t* bytes, std::size_t count)
    {
        for (std::size_t k = 0; k < count; ++k)
            Value = (Value ^ bytes[k]) * 1099511628211ull;
        Size += count;
    }
};

struct Run {
    double Seconds = 0;
    std::uint64_t Instructions = 0;  // of the calling thread: all of them with one thread
    StreamDigest Digest;
    std::size_t PeakHeap = 0;  // bytes live at most during the compression, beyond those before it
};

InstructionCounter Counter;

Run Compress(const MixBytes& input, const CompressOptions& options)
{
    Run run;
    const std::size_t before = ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    Counter.Start();
    LzhCompress(input.data(), input.size(), options,
                [&run](const std::uint8_t* bytes, std::size_t count) { run.Digest.Add(bytes, count); });
    run.Instructions = Counter.Stop();
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakHeap = HeapPeak() - before;
    return run;
}

// The median run by time of several; heap and digest are those of every run.
Run MedianRun(const MixBytes& input, const CompressOptions& options, int runs)
{
    std::vector<Run> all;
    for (int k = 0; k < runs; ++k)
        all.push_back(Compress(input, options));
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.Seconds < b.Seconds; });
    Run median = all[all.size() / 2];
    for (const Run& run : all)
        median.PeakHeap = std::max(median.PeakHeap, run.PeakHeap);
    return median;
}

struct Tool {
    std::size_t Size = 0;
    double Seconds = 0;
};

// Size and time of an outside compressor over the input, given as a file.
Tool RunTool(const std::string& command, const std::filesystem::path& file)
{
    Tool tool;
    const std::string line = command + " -c '" + file.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return tool;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        tool.Size += got;
    if (pclose(pipe) != 0)
        tool.Size = 0;
    tool.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return tool;
}

std::string Against(bool met, const char* format, double spare)
{
    char text[64];
    std::snprintf(text, sizeof text, format, spare);
    return std::string(met ? "met" : "MISSED") + " (" + text + ")";
}

struct Figures {
    std::size_t Size = 0;
    Run Optimal;  // on every core
    Run Single;   // on one thread
    Run Fast;     // greedy, on every core
    bool SameBytes = false;
    bool Expands = false;
    Tool Xz;
    Tool Gzip;
};

Figures Measure(const Input& input, unsigned threads, int runs)
{
    Figures f;
    f.Size = input.Bytes.size();
    f.Optimal = MedianRun(input.Bytes, CompressOptions(ParseMode::Optimal, threads), runs);
    f.Single = Compress(input.Bytes, CompressOptions(ParseMode::Optimal, 1));
    f.Fast = MedianRun(input.Bytes, CompressOptions(ParseMode::Greedy, threads), runs);
    f.SameBytes = f.Single.Digest.Value == f.Optimal.Digest.Value && f.Single.Digest.Size == f.Optimal.Digest.Size;

    const ByteVector stream =
        LzhCompress(input.Bytes.data(), input.Bytes.size(), CompressOptions(ParseMode::Optimal, threads));
    ByteVector expanded(input.Bytes.size() + 59);
    expanded.resize(
        DecodeInMemory(LzhExpand, stream.data(), stream.size(), expanded.data(), expanded.size(), input.Bytes.size()));
    f.Expands = expanded == input.Bytes;

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qk-pack-bench-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.Bytes.data()), static_cast<std::streamsize>(input.Bytes.size()));
    f.Xz = RunTool("xz -9 -T1", file);
    f.Gzip = RunTool("gzip -9 -n", file);
    std::filesystem::remove(file);
    return f;
}

void PrintSizes(const Input& input, const Figures& f)
{
    const std::size_t optimal = f.Optimal.Digest.Size;
    const std::size_t fast = f.Fast.Digest.Size;
    const double overBefore = 100.0 * (double(optimal) / input.OptimalBefore - 1);
    std::printf("%-10s %11zu %11zu %11zu %7.3f %7.3f %+7.3f%% %-18s %11zu %11zu\n", input.Name, f.Size, fast, optimal,
                double(optimal) / fast, double(input.OptimalBefore) / input.GreedyBefore, overBefore,
                Against(overBefore <= SizeGoal, "%.3f to spare", SizeGoal - overBefore).c_str(), f.Xz.Size,
                f.Gzip.Size);
}

void PrintSpeeds(const Input& input, const Figures& f, bool heapGoal)
{
    const double megabytes = double(f.Size) / Megabyte;
    const double speed = megabytes / f.Optimal.Seconds;
    const double heap = double(std::max(f.Optimal.PeakHeap, f.Single.PeakHeap)) / Megabyte;
    std::printf("%-10s %8.1f %-18s %8.1f ", input.Name, speed,
                Against(speed >= SpeedGoal, "%.1f to spare", speed - SpeedGoal).c_str(), megabytes / f.Single.Seconds);
    if (Counter.Available())
        std::printf("%8.0f ", double(f.Single.Instructions) / f.Size);
    else
        std::printf("%8s ", "-");
    std::printf("%8.1f %8.1f %8.1f %8.1f ", megabytes / f.Fast.Seconds,
                f.Xz.Seconds > 0 ? megabytes / f.Xz.Seconds : 0.0,
                f.Gzip.Seconds > 0 ? megabytes / f.Gzip.Seconds : 0.0, heap);
    std::printf("%-18s %-9s %s\n", heapGoal ? Against(heap <= HeapGoal, "%.1f to spare", HeapGoal - heap).c_str() : "-",
                f.SameBytes ? "same" : "DIFFERENT", f.Expands ? "exact" : "DIFFERS FROM THE INPUT");
}

// A repetitive input's speeds beside the mix's, whose optimal speed on every core is the goal.
void PrintRepetitive(const Input& input, const Figures& f, const Figures& mix)
{
    const double megabytes = double(f.Size) / Megabyte;
    const double speed = megabytes / f.Optimal.Seconds;
    const double goal = double(mix.Size) / Megabyte / mix.Optimal.Seconds;
    std::printf("%-16s %8.1f %-22s %8.1f %8.1f %11zu %11zu %11zu %-9s %s\n", input.Name, speed,
                Against(speed >= goal, "%.1fx the mix", speed / goal).c_str(), megabytes / f.Single.Seconds,
                megabytes / f.Fast.Seconds, f.Optimal.Digest.Size, f.Xz.Size, f.Gzip.Size,
                f.SameBytes ? "same" : "DIFFERENT", f.Expands ? "exact" : "DIFFERS FROM THE INPUT");
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    unsigned threads = UsableProcessors();
    bool with100 = true;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--runs") == 0 && k + 1 < argc)
            runs = std::max(1, std::atoi(argv[++k]));
        else if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc)
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++k])));
        else if (std::strcmp(argv[k], "--skip-100mb") == 0)
            with100 = false;
        else {
            std::fprintf(stderr, "usage: qk_pack_bench [--runs N] [--threads N] [--skip-100mb]\n");
            return 2;
        }
    }

    std::vector<Input> inputs;
    inputs.push_back({"text", GeneratedText(2 << 20, 1), 828139, 779050});
    inputs.push_back({"program", GeneratedProgram(4 << 20, 2), 2753892, 2710189});
    inputs.push_back({"mix 20MB", GeneratedMix(20 * Megabyte, 20), 10874052, 10663084});
    if (with100)
        inputs.push_back({"mix 100MB", GeneratedMix(100 * Megabyte, 100), 60335709, 59339206});

    std::vector<Input> repetitive;
    repetitive.push_back({"zeros", MixBytes(RepetitiveSize, 0)});
    repetitive.push_back({"2-byte pattern", Repeated("\x55\xAA", 2)});
    repetitive.push_back({"17-byte pattern", Repeated("Quillmark Setup!\n", 17)});

    std::vector<Figures> figures;
    for (const Input& input : inputs) {
        std::fprintf(stderr, "measuring %s...\n", input.Name);
        figures.push_back(Measure(input, threads, runs));
    }
    std::vector<Figures> repetitiveFigures;
    for (const Input& input : repetitive) {
        std::fprintf(stderr, "measuring %s...\n", input.Name);
        repetitiveFigures.push_back(Measure(input, threads, runs));
    }

    std::printf("Packer: LzhCompress on %u threads, %d runs each (medians)\n\n", threads, runs);
    std::printf("Sizes (bytes); opt/gr: optimal/greedy now and before; goal: optimal within +%.1f%% of before\n",
                SizeGoal);
    std::printf("%-10s %11s %11s %11s %7s %7s %8s %-18s %11s %11s\n", "input", "size", "fast", "optimal", "opt/gr",
                "before", "vs bef.", "against the goal", "xz -9", "gzip -9");
    for (std::size_t k = 0; k < inputs.size(); ++k)
        PrintSizes(inputs[k], figures[k]);

    std::printf("\nSpeed (MB/s of input) and memory; goals: optimal on all threads >= %.0f MB/s, peak heap of the\n"
                "encoder <= %.0f MB on the 100 MB mix (input not counted; the stream goes to a sink); the same bytes\n"
                "on one thread as on all; package/lzhuf expands the stream to the input\n",
                SpeedGoal, HeapGoal);
    std::printf("(ins/B: instructions per input byte on one thread, the coding included)\n");
    std::printf("%-10s %8s %-18s %8s %8s %8s %8s %8s %8s %-18s %-9s %s\n", "input", "optimal", "against the goal",
                "1 thread", "ins/B", "fast", "xz -9", "gzip -9", "heap MB", "against the goal", "1 vs all",
                "round trip");
    bool sound = true;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        PrintSpeeds(inputs[k], figures[k], std::strcmp(inputs[k].Name, "mix 100MB") == 0);
        sound = sound && figures[k].SameBytes && figures[k].Expands;
    }

    const std::size_t mix = 2;  // the 20 MB mix
    std::printf("\nRepetitive inputs of %.0f MB (MB/s of input); goal: optimal on all threads at least the %s's %.1f\n"
                "MB/s (on one thread it runs at %.1f MB/s, fast at %.1f MB/s)\n",
                double(RepetitiveSize) / Megabyte, inputs[mix].Name,
                double(figures[mix].Size) / Megabyte / figures[mix].Optimal.Seconds,
                double(figures[mix].Size) / Megabyte / figures[mix].Single.Seconds,
                double(figures[mix].Size) / Megabyte / figures[mix].Fast.Seconds);
    std::printf("%-16s %8s %-22s %8s %8s %11s %11s %11s %-9s %s\n", "input", "optimal", "against the goal", "1 thread",
                "fast", "stream", "xz -9", "gzip -9", "1 vs all", "round trip");
    for (std::size_t k = 0; k < repetitive.size(); ++k) {
        PrintRepetitive(repetitive[k], repetitiveFigures[k], figures[mix]);
        sound = sound && repetitiveFigures[k].SameBytes && repetitiveFigures[k].Expands;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nPeak resident size of this process: %.0f MB (it holds every input, and one stream and its\n"
                "expansion at a time for the round trip)\n",
                usage.ru_maxrss * 1024.0 / Megabyte);
    return sound ? 0 : 1;
}
