// Benchmark of qkpack as a whole process, as users run it (the optimised build): it
// packs the 20 MB and the 100 MB mix (bench/mix_corpus.cpp, the packer benchmark's
// inputs) cut into a main program and members, for a setup executable that reads two
// volumes, and prints the peak resident size of the process beside the goal of at
// most 64 MB whatever the input's size, with its time. Figures are medians of several
// runs.
//
// Usage: qk_qkpack_bench [--runs N] [--skip-100mb]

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
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double MemoryGoal = 64.0;  // MB of peak resident size, for any input
constexpr std::size_t Megabyte = 1000 * 1000;
constexpr int MemberCount = 9;

void WriteFile(const fs::path& path, const std::uint8_t* bytes, std::size_t size)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The mix as a product: a tenth of it the main program, the rest nine members, and
// a small uninstaller.
void WriteProduct(const fs::path& folder, std::size_t size, unsigned seed)
{
    fs::create_directories(folder / "product");
    const std::string setup = std::string("MZ setup image\0", 15) + QK_DISK_COUNT_MARK(2) + '\0';
    WriteFile(folder / "SetupDisk2.exe", reinterpret_cast<const std::uint8_t*>(setup.data()), setup.size());
    const MixBytes mix = GeneratedMix(size, seed);
    const std::size_t piece = mix.size() / (MemberCount + 1);
    // The main program starts with the headers of a Windows program, as qkpack asks.
    std::vector<std::uint8_t> program(mix.data(), mix.data() + piece);
    const std::string headers = std::string("MZ") + std::string(58, ' ') + std::string("\x40\0\0\0PE\0\0", 8);
    std::copy(headers.begin(), headers.end(), program.begin());
    WriteFile(folder / "Quillmark.Exe", program.data(), program.size());
    for (int k = 1; k <= MemberCount; ++k) {
        const std::size_t end = k == MemberCount ? mix.size() : (k + 1) * piece;
        WriteFile(folder / "product" / ("Part" + std::to_string(k) + ".dat"), mix.data() + k * piece, end - k * piece);
    }
    const std::string uninstaller = "MZ uninstaller";
    WriteFile(folder / "product" / "UnInstal.Exe", reinterpret_cast<const std::uint8_t*>(uninstaller.data()),
              uninstaller.size());
}

struct Run {
    double Seconds = 0;
    double PeakMegabytes = 0;
    bool Ok = false;
};

// One qkpack run in a child of its own: fork, not vfork or posix_spawn, so that the
// child's peak starts at this process's size now (the inputs are written and freed)
// and not at its peak.
Run PackOnce(const fs::path& folder)
{
    fs::remove_all(folder / "medium");
    const std::vector<std::string> arguments = {QKPACK_PATH, "-q",
                                                "--setup",   (folder / "SetupDisk2.exe").string(),
                                                "--main",    (folder / "Quillmark.Exe").string(),
                                                "--members", (folder / "product").string(),
                                                "-o",        (folder / "medium").string()};
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakMegabytes = usage.ru_maxrss * 1024.0 / Megabyte;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::uintmax_t MediumSize(const fs::path& folder)
{
    std::uintmax_t size = 0;
    for (const auto& entry : fs::directory_iterator(folder / "medium"))
        if (entry.path().filename().string().rfind("Quillmar.", 0) == 0)
            size += entry.file_size();
    return size;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    bool with100 = true;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--runs") == 0 && k + 1 < argc)
            runs = std::max(1, std::atoi(argv[++k]));
        else if (std::strcmp(argv[k], "--skip-100mb") == 0)
            with100 = false;
        else {
            std::fprintf(stderr, "usage: qk_qkpack_bench [--runs N] [--skip-100mb]\n");
            return 2;
        }
    }
    struct Input {
        const char* Name;
        std::size_t Size;
        unsigned Seed;
    };
    std::vector<Input> inputs = {{"mix 20MB", 20 * Megabyte, 20}};
    if (with100)
        inputs.push_back({"mix 100MB", 100 * Megabyte, 100});

    std::printf("qkpack as a process (%s): peak resident size; goal: at most %.0f MB whatever the input's size\n"
                "(a main program and %d members, two volumes; %d runs each, medians)\n",
                QKPACK_PATH, MemoryGoal, MemberCount, runs);
    std::printf("%-10s %11s %11s %9s %8s %8s %s\n", "input", "size", "medium", "peak MB", "seconds", "MB/s",
                "against the goal");
    bool sound = true;
    for (const Input& input : inputs) {
        const fs::path folder = fs::temp_directory_path() / ("qk-qkpack-bench-" + std::to_string(getpid()));
        std::fprintf(stderr, "measuring %s...\n", input.Name);
        WriteProduct(folder, input.Size, input.Seed);
        std::vector<Run> all;
        for (int k = 0; k < runs; ++k)
            all.push_back(PackOnce(folder));
        const bool ok = std::all_of(all.begin(), all.end(), [](const Run& run) { return run.Ok; });
        const std::uintmax_t medium = ok ? MediumSize(folder) : 0;
        fs::remove_all(folder);
        const auto median = [&](double Run::*figure) {
            std::vector<double> values;
            for (const Run& run : all)
                values.push_back(run.*figure);
            return SpreadOf(values).Median;
        };
        const double peak = median(&Run::PeakMegabytes);
        const double seconds = median(&Run::Seconds);
        char against[64];
        std::snprintf(against, sizeof against, "%s (%.1f to spare)", peak <= MemoryGoal ? "met" : "MISSED",
                      MemoryGoal - peak);
        std::printf("%-10s %11zu %11ju %9.1f %8.2f %8.1f %s\n", input.Name, input.Size, medium, peak, seconds,
                    double(input.Size) / Megabyte / seconds, ok ? against : "QKPACK FAILED");
        sound = sound && ok;
    }
    return sound ? 0 : 1;
}
