// qkpack and qkunpack as the programs they are, for what only a process shows: the
// exit code a run ends the program with, progress on a terminal, a write that fails at
// a file-size limit, standard output that cannot be written, and the signals that
// end a run.

#include "qkpack_fixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <unistd.h>

using namespace QkpackFixture;

namespace {

// Each kind of outcome reaches the program's exit code, its summary standard output
// and its errors standard error.
TEST_F(QkpackTest, TheProgramEndsWithTheExitCodeOfItsRun)
{
    const auto given = [&](const std::string& setup, const std::string& main) {
        return Arguments{"--setup", In(setup),      "--main",        In(main),
                         "-o",      Out().string(), In("Quill.hlp"), In("UnInstal.Exe")};
    };
    const struct {
        const char* What;
        Arguments Given;
        int ExitCode;
        std::string Out;  // how standard output starts; "": it is empty
        std::string Err;  // how standard error starts; "": it is empty
    } cases[] = {
        {"a sound medium", given("Setup.exe", "Quillmark.Exe"), 0, "qkpack: 2 member(s); ", ""},
        {"a bad input", given("SetupDisk2.exe", "Quillmark.Exe") + Arguments{"--disk-count", "1"}, 5, "",
         "qkpack: --disk-count 1: the setup executable "},
        {"a wrong command line", given("Setup.exe", "Quillmark.Exe") + Arguments{"--frob"}, 2, "",
         "qkpack: The following argument was not expected: --frob\nTry \"qkpack --help\".\n"},
        {"a missing file", given("Setup.exe", "Nothing.Exe"), 3, "", "qkpack: cannot read the main program "},
    };
    const auto startsWith = [](const std::string& text, const std::string& start) {
        return start.empty() ? text.empty() : text.rfind(start, 0) == 0;
    };
    for (const auto& c : cases) {
        fs::remove_all(Out());
        const RunResult run = Run(CommandLine(QKPACK_PATH, c.Given));
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What << ": " << run.Err;
        EXPECT_TRUE(startsWith(run.Out, c.Out)) << c.What << ": " << run.Out;
        EXPECT_TRUE(startsWith(run.Err, c.Err)) << c.What << ": " << run.Err;
    }
}

// On a 50-column terminal (a pty that script(1) makes) the progress bar stays on one
// line of at most 47 columns (room for an echoed "^C" before the last column),
// redrawn in place, and is erased at the end.
TEST_F(QkpackTest, ProgressFitsANarrowTerminal)
{
    FixedBytes bytes(11);
    Put(root_ / "in/Big.Exe", WindowsProgram(bytes.Noise(1500000)));
    const std::string typescript = (root_ / "typescript").string();
    const std::string pack = "stty cols 50; " +
                             CommandLine(QKPACK_PATH, {"--setup", In("Setup.exe"), "--main", In("Big.Exe"),
                                                       "--no-uninstaller", In("Quill.hlp"), "-o", Out().string()}) +
                             " >/dev/null";
    ASSERT_EQ(Run("script -qec " + Quote(pack) + " " + Quote(typescript)).ExitCode, 0);
    std::string shown = Text(typescript);
    shown = shown.substr(0, shown.rfind("\nScript done"));  // what script adds at the end
    if (shown.rfind("Script started", 0) == 0)
        shown.erase(0, shown.find('\n') + 1);
    EXPECT_NE(shown.find("qkpack: compressing ["), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "the bar never takes a second line: " << shown;
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start <= shown.size(); start = end + 1) {
        end = std::min(shown.find('\r', start), shown.size());
        longest = std::max(longest, end - start);
    }
    EXPECT_LE(longest, 47u) << shown;
    EXPECT_EQ(shown.substr(shown.rfind('\r')), "\r\x1b[K") << shown;
}

// A write that fails (here at a file-size limit, as at a full disk) names the file by
// the name it was to have, not the temporary one already removed.
TEST_F(QkpackTest, AFailedWriteNamesNoRemovedTemporaryFile)
{
    FixedBytes bytes(13);
    Put(root_ / "in/Big.Exe", WindowsProgram(bytes.Noise(400000)));
    const RunResult run = Run("trap '' XFSZ; ulimit -f 100; " +
                              CommandLine(QKPACK_PATH, {"--setup", In("Setup.exe"), "--main", In("Big.Exe"),
                                                        In("UnInstal.Exe"), "-o", Out().string()}));
    EXPECT_EQ(run.ExitCode, 3) << run.Err;
    EXPECT_NE(run.Err.find((Out() / "Quillmar.001").string() + "; nothing written is left\n"), std::string::npos)
        << run.Err;
    EXPECT_EQ(run.Err.find("partial"), std::string::npos) << run.Err;
    EXPECT_TRUE(OutputFiles().empty());
}

// Output that cannot be written is an error of its own, in both tools.
TEST_F(QkpackTest, AFullStandardOutputIsReported)
{
    const struct {
        const char* What;
        std::string Command;
        std::string Message;
    } cases[] = {
        {"qkpack", CommandLine(QKPACK_PATH, Inputs()),
         "qkpack: cannot write to standard output: No space left on device\n"},
        {"qkunpack", CommandLine(QKUNPACK_PATH, {"list", (Out() / "Setup.exe").string()}),
         "qkunpack: cannot write to standard output: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = Run("{ " + c.Command + " >/dev/full; }");
        EXPECT_EQ(run.ExitCode, 3) << c.What;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.What << ": " << run.Err;
    }
}

// Starts a command in the background (the shell gives way to it); returns its pid.
pid_t Start(const std::string& command)
{
    const std::string line = "exec " + command + " >/dev/null 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls the condition for up to 30 seconds.
bool WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 15000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool HoldsAPartialFile(const fs::path& folder)
{
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().string().find(".qkpart") != std::string::npos)
            return true;
    return false;
}

// SIGTERM and SIGHUP end both tools as Ctrl-C does: exit code 130, and nothing they
// wrote is left.
TEST_F(QkpackTest, TerminationSignalsCleanUpLikeAnInterrupt)
{
    std::mt19937 random(5);
    std::string noise(2000000, ' ');
    for (char& c : noise)
        c = static_cast<char>(random());
    Put(root_ / "in/Big.Exe", WindowsProgram(noise));
    const auto pack = [&](const fs::path& out) {
        return CommandLine(QKPACK_PATH, {"-q", "--setup", In("Setup.exe"), "--main", In("Big.Exe"), In("UnInstal.Exe"),
                                         "-o", out.string()});
    };

    const fs::path halfPacked = root_ / "half-packed";
    const pid_t packer = Start(pack(halfPacked));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(halfPacked); }));
    kill(packer, SIGTERM);
    EXPECT_EQ(ExitCodeOf(packer), 130);
    EXPECT_FALSE(fs::exists(halfPacked));

    ASSERT_EQ(std::system(pack(Out()).c_str()), 0);
    const fs::path halfExtracted = root_ / "half-extracted";
    const pid_t extractor = Start(
        CommandLine(QKUNPACK_PATH, {"extract", "-q", (Out() / "Setup.exe").string(), "-d", halfExtracted.string()}));
    ASSERT_TRUE(WaitUntil([&] { return HoldsAPartialFile(halfExtracted); }));
    kill(extractor, SIGHUP);
    EXPECT_EQ(ExitCodeOf(extractor), 130);
    EXPECT_FALSE(fs::exists(halfExtracted));
}

}  // namespace
