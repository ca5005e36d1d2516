// qkunpack extract: every byte in its place, nothing over an existing file without
// --force, nothing outside the folder, nothing half-written, the --only filter, and
// the selection by name, and the command line with its exit codes.
#include "qkunpack_fixture.h"
#include "package/file_names.h"
#include "tools/qkunpack/placement.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace QkunpackTest;
namespace fs = std::filesystem;

namespace {

// Every file under a folder, by its path relative to the folder.
std::set<std::string> FilesUnder(const std::string& folder)
{
    // Only regular files are listed, so an empty folder does not show here; the tests that care
    // about a folder ask fs::exists instead. The set sorts the paths, so a comparison with it does
    // not depend on the order in which the system lists them.
    std::set<std::string> files;
    std::error_code error;
    // A folder that does not exist sets error when the iterator is made and the result is an empty
    // set, so a test can ask about a folder that may never have been created. The increment does
    // not use error: a failure further down throws.
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; ++entry)
        if (entry->is_regular_file())
            files.insert(fs::relative(entry->path(), folder).string());
    return files;
}

// The range is half-open and counts bytes of the whole expanded stream, in which the files lie one
// after another; end must not be past the size of Expanded.
Bytes Slice(const Layout& layout, std::int64_t begin, std::int64_t end)
{
    return Bytes(layout.Expanded.begin() + begin, layout.Expanded.begin() + end);
}

// Checks the bytes of each file the layout describes, but does not notice a file too many; for
// that a test compares FilesUnder as well. A --flat run passes the same folder twice. The table
// must not be empty.
void ExpectFilesOf(const Layout& layout, const std::string& out, const std::string& helpFolder)
{
    // The main file has no entry in the table: it is whatever lies before the first entry's
    // offset.
    EXPECT_EQ(ReadBytes(out + "/Quillmark.Exe"), Slice(layout, 0, layout.Table.front().Offset));
    for (const FileEntry& entry : layout.Table) {
        const std::string folder = PlacementOf(entry.Name) == Placement::HelpFolder ? helpFolder : out;
        EXPECT_EQ(ReadBytes(folder + "/" + entry.Name), Slice(layout, entry.Offset, entry.Offset + entry.Size))
            << entry.Name;
    }
}

TEST(QkunpackExtract, WritesEveryFileInItsPlace)
{
    TempFolder folder;
    const Layout layout = SmallProduct();
    const std::string medium = WriteMedium(folder, layout);
    const std::string out = folder.File("out");
    const Outcome run = Unpack({"extract", medium, "-d", out});
    ASSERT_EQ(run.Code, 0) << run.Err;
    // Comparing the whole set also catches a file that should not be there, such as a temporary
    // one left behind.
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"Quillmark.Exe", "README.TXT", "help/Quill.Hlp", "USER.LIB"}));
    ExpectFilesOf(layout, out, out + "/help");
    // The paths are printed one to a line in the order of the stream, the main file first, and not
    // sorted by name or by folder.
    EXPECT_EQ(run.Out,
              out + "/Quillmark.Exe\n" + out + "/README.TXT\n" + out + "/help/Quill.Hlp\n" + out + "/USER.LIB\n");

    const std::string flat = folder.File("flat");
    ASSERT_EQ(Unpack({"extract", medium, "-d", flat, "--flat", "-q"}).Code, 0);
    EXPECT_EQ(FilesUnder(flat), (std::set<std::string>{"Quillmark.Exe", "README.TXT", "Quill.Hlp", "USER.LIB"}));
    ExpectFilesOf(layout, flat, flat);
}

