// Benchmark of qkpack as a whole process, as users run it (the optimised build), over
// every class of input: text, a program, the 20 MB and the 100 MB mix
// (bench/mix_corpus.cpp, the packer benchmark's inputs), zeros, a short run pattern and
// random bytes, each cut into a main program and members for a setup executable that
// reads two volumes. For each it prints, beside its goal:
// - MB/s of input (10^6 bytes a second, wall clock, the read-back check included) on
//   every processor the benchmark may use: at least 8;
// - the peak resident size of the process (the kernel's count for the child, in MiB)
//   on every processor and on one (--fast): at most 64 MiB;
// - --fast on every processor against --fast pinned to one (as taskset -c 0 pins it):
//   at least 3x as fast;
// - whether the medium --fast made on one processor is byte for byte the one made on
//   all.
// The machine may be shared: the load average (1 minute) is printed beside each row,
// and each figure is the median of several runs.
//
// Usage: qk_qkpack_bench [--runs N] [--skip-100mb] [--qkpack PATH]
//   --qkpack runs another build of qkpack (an earlier one, to compare).

#include "bench/mix_corpus.h"
#include "bench/spread.h"
#include "package/disk_count_mark.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double SpeedGoal = 8.0;    // MB/s on every processor, every input
constexpr double MemoryGoal = 64.0;  // MiB of peak resident size, every input, any number of processors
constexpr double FastScalingGoal = 3.0;
constexpr std::size_t Megabyte = 1000 * 1000;
constexpr int MemberCount = 9;

void WriteFile(const fs::path& path, const std::uint8_t* bytes, std::size_t size)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The input as a product: a tenth of it the main program, the rest nine members, and
// a small uninstaller.
void WriteProduct(const fs::path& folder, const MixBytes& input)
{
    fs::create_directories(folder / "product");
    const std::string setup = std::string("MZ setup image\0", 15) + QK_DISK_COUNT_MARK(2) + '\0';
    WriteFile(folder / "SetupDisk2.exe", reinterpret_cast<const std::uint8_t*>(setup.data()), setup.size());
    const std::size_t piece = input.size() / (MemberCount + 1);
    // The main program starts with the headers of a Windows program, as qkpack asks.
    std::vector<std::uint8_t> program(input.data(), input.data() + piece);
    const std::string headers = std::string("MZ") + std::string(58, ' ') + std::string("\x40\0\0\0PE\0\0", 8);
    std::copy(headers.begin(), headers.end(), program.begin());
    WriteFile(folder / "Quillmark.Exe", program.data(), program.size());
    for (int k = 1; k <= MemberCount; ++k) {
        const std::size_t end = k == MemberCount ? input.size() : (k + 1) * piece;
        WriteFile(folder / "product" / ("Part" + std::to_string(k) + ".dat"), input.data() + k * piece,
                  end - k * piece);
    }
    const std::string uninstaller = "MZ uninstaller";
    WriteFile(folder / "product" / "UnInstal.Exe", reinterpret_cast<const std::uint8_t*>(uninstaller.data()),
              uninstaller.size());
}

MixBytes Repeated(const char* piece, std::size_t pieceSize, std::size_t size)
{
    MixBytes bytes(size);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(piece[k % pieceSize]);
    return bytes;
}

MixBytes RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937_64 random(seed);
    MixBytes bytes(size);
    for (std::size_t k = 0; k + 8 <= size; k += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + k, &word, 8);
    }
    return bytes;
}

double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

struct Run {
    double Seconds = 0;
    double PeakMebibytes = 0;
    bool Ok = false;
};

