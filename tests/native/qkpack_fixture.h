#pragma once
// Small inputs for qkpack in a temporary folder, and qkpack and qkunpack run
// in-process (or, for what only a process shows, as programs).

#include "tools/qkpack/pack.h"
#include "tools/qkunpack/command_line.h"

#include "package/disk_count_mark.h"
#include "package/package_format.h"
#include "package/package_writer.h"
#include "runtime/file_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

namespace QkpackFixture {

namespace fs = std::filesystem;

// A command line without the program name.
using Arguments = std::vector<std::string>;

inline Arguments operator+(Arguments left, const Arguments& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

inline ByteVector Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), {});
}

inline std::string Text(const fs::path& path)
{
    const ByteVector bytes = Slurp(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void Put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The text in single quotes, for /bin/sh (the paths of the tests hold no quote).
inline std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

inline std::string CommandLine(const std::string& program, const Arguments& arguments)
{
    std::string line = Quote(program);
    for (const std::string& argument : arguments)
        line += " " + Quote(argument);
    return line;
}

struct RunResult {
    int ExitCode;
    std::string Out;
    std::string Err;
};

// A setup executable as this project builds it: an image with its DiskCount mark.
inline std::string SetupImage(const char* mark)
{
    return std::string("MZ setup image, no table\0", 25) + mark + '\0';
}

// A main program: the body behind the headers of a Windows program, an MZ header
// that points to a PE signature.
inline std::string WindowsProgram(const std::string& body)
{
    return "MZ" + std::string(58, ' ') + std::string("\x40\0\0\0PE\0\0", 8) + body;
}

// Fixed bytes from a 64-bit linear congruential generator, the same on every machine.
class FixedBytes {
public:
    explicit FixedBytes(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() { return state_ = state_ * 6364136223846793005ull + 1442695040888963407ull; }

    // Words with spaces and line ends.
    std::string Text(std::size_t size)
    {
        static const char* const words[] = {"quill", "mark",  "setup",  "install", "the",     "of",
                                            "and",   "files", "volume", "disk",    "program", "help"};
        std::string text;
        while (text.size() < size) {
            const std::uint64_t x = Next();
            text += words[(x >> 33) % 12];
            text += (x >> 40) % 10 == 0 ? '\n' : ' ';
        }
        return text.substr(0, size);
    }

    std::string Noise(std::size_t size)
    {
        std::string noise(size, ' ');
        for (char& c : noise)
            c = static_cast<char>(Next() >> 56);
        return noise;
    }

private:
    std::uint64_t state_;
};

// The inputs of a small product in a temporary folder (in/), an output folder (out/),
// and the tools run on them.
class QkpackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qk-qkpack-XXXXXX";
        root_ = mkdtemp(pattern);
        Put(root_ / "in/Setup.exe", SetupImage(QK_DISK_COUNT_MARK(1)));
        Put(root_ / "in/SetupDisk2.exe", SetupImage(QK_DISK_COUNT_MARK(2)));
        Put(root_ / "in/SetupDisk3.exe", SetupImage(QK_DISK_COUNT_MARK(3)));
        std::mt19937 random(3);
        std::string noise(1500, ' ');
        for (char& c : noise)
            c = static_cast<char>(random());
        // About 1.5 KB compressed: the volume sizes below cut it in two.
        Put(root_ / "in/Quillmark.Exe", WindowsProgram(std::string(3000, 'q') + noise));
        Put(root_ / "in/Quill.hlp", "help text, help text, help text");
        Put(root_ / "in/UnInstal.Exe", "MZ uninstaller");
        Put(root_ / "in/order.txt", "Quill.hlp\r\nUnInstal.Exe\n\n");
        fs::create_directories(Out());
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string In(const std::string& name) const { return (root_ / "in" / name).string(); }
    fs::path Out() const { return root_ / "out"; }

    // qkpack and qkunpack in-process, standard error no terminal.
    static RunResult Qkpack(const Arguments& arguments)
    {
        std::ostringstream out, err;
        Console console{out, err, false};
        const int code = RunQkpack(arguments, console);
        return {code, out.str(), err.str()};
    }
    static RunResult Qkunpack(const Arguments& arguments)
    {
        std::ostringstream out, err;
        Console console{out, err, false};
        const int code = RunUnpack(arguments, console);
        return {code, out.str(), err.str()};
    }

    // A command line of /bin/sh, with standard output and error caught.
    RunResult Run(const std::string& command) const
    {
        const std::string out = (root_ / "stdout").string();
        const std::string err = (root_ / "stderr").string();
        const int status = std::system((command + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Text(out), Text(err)};
    }

    // The usual inputs, with the members given by the order list.
    Arguments Inputs(const std::string& order = "order.txt", const std::string& setup = "Setup.exe") const
    {
        return {"--setup", In(setup), "--main", In("Quillmark.Exe"), "--members", (root_ / "in").string(),
                "--order", In(order), "-o",     Out().string()};
    }

    std::set<std::string> OutputFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Out()))
            names.insert(entry.path().filename().string());
        return names;
    }

    static FileTable TableOf(const fs::path& setup)
    {
        File::Handle file =
            File::Open(setup.string(), File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
        std::int32_t expandedSize = 0;
        FileTable table;
        ReadTrailer(file, expandedSize, table);
        File::Close(file);
        return table;
    }

    fs::path root_;
};

}  // namespace QkpackFixture