// Files larger than the tool's blocks, an empty one, and a stream cut into four
// volumes at odd places.
TEST(QkunpackExtract, LargeFilesAcrossBlocksAndVolumes)
{
    // The seed is fixed so that a failure comes back with the same bytes on the next run.
    std::mt19937 random(7);
    const Layout layout = LayOut(
        Text(300000, random),
        {{"EMPTY.DAT", {}}, {"ONE.DAT", {0x42}}, {"BIG.HLP", Text(700000, random)}, {"TAIL.DAT", Text(262144, random)}},
        ParseMode::Greedy);
    TempFolder folder;
    const std::size_t n = layout.Stream.size();
    // The three cuts make the first and the last volume a single byte each, so the reader has to
    // pass to the next volume right after its first byte and again for its last one.
    const std::string medium = WriteMedium(folder, layout, {1, n / 2, n - 1});
    const std::string out = folder.File("out");
    const Outcome run = Unpack({"extract", medium, "-d", out, "-q"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    ExpectFilesOf(layout, out, out + "/help");
    // The main file and the four in the table, with BIG.HLP counted inside help. EMPTY.DAT has no
    // bytes to write, so the count is what shows that it is created all the same.
    EXPECT_EQ(FilesUnder(out).size(), 5u);
}

// Bytes decoded before the stream ran out are sound, so the files that end before
// that point can still be taken from a truncated medium; the others cannot.
TEST(QkunpackExtract, ATruncatedMediumIsRefusedEvenForAFileBeforeTheCut)
{
    std::mt19937 random(3);
    // Letters drawn evenly from 26 carry about 4.7 bits each, so 6000 of them cannot pack below
    // some 3500 bytes. Half of the stream therefore ends well inside TAIL.DAT, while FIRST.TXT is
    // expanded bytes 7 to 17, near the very start.
    Bytes tail(6000);
    for (auto& b : tail)
        b = static_cast<std::uint8_t>('a' + random() % 26);
    Layout layout = LayOut(BytesOf("MZ main"), {{"FIRST.TXT", BytesOf("first file")}, {"TAIL.DAT", tail}});
    // Only the packed data is shortened; Table and Expanded still describe the full product, so
    // the loss shows when the decoder asks for more data than there is.
    layout.Stream.resize(layout.Stream.size() / 2);
    TempFolder folder;
    const std::string medium = WriteMedium(folder, layout);
    // The first run asks only for FIRST.TXT, which lies wholly ahead of the cut, and the second
    // for everything. Both end with code 1 and neither leaves an output folder.
    for (const std::vector<std::string>& only : {std::vector<std::string>{"--only", "first.txt"}, {}}) {
        std::vector<std::string> arguments = {"extract", medium, "-d", folder.File("out")};
        arguments.insert(arguments.end(), only.begin(), only.end());
        const Outcome run = Unpack(arguments);
        EXPECT_EQ(run.Code, 1);
        EXPECT_NE(run.Err.find("fault: the compressed data runs out after"), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(folder.File("out")));
    }
}

TEST(QkunpackExtract, NeverReplacesWithoutForce)
{
    TempFolder folder;
    const Layout layout = SmallProduct();
    const std::string medium = WriteMedium(folder, layout);
    const std::string out = folder.File("out");
    mkdir(out.c_str(), 0755);
    WriteBytes(out + "/README.TXT", BytesOf("mine"));

    // README.TXT is not the first file of the stream, yet Quillmark.Exe, which comes before it,
    // must not appear either: one file in the way refuses the whole extraction before anything is
    // put in place.
    const Outcome refused = Unpack({"extract", medium, "-d", out});
    EXPECT_EQ(refused.Code, 4);
    EXPECT_EQ(refused.Err, "qkunpack: cannot extract: \"" + out +
                               "/README.TXT\" exists (--force replaces it, --skip-existing leaves it)\n");
    EXPECT_EQ(FilesUnder(out), std::set<std::string>{"README.TXT"});
    EXPECT_EQ(ReadBytes(out + "/README.TXT"), BytesOf("mine"));

    const Outcome forced = Unpack({"extract", medium, "-d", out, "--force"});
    EXPECT_EQ(forced.Code, 0) << forced.Err;
    ExpectFilesOf(layout, out, out + "/help");
}

// As the setup program does, an existing .LIB or .DTP file stays, and is named; --force
// replaces it, as it replaces every other file (as unzip -o does).
TEST(QkunpackExtract, KeepsAnExistingLibraryUnlessForced)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    const std::string out = folder.File("out");
    mkdir(out.c_str(), 0755);
    WriteBytes(out + "/USER.LIB", BytesOf("my own library"));
    // The first run has no --force and must keep the library; the second has it and must replace
    // it. USER.LIB goes through both runs, so the second starts from the copy that the first one
    // left.
    for (const char* option : {"--flat", "--force"}) {
        const Outcome run = Unpack({"extract", medium, "-d", out, option});
        EXPECT_EQ(run.Code, 0) << run.Err;
        const bool forced = std::string(option) == "--force";
        // The search result is compared with !forced, so the line must be printed in the first run
        // and must be absent in the second.
        EXPECT_EQ(run.Out.find(out + "/USER.LIB kept: it exists, and the setup program keeps .LIB and .DTP files\n") !=
                      std::string::npos,
                  !forced)
            << run.Out;
        EXPECT_EQ(ReadBytes(out + "/USER.LIB"), BytesOf(forced ? "library" : "my own library")) << option;
        // Without this the second run would also find the first one's files. Quill.Hlp lies
        // directly in the folder only after the --flat run; after the other one it is in help, and
        // removing a path that does not exist is no error.
        fs::remove(out + "/Quillmark.Exe");  // leave only the library for the second run
        fs::remove(out + "/README.TXT");
        fs::remove(out + "/Quill.Hlp");
    }
}

TEST(QkunpackExtract, AFolderInTheWayStaysEvenWithForce)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    const std::string out = folder.File("out");
    // --force replaces files, but a folder may hold things of the user's, so it is refused with
    // code 4. The last check shows that no other member was written before the refusal.
    fs::create_directories(out + "/README.TXT");
    const Outcome run = Unpack({"extract", medium, "-d", out, "--force"});
    EXPECT_EQ(run.Code, 4);
    EXPECT_EQ(run.Err, "qkunpack: cannot extract: \"" + out + "/README.TXT\" is a folder\n");
    EXPECT_TRUE(FilesUnder(out).empty());
}