// One qkpack run in a child of its own: fork, not vfork or posix_spawn, so that the
// child's peak starts at this process's size now (the inputs are written and freed)
// and not at its peak. With oneProcessor, the child is pinned to the first processor
// of this process's mask before it starts qkpack, as taskset -c pins it.
Run PackOnce(const std::string& qkpack, const fs::path& folder, bool fast, bool oneProcessor)
{
    fs::remove_all(folder / "medium");
    std::vector<std::string> arguments = {qkpack,      "-q",
                                          "--setup",   (folder / "SetupDisk2.exe").string(),
                                          "--main",    (folder / "Quillmark.Exe").string(),
                                          "--members", (folder / "product").string(),
                                          "-o",        (folder / "medium").string()};
    if (fast)
        arguments.push_back("--fast");
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (oneProcessor && sched_setaffinity(0, sizeof one, &one) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakMebibytes = usage.ru_maxrss / 1024.0;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The size and a digest (64-bit FNV-1a) of the medium's volumes, one after the other:
// the bytes are not kept, since every child forked later would start at this
// process's size.
struct MediumDigest {
    std::size_t Size = 0;
    std::uint64_t Value = 14695981039346656037ull;

    bool operator==(const MediumDigest& other) const { return Size == other.Size && Value == other.Value; }
};

MediumDigest DigestOfMedium(const fs::path& folder)
{
    std::vector<fs::path> volumes;
    for (const auto& entry : fs::directory_iterator(folder / "medium"))
        if (entry.path().filename().string().rfind("Quillmar.", 0) == 0)
            volumes.push_back(entry.path());
    std::sort(volumes.begin(), volumes.end());
    MediumDigest digest;
    std::vector<char> block(1 << 16);
    for (const fs::path& volume : volumes) {
        std::ifstream file(volume, std::ios::binary);
        while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
            const auto count = static_cast<std::size_t>(file.gcount());
            for (std::size_t k = 0; k < count; ++k)
                digest.Value = (digest.Value ^ static_cast<std::uint8_t>(block[k])) * 1099511628211ull;
            digest.Size += count;
        }
    }
    return digest;
}

// The median run by time of several, with the highest peak of them.
struct Figure {
    double Seconds = 0;
    double PeakMebibytes = 0;
    bool Ok = true;
};

Figure Measure(const std::string& qkpack, const fs::path& folder, bool fast, bool oneProcessor, int runs)
{
    std::vector<double> seconds;
    Figure figure;
    for (int k = 0; k < runs; ++k) {
        const Run run = PackOnce(qkpack, folder, fast, oneProcessor);
        seconds.push_back(run.Seconds);
        figure.PeakMebibytes = std::max(figure.PeakMebibytes, run.PeakMebibytes);
        figure.Ok = figure.Ok && run.Ok;
    }
    figure.Seconds = SpreadOf(seconds).Median;
    return figure;
}

std::string Against(bool met, const char* format, double figure)
{
    char text[64];
    std::snprintf(text, sizeof text, format, figure);
    return std::string(met ? "met" : "MISSED") + " (" + text + ")";
}

unsigned ProcessorsOfThisProcess()
{
    cpu_set_t all;
    return sched_getaffinity(0, sizeof all, &all) == 0 ? static_cast<unsigned>(CPU_COUNT(&all)) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    bool with100 = true;
    std::string qkpack = QKPACK_PATH;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--runs") == 0 && k + 1 < argc)
            runs = std::max(1, std::atoi(argv[++k]));
        else if (std::strcmp(argv[k], "--skip-100mb") == 0)
            with100 = false;
        else if (std::strcmp(argv[k], "--qkpack") == 0 && k + 1 < argc)
            qkpack = argv[++k];
        else {
            std::fprintf(stderr, "usage: qk_qkpack_bench [--runs N] [--skip-100mb] [--qkpack PATH]\n");
            return 2;
        }
    }
    struct Input {
        const char* Name;
        MixBytes (*Make)();
    };
    std::vector<Input> inputs = {
        {"text 2MB", [] { return GeneratedText(2 << 20, 1); }},
        {"program 4MB", [] { return GeneratedProgram(4 << 20, 2); }},
        {"mix 20MB", [] { return GeneratedMix(20 * Megabyte, 20); }},
        {"zeros 32MB", [] { return MixBytes(32 * Megabyte, 0); }},
        {"runs 32MB", [] { return Repeated("\x55\xAA", 2, 32 * Megabyte); }},
        {"random 32MB", [] { return RandomBytes(32 * Megabyte, 32); }},
    };
    if (with100)
        inputs.insert(inputs.begin() + 3, Input{"mix 100MB", [] { return GeneratedMix(100 * Megabyte, 100); }});
    const unsigned processors = ProcessorsOfThisProcess();
    // Each input is generated and freed before qkpack runs, and a forked child starts
    // at this process's size: blocks of a megabyte and more are mapped of their own, so
    // that freeing one gives it back (otherwise glibc's threshold for that rises with
    // every large block freed, up to 32 MiB, and the freed input stays in the heap).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    std::printf(
        "qkpack as a process (%s), a main program and %d members, two volumes; %d runs each (medians).\n"
        "MB/s: input bytes (10^6) a second, wall clock, the read-back check included; goal: at least %.0f on\n"
        "all %u processors. peak: the most resident memory of the process (the kernel's count, MiB); goal: at\n"
        "most %.0f, on all processors and on one (--fast). fast: --fast on all against --fast pinned to one\n"
        "processor (as taskset -c 0); goal: at least %.0fx. 1 vs all: the volumes --fast made on one processor\n"
        "against those made on all. load: the machine's load average (1 minute) as the row ended.\n\n",
        qkpack.c_str(), MemberCount, runs, SpeedGoal, processors, MemoryGoal, FastScalingGoal);
    std::printf("%-12s %10s %7s %-20s %6s %6s %-18s %7s %7s %-18s %-9s %5s\n", "input", "medium", "MB/s",
                "against the goal", "peak", "peak 1", "against the goal", "fast", "fast 1", "against the goal",
                "1 vs all", "load");
    std::fflush(stdout);
    bool sound = true;
    for (const Input& input : inputs) {
        const fs::path folder = fs::temp_directory_path() / ("qk-qkpack-bench-" + std::to_string(getpid()));
        std::fprintf(stderr, "measuring %s...\n", input.Name);
        std::size_t size = 0;
        {
            const MixBytes bytes = input.Make();
            size = bytes.size();
            WriteProduct(folder, bytes);
        }
        const double megabytes = double(size) / Megabyte;
        const Figure optimal = Measure(qkpack, folder, false, false, runs);
        const std::size_t mediumSize = DigestOfMedium(folder).Size;
        const Figure fast = Measure(qkpack, folder, true, false, runs);
        const MediumDigest medium = DigestOfMedium(folder);
        const Figure fastSingle = Measure(qkpack, folder, true, true, runs);
        const bool same = DigestOfMedium(folder) == medium;
        fs::remove_all(folder);
        const bool ok = optimal.Ok && fast.Ok && fastSingle.Ok;
        const double speed = megabytes / optimal.Seconds;
        const double peak = std::max(optimal.PeakMebibytes, fast.PeakMebibytes);
        const double peakSingle = fastSingle.PeakMebibytes;
        const double scaling = fastSingle.Seconds / fast.Seconds;
        std::printf(
            "%-12s %10zu %7.1f %-20s %6.1f %6.1f %-18s %7.1f %7.1f %-18s %-9s %5.1f\n", input.Name, mediumSize, speed,
            Against(speed >= SpeedGoal, "%.1f to spare", speed - SpeedGoal).c_str(), peak, peakSingle,
            Against(std::max(peak, peakSingle) <= MemoryGoal, "%.1f to spare", MemoryGoal - std::max(peak, peakSingle))
                .c_str(),
            megabytes / fast.Seconds, megabytes / fastSingle.Seconds,
            Against(scaling >= FastScalingGoal, "%.2fx", scaling).c_str(),
            !ok    ? "QKPACK FAILED"
            : same ? "same"
                   : "DIFFERENT",
            LoadAverage());
        std::fflush(stdout);
        sound = sound && ok && same;
    }
    return sound ? 0 : 1;
}