TEST(QkunpackExtract, AMemberNamedLikeTheHelpFolder)
{
    TempFolder folder;
    Layout layout = SmallProduct();
    // The first member takes a name that differs from the folder "help" only in letter case. It is
    // refused even where the file system would keep the two apart, because the product also has a
    // help file that needs the folder.
    layout.Table[0].Name = "Help";
    const std::string medium = WriteMedium(folder, layout);
    const Outcome run = Unpack({"extract", medium, "-d", folder.File("out")});
    EXPECT_EQ(run.Code, 4);
    EXPECT_EQ(run.Err, "qkunpack: cannot extract: member \"Help\" has the name of the help folder "
                       "(--flat puts help files beside the others)\n");
    EXPECT_EQ(Unpack({"extract", medium, "-d", folder.File("flat"), "--flat"}).Code, 0);
    // The renamed member is still the first of the table: it begins at 55, right after the main
    // file's 55 bytes, and is 38 bytes long, so it ends at 93.
    EXPECT_EQ(ReadBytes(folder.File("flat/Help")), Slice(layout, 55, 93));
}

TEST(QkunpackExtract, NamesNeverLeaveTheFolder)
{
    // Not every name here would really leave the folder: "sub/escape.txt" stays below it, and a
    // backslash or "C:" is an ordinary character in a Linux file name. They are refused all the
    // same.
    for (const char* name : {"../escape.txt", "..\\escape.txt", "sub/escape.txt", "..", "C:escape.txt"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        Layout layout = SmallProduct();
        layout.Table[0].Name = name;
        const std::string medium = WriteMedium(folder, layout);
        // The output folder is two levels deep so that "../escape.txt" would land in "out", still
        // inside the temporary folder, where the last check of the loop would see it.
        const std::string out = folder.File("out/inner");
        const Outcome run = Unpack({"extract", medium, "-d", out, "--force"});
        // A bad name is a fault of the medium, with code 1, and not an obstacle in the output
        // folder, which gives 4; --force does not change that. Members are numbered from 1 in the
        // message, so Table[0] is member 1.
        EXPECT_EQ(run.Code, 1);
        EXPECT_NE(run.Err.find("fault: member 1 \"" + std::string(name) + "\" "), std::string::npos) << run.Err;
        EXPECT_EQ(FilesUnder(folder.Path()), (std::set<std::string>{"Setup.exe", "Quillmar.001"}));
    }
}

TEST(QkunpackExtract, NeverWritesThroughALinkItDidNotMake)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    const std::string elsewhere = folder.File("elsewhere");
    mkdir(elsewhere.c_str(), 0755);
    const std::string out = folder.File("out");
    mkdir(out.c_str(), 0755);
    // Help files written through this link would land in elsewhere. --force does not allow it: a
    // linked help folder refuses the run.
    fs::create_directory_symlink(elsewhere, out + "/help");
    const Outcome linkedHelp = Unpack({"extract", medium, "-d", out, "--force"});
    EXPECT_EQ(linkedHelp.Code, 4) << linkedHelp.Err;
    EXPECT_NE(linkedHelp.Err.find("\"" + out + "/help\" is a symbolic link"), std::string::npos) << linkedHelp.Err;
    // This removes the link itself and not the folder it points to, so the next run can make a
    // real help folder.
    fs::remove(out + "/help");

    // A link in a member's place is replaced, not written through.
    WriteBytes(elsewhere + "/victim", BytesOf("victim"));
    fs::create_symlink(elsewhere + "/victim", out + "/README.TXT");
    const Outcome linkedFile = Unpack({"extract", medium, "-d", out, "--force"});
    EXPECT_EQ(linkedFile.Code, 0) << linkedFile.Err;
    EXPECT_EQ(ReadBytes(elsewhere + "/victim"), BytesOf("victim"));
    EXPECT_FALSE(fs::is_symlink(out + "/README.TXT"));
    // This covers both runs: neither Quill.Hlp by way of the help link nor README.TXT by way of
    // the file link has reached the other folder.
    EXPECT_EQ(FilesUnder(elsewhere), std::set<std::string>{"victim"});
}

// Every file of the folder with its bytes.
std::map<std::string, Bytes> ContentsUnder(const std::string& folder)
{
    // Comparing two of these maps checks names and bytes at once, so a missing, an extra and a
    // changed file all show as a difference.
    std::map<std::string, Bytes> contents;
    for (const std::string& file : FilesUnder(folder))
        contents[file] = ReadBytes(folder + "/" + file);
    return contents;
}

// Runs the extraction in a child process whose files may grow to at most limit
// bytes, as on a disk that fills: a write past it fails (EFBIG), or, with the signal
// the system sends then left at its default, ends the process on the spot, as a kill
// or a power cut would. Gives the child's exit code, or -1 when it was ended.
int ExtractWithFileLimit(const std::vector<std::string>& arguments, rlim_t limit, bool endedByTheLimit)
{
    // The limits and the signal setting hold for a whole process, and an ordinary user cannot
    // raise a lowered hard limit again. In a child they end with it and the test program keeps its
    // own.
    const pid_t child = fork();
    if (child == 0) {
        // SIGXFSZ at its default also asks for a core dump; a limit of 0 keeps the runs that are
        // ended on purpose from leaving core files about.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, endedByTheLimit ? SIG_DFL : SIG_IGN);
        const rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        // _exit skips the exit handlers and the flushing of output buffers copied from the parent,
        // so the test program's own output is not written twice.
        _exit(Unpack(arguments).Code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code; -1 cannot be mistaken for one, since WEXITSTATUS
    // gives 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An extraction with --force over an earlier version that fails or is ended at a
// write, with a limit on a file's size at the first byte and inside each file (the
// sizes 1000, 2600, 3100 and 4100 of the later version): each file under a
// member's name is the earlier version's, whole (the new ones are renamed into place
// only once every file is written); a failed run leaves no temporary file, an ended
// one leaves only its temporary files.
TEST(QkunpackExtract, AFailedOrEndedExtractLeavesNoHalfWrittenFile)
{
    std::mt19937 random(11);
    const Layout earlier =
        LayOut(Text(3000, random),
               {{"README.TXT", Text(900, random)}, {"Quill.Hlp", Text(2500, random)}, {"BIG.DAT", Text(4000, random)}});
    const Layout later = LayOut(
        Text(3100, random),
        {{"README.TXT", Text(1000, random)}, {"Quill.Hlp", Text(2600, random)}, {"BIG.DAT", Text(4100, random)}});
    TempFolder folder;
    const std::string out = folder.File("out");
    // Each version gets a folder of its own, so that the files of one medium do not overwrite
    // those of the other.
    TempFolder earlierMedium, laterMedium;
    ASSERT_EQ(Unpack({"extract", WriteMedium(earlierMedium, earlier), "-d", out, "-q"}).Code, 0);
    const std::map<std::string, Bytes> installed = ContentsUnder(out);
    const std::string medium = WriteMedium(laterMedium, later);
    for (const bool ended : {false, true}) {
        // Only 4050 lets files finish: those of 3100, 1000 and 2600 bytes fit, and BIG.DAT fails
        // 50 bytes before its 4100. Three complete new files then exist that must not have taken
        // the place of the old ones. At 0 not even the first byte can be written.
        for (const rlim_t limit : {0, 500, 1500, 2800, 3050, 4050}) {
            SCOPED_TRACE((ended ? "ended at a file size of " : "failed at a file size of ") + std::to_string(limit));
            const int code = ExtractWithFileLimit({"extract", medium, "-d", out, "--force", "-q"}, limit, ended);
            EXPECT_EQ(code, ended ? -1 : 3);
            std::map<std::string, Bytes> left = ContentsUnder(out);
            // The temporary files are taken out of the map so that the rest can be compared with
            // the earlier version. erase gives the next position, because the erased iterator can
            // no longer be advanced.
            for (auto file = left.begin(); file != left.end();) {
                const bool temporary = file->first.find(".qkpart") != std::string::npos;
                EXPECT_TRUE(ended || !temporary) << file->first << " is left";
                file = temporary ? left.erase(file) : std::next(file);
            }
            EXPECT_EQ(left, installed);
            // What an ended run leaves is deleted, so that each round starts from the earlier
            // version alone and a leftover counts against the run that made it.
            for (const std::string& file : FilesUnder(out))
                if (file.find(".qkpart") != std::string::npos)
                    fs::remove(out + "/" + file);
        }
    }
    // The same command without a limit succeeds, so the failures above came from the limit and the
    // folder is still fit for use after all of them.
    ASSERT_EQ(Unpack({"extract", medium, "-d", out, "--force", "-q"}).Code, 0);
    ExpectFilesOf(later, out, out + "/help");
}

// A FIFO would hold an open for reading up until a writer comes, and a device such
// as /dev/zero never ends; both are refused at once, with nothing written.
TEST(QkunpackExtract, ADeviceOrAFifoIsNoVolumeOrSetupFile)
{
    TempFolder folder;
    const Layout layout = SmallProduct();
    const std::string medium = WriteMedium(folder, layout);
    // The volume's name stays in place and only the kind of file behind it changes, so this is not
    // the case of a missing volume.
    std::remove(folder.File("Quillmar.001").c_str());
    ASSERT_EQ(mkfifo(folder.File("Quillmar.001").c_str(), 0644), 0);
    // Both commands must answer alike. The text is looked for in both output streams together, so
    // the check does not depend on which one a command reports a fault on. A tool that opened the
    // FIFO would hang here instead of failing.
    const auto expectRefused = [&](const char* what) {
        SCOPED_TRACE(what);
        const Outcome test = Unpack({"test", medium});
        const Outcome extract = Unpack({"extract", medium, "-d", folder.File("out")});
        for (const Outcome& run : {test, extract}) {
            EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
            EXPECT_NE((run.Out + run.Err).find("Quillmar.001\" is not a regular file but a device or a FIFO"),
                      std::string::npos)
                << run.Out << run.Err;
        }
    };
    expectRefused("a FIFO");
    std::remove(folder.File("Quillmar.001").c_str());
    // The volume is now a symbolic link, so the refusal has to come from what the link leads to
    // and not from the link itself.
    fs::create_symlink("/dev/zero", folder.File("Quillmar.001"));
    expectRefused("/dev/zero");
    const std::string fifoSetup = folder.File("Fifo.exe");
    ASSERT_EQ(mkfifo(fifoSetup.c_str(), 0644), 0);
    const Outcome setup = Unpack({"extract", fifoSetup, "-d", folder.File("out")});
    EXPECT_EQ(setup.Code, 1) << setup.Err;
    EXPECT_NE(setup.Err.find("Fifo.exe\" is not a regular file"), std::string::npos) << setup.Err;
    EXPECT_FALSE(fs::exists(folder.File("out")));
}

TEST(QkunpackExtract, OnlyTheFilesThatMatch)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    // Patterns are matched against the member's own name without the help folder, letter case does
    // not count, several patterns add up, and the main file can be chosen too although it has no
    // table entry.
    const struct {
        std::vector<std::string> Patterns;
        std::set<std::string> Files;
    } cases[] = {
        {{"*.hlp"}, {"help/Quill.Hlp"}},
        {{"readme.???"}, {"README.TXT"}},
        {{"Q*"}, {"Quillmark.Exe", "help/Quill.Hlp"}},
        {{"*.LIB", "quillmark.exe"}, {"USER.LIB", "Quillmark.Exe"}},
        {{"*"}, {"Quillmark.Exe", "README.TXT", "help/Quill.Hlp", "USER.LIB"}},
    };
    int k = 0;
    for (const auto& c : cases) {
        // A new folder for each case: in a shared one the files of the case before would count as
        // existing and refuse the run.
        const std::string out = folder.File("out" + std::to_string(++k));
        std::vector<std::string> arguments = {"extract", medium, "-d", out};
        for (const std::string& pattern : c.Patterns)
            arguments.insert(arguments.end(), {"--only", pattern});
        const Outcome run = Unpack(arguments);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(FilesUnder(out), c.Files) << c.Patterns.front();
    }
    // Both spellings of the option are used, and the message names both patterns. A selection that
    // matches nothing is a usage error, code 2, and not a successful run without files.
    const Outcome none = Unpack({"extract", medium, "-d", folder.File("none"), "--only=*.doc", "--only", "x?"});
    EXPECT_EQ(none.Code, 2);
    EXPECT_NE(none.Err.find("matches \"*.doc\", \"x?\""), std::string::npos) << none.Err;
}

// Names after the medium select like --only; --exclude leaves files out of any
// selection; without -d the files go into the current folder.
TEST(QkunpackExtract, NamesExclusionsAndTheCurrentFolder)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    // Names and --only add up, and --exclude wins over both: in the fifth case "*.LIB" and
    // README.TXT choose two files and "*.txt" takes the second away again. After "--" the next
    // word is a name even if it looks like an option.
    const struct {
        std::vector<std::string> Selection;
        std::set<std::string> Files;
    } cases[] = {
        {{"readme.txt"}, {"README.TXT"}},
        {{"README.TXT", "user.lib"}, {"README.TXT", "USER.LIB"}},
        {{"--exclude", "*.hlp"}, {"Quillmark.Exe", "README.TXT", "USER.LIB"}},
        {{"Q*", "--exclude=*.HLP"}, {"Quillmark.Exe"}},
        {{"--only", "*.LIB", "README.TXT", "--exclude", "*.txt"}, {"USER.LIB"}},
        {{"--", "README.TXT"}, {"README.TXT"}},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string out = folder.File("out" + std::to_string(++k));
        std::vector<std::string> arguments = {"extract", medium, "-d", out};
        arguments.insert(arguments.end(), c.Selection.begin(), c.Selection.end());
        const Outcome run = Unpack(arguments);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(FilesUnder(out), c.Files) << c.Selection.front();
    }
    const Outcome none = Unpack({"extract", medium, "-d", folder.File("none"), "--exclude", "*"});
    EXPECT_EQ(none.Code, 2);
    EXPECT_NE(none.Err.find("is left by --exclude \"*\""), std::string::npos) << none.Err;

    const std::string here = folder.File("here");
    fs::create_directories(here);
    // The current folder belongs to the whole process, so it is put back right after the run,
    // before any check and before the temporary folder is removed.
    const fs::path before = fs::current_path();
    fs::current_path(here);
    const Outcome run = Unpack({"extract", medium, "README.TXT"});
    fs::current_path(before);
    EXPECT_EQ(run.Code, 0) << run.Err;
    // Without -d the printed path is the bare name, with no folder in front.
    EXPECT_EQ(run.Out, "README.TXT\n");
    EXPECT_EQ(FilesUnder(here), std::set<std::string>{"README.TXT"});
}

// A name stored in Windows-1252 becomes a UTF-8 file name, and is selected by its
// UTF-8 form.
TEST(QkunpackExtract, Windows1252NamesAsUtf8Files)
{
    TempFolder folder;
    const std::string medium = WriteMedium(
        folder, LayOut(BytesOf("MZ main"), {{"Caf\xE9.txt", BytesOf("un caf\xE9")}, {"A.TXT", BytesOf("a")}}));
    const std::string out = folder.File("out");
    // Typed in UTF-8, letter case folded as Windows folds Windows-1252.
    const Outcome run = Unpack({"extract", medium, "-d", out, "CAF\xC3\x89.TXT"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(FilesUnder(out), std::set<std::string>{"Caf\xC3\xA9.txt"});
    // Only the name is converted: the E9 inside the file's contents stays a single byte.
    EXPECT_EQ(ReadBytes(out + "/Caf\xC3\xA9.txt"), BytesOf("un caf\xE9"));
    // A pattern has to cover the name from its first letter, so this one does not match a name
    // that begins with "Caf". The message gives the pattern back in UTF-8, as it was typed.
    const Outcome none = Unpack({"extract", medium, "-d", out, "--force", "--only", "\xC3\xA9*"});
    EXPECT_NE(none.Err.find("matches \"\xC3\xA9*\""), std::string::npos) << none.Err;
    const Outcome list = Unpack({"list", medium});
    EXPECT_NE(list.Out.find(" Caf\xC3\xA9.txt "), std::string::npos) << list.Out;
}

TEST(QkunpackExtract, SkipExistingLeavesThemAndWritesTheOthers)
{
    TempFolder folder;
    const Layout layout = SmallProduct();
    const std::string medium = WriteMedium(folder, layout);
    const std::string out = folder.File("out");
    mkdir(out.c_str(), 0755);
    WriteBytes(out + "/README.TXT", BytesOf("mine"));
    const Outcome run = Unpack({"extract", medium, "-d", out, "--skip-existing"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_NE(run.Out.find(out + "/README.TXT skipped: it exists (--skip-existing)"), std::string::npos) << run.Out;
    EXPECT_EQ(ReadBytes(out + "/README.TXT"), BytesOf("mine"));
    EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"Quillmark.Exe", "README.TXT", "help/Quill.Hlp", "USER.LIB"}));
    // The library was not there before the run, so it is written like any other file; only one
    // that exists is kept.
    EXPECT_EQ(ReadBytes(out + "/USER.LIB"), BytesOf("library"));
}

TEST(QkunpackPattern, StarAndQuestionMarkFoldingWindows1252Case)
{
    // The pattern must cover the whole name. For "aaab" and "*a*ab" the second star has to stop
    // after one letter to leave "ab" for the end, so a matcher that never goes back would fail.
    // The case pairs lie at different distances, E9 and C9 by 20 hex, 9A and 8A by 10, FF and 9F
    // by 60, so no single offset folds them all.
    const struct {
        const char* Name;
        const char* Pattern;
        bool Matches;
    } cases[] = {
        {"README.TXT", "readme.txt", true},
        {"README.TXT", "*", true},
        {"README.TXT", "*.TXT", true},
        {"README.TXT", "R*E*.T?T", true},
        {"README.TXT", "*.TX", false},
        {"README.TXT", "README", false},
        {"A.B.C", "*.C", true},
        {"ABC", "A?C", true},
        {"AC", "A?C", false},
        {"", "*", true},
        {"", "?", false},
        {"aaab", "*a*ab", true},
        {"x.hlp", "*.HLP*", true},
        {"ab", "a**b", true},
        {"abc", "a*d", false},
        // Windows-1252 letters fold as the name rule folds them.
        {"Caf\xE9.txt", "CAF\xC9.TXT", true},
        {"\x9Aum.txt", "\x8AUM.*", true},
        {"\xFF.dat", "\x9F.DAT", true},
        {"Caf\xE9.txt", "CAFE.TXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.Name, c.Pattern), c.Matches) << c.Name << " / " << c.Pattern;
}

TEST(QkunpackCommandLine, ProgressOnlyOnATerminalAndNotWhenQuiet)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    // The second argument tells the tool that its error output is a terminal. The carriage return
    // goes back to the start of the line, so each state of the bar is drawn over the one before.
    const Outcome shown = Unpack({"extract", medium, "-d", folder.File("a")}, true);
    EXPECT_NE(shown.Err.find("\rextracting ["), std::string::npos) << shown.Err;
    EXPECT_NE(shown.Err.find("] 100%"), std::string::npos) << shown.Err;
    // -q silences the bar on a terminal, and the next run shows that without a terminal it stays
    // away even without -q. The error output must be exactly empty.
    EXPECT_EQ(Unpack({"extract", medium, "-d", folder.File("b"), "-q"}, true).Err, "");
    EXPECT_EQ(Unpack({"extract", medium, "-d", folder.File("c")}, false).Err, "");
    EXPECT_EQ(Unpack({"test", medium, "-q"}, true).Err, "");
}

TEST(QkunpackCommandLine, UsageErrorsAndHelp)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    // TryText names the help of the subcommand that was given; an unknown subcommand has none, so
    // its message points to the general help.
    const struct {
        std::vector<std::string> Arguments;
        const char* Message;
        const char* TryText;
    } cases[] = {
        {{"unpack", medium}, "A subcommand is required", "qkunpack --help"},
        {{"list"}, "MEDIUM is required", "qkunpack list --help"},
        {{"list", medium, "--volumes", "5"}, "--volumes: Value 5 not in range", "qkunpack list --help"},
        {{"list", medium, "--volumes"}, "--volumes: 1 required", "qkunpack list --help"},
        {{"extract", medium, "-d", "x", "--json"},
         "The following argument was not expected: --json",
         "qkunpack extract --help"},
        {{"test", medium, "--force"}, "The following argument was not expected: --force", "qkunpack test --help"},
        {{"extract", medium, "--force", "--skip-existing"},
         "--force excludes --skip-existing",
         "qkunpack extract --help"},
        {{"test", medium, medium}, "The following argument was not expected", "qkunpack test --help"},
    };
    for (const auto& c : cases) {
        const Outcome run = Unpack(c.Arguments);
        EXPECT_EQ(run.Code, 2) << c.Message;
        EXPECT_NE(run.Err.find("qkunpack: "), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(std::string("Try \"") + c.TryText + "\"."), std::string::npos) << run.Err;
    }
    // No arguments at all print the usage on the normal output yet give code 2, while a help text
    // that was asked for gives 0.
    const Outcome bare = Unpack({});
    EXPECT_EQ(bare.Code, 2);
    EXPECT_NE(bare.Out.find("qkunpack extract MEDIUM [NAME...]"), std::string::npos) << bare.Out;
    const Outcome help = Unpack({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("Exit codes (the same list for qkpack and qkunpack)"), std::string::npos);
    const Outcome listHelp = Unpack({"list", "--help"});
    EXPECT_EQ(listHelp.Code, 0);
    EXPECT_NE(listHelp.Out.find("--json"), std::string::npos) << listHelp.Out;
    const Outcome version = Unpack({"--version"});
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Out, std::string("qkunpack ") + QK_VERSION + "\n");
    // --opt=value is --opt value.
    EXPECT_EQ(Unpack({"test", medium, "--volumes=1", "-q"}).Code, 0);
}

TEST(QkunpackCommandLine, AnOutputFolderThatIsAFileIsAFileError)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    WriteBytes(folder.File("plain"), BytesOf("x"));
    const Outcome run = Unpack({"extract", medium, "-d", folder.File("plain")});
    // The output folder itself being a file is a file error, code 3, unlike a folder in the way of
    // a single member, which refuses the extraction with 4.
    EXPECT_EQ(run.Code, 3);
    EXPECT_EQ(run.Err, "qkunpack: \"" + folder.File("plain") + "\" is not a folder\n");
}

}  // namespace
