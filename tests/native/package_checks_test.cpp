// The one check of a member table, through every program's entry to it: the core's
// FindPackageFaults; ReadPackageTrailer, with which Setup.exe and the uninstaller read
// their trailers; qkunpack's test and extract; and qkpack's check of the names it is
// given. Every hostile table is refused by all of them with the same sentence (qkunpack
// shows it in this machine's text, UTF-8 on POSIX), and
// every neighbour that is sound passes all of them.
#include "package/file_names.h"
#include "package/package_writer.h"
#include "qkunpack_fixture.h"
#include "package/windows_1252.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace QkunpackTest;
namespace fs = std::filesystem;

// One change to a sound layout, with the verdict that must follow. Both case tables hold these
// entries, and ExpectAllPrograms runs each against a fresh SmallProduct, so no case sees the
// change of another.
struct Case {
    const char* What;
    // Alters the layout in place before the medium is written, so the core's check and the
    // programs that read the medium all see the same table.
    std::function<void(Layout&)> Change;
    // May be only a fragment of the sentence, since it is searched for as a substring. The
    // programs are then held to the full text of the first fault found.
    const char* Fault;  // nullptr: still sound
};

// Counts from 0, whereas the fault sentences count from 1: Rename(l, 2, ...) leads to "member 3".
void Rename(Layout& layout, std::size_t index, const std::string& name)
{
    // Offset and size stay as they were, so the members still join up and only the name can be at
    // fault.
    layout.Table[index].Name = name;
}

// The small product's members: README.TXT (offset 55, 38 bytes), Quill.Hlp (93, 29),
// USER.LIB (122, 7); 129 bytes expanded.
const Case NameCases[] = {
    {"an empty name", [](Layout& l) { Rename(l, 0, ""); }, "member 1 \"\" is empty"},
    {"19 characters", [](Layout& l) { Rename(l, 0, "ABCDEFGHIJKLMNO.TXT"); }, nullptr},
    {"a backslash", [](Layout& l) { Rename(l, 1, "..\\Evil.Hlp"); },
     "member 2 \"..\\Evil.Hlp\" holds \"\\\", which a file name cannot hold"},
    {"a slash", [](Layout& l) { Rename(l, 0, "../x"); }, "holds \"/\""},
    {"a colon", [](Layout& l) { Rename(l, 0, "C:x"); }, "holds \":\""},
    {"a star", [](Layout& l) { Rename(l, 0, "*.TXT"); }, "holds \"*\""},
    {"a question mark", [](Layout& l) { Rename(l, 0, "READ?.TXT"); }, "holds \"?\""},
    {"a double quote", [](Layout& l) { Rename(l, 0, "A\"B"); }, "holds \"\"\""},
    {"angle brackets", [](Layout& l) { Rename(l, 0, "<A>"); }, "holds \"<\""},
    {"a bar", [](Layout& l) { Rename(l, 0, "A|B"); }, "holds \"|\""},
    {"a control character", [](Layout& l) { Rename(l, 0, "A\x1b[2JB"); },
     "member 1 \"A\\x1B[2JB\" holds a control character"},
    {"a delete character, which Windows allows", [](Layout& l) { Rename(l, 0, "A\x7f"); }, nullptr},
    {"a trailing dot", [](Layout& l) { Rename(l, 2, "README.LIB."); },
     "member 3 \"README.LIB.\" ends in a dot or a space, which Windows strips from a file name"},
    {"a trailing space", [](Layout& l) { Rename(l, 0, "README.TXT "); }, "ends in a dot or a space"},
    {"a dot", [](Layout& l) { Rename(l, 0, "."); }, "ends in a dot or a space"},
    {"two dots", [](Layout& l) { Rename(l, 0, ".."); }, "ends in a dot or a space"},
    {"a leading dot", [](Layout& l) { Rename(l, 0, ".PROFILE"); }, nullptr},
    {"CON", [](Layout& l) { Rename(l, 0, "CON"); }, "member 1 \"CON\" is a Windows device name"},
    {"con with an extension", [](Layout& l) { Rename(l, 0, "con.txt"); }, "is a Windows device name"},
    {"a device name before spaces", [](Layout& l) { Rename(l, 0, "Nul  .txt"); }, "is a Windows device name"},
    {"PRN", [](Layout& l) { Rename(l, 0, "prn.log"); }, "is a Windows device name"},
    {"AUX", [](Layout& l) { Rename(l, 0, "Aux"); }, "is a Windows device name"},
    {"COM0", [](Layout& l) { Rename(l, 0, "COM0"); }, "is a Windows device name"},
    {"LPT9", [](Layout& l) { Rename(l, 0, "lpt9.dat"); }, "is a Windows device name"},
    {"COM with a superscript one", [](Layout& l) { Rename(l, 0, "COM\xb9"); }, "is a Windows device name"},
    {"LPT with a superscript three", [](Layout& l) { Rename(l, 0, "LPT\xb3.TXT"); }, "is a Windows device name"},
    {"CONIN$", [](Layout& l) { Rename(l, 0, "conin$"); }, "is a Windows device name"},
    {"CONOUT$", [](Layout& l) { Rename(l, 0, "CONOUT$.TXT"); }, "is a Windows device name"},
    {"COM10", [](Layout& l) { Rename(l, 0, "COM10"); }, nullptr},
    {"CONSOLE", [](Layout& l) { Rename(l, 0, "CONSOLE.TXT"); }, nullptr},
    {"NULL", [](Layout& l) { Rename(l, 0, "NULL"); }, nullptr},
    {"LPT", [](Layout& l) { Rename(l, 0, "LPT.TXT"); }, nullptr},
    {"a device name after the dot", [](Layout& l) { Rename(l, 0, "README.CON"); }, nullptr},
    {"names equal but for letter case", [](Layout& l) { Rename(l, 2, "readme.txt"); },
     "member 3 \"readme.txt\" has the name of member 1 \"README.TXT\" (letter case aside); only one of them can "
     "be installed"},
    {"names equal but for the case of accented letters",
     [](Layout& l) {
         // 0xC9 and 0xE9 are the capital and small e with acute in Windows-1252. The two names
         // match only if letter case is folded beyond ASCII.
         Rename(l, 0, "R\xc9SUM\xc9.TXT");
         Rename(l, 2, "r\xe9sum\xe9.txt");
     },
     "(letter case aside)"},
    {"names that differ in an accent",
     [](Layout& l) {
         // The counterpart of the case above: an accent makes a different name, so the comparison
         // may fold case but must not strip accents.
         Rename(l, 0, "RESUME.TXT");
         Rename(l, 2, "R\xc9SUME.TXT");
     },
     nullptr},
    {"the main program's name", [](Layout& l) { Rename(l, 1, "QUILLMARK.EXE"); },
     "member 2 \"QUILLMARK.EXE\" has the name of the main program \"Quillmark.Exe\""},
    {"the staging file's name", [](Layout& l) { Rename(l, 1, "quillmar._qk"); },
     "member 2 \"quillmar._qk\" has the name of a file the setup program works with"},
    {"a temporary file's name", [](Layout& l) { Rename(l, 1, "Quillmar.T01"); },
     "has the name of a file the setup program works with"},
    {"the journal's name", [](Layout& l) { Rename(l, 1, "QUILLMAR._JN"); },
     "has the name of a file the setup program works with"},
};

// A sound table is an unbroken chain: the first member starts above 0, each next one starts where
// the one before ends, and the last ends at the expanded size, here 55, 93, 122 and 129. The sizes
// near 2147483647 test the arithmetic: 122 + 2147483647 does not fit in a signed 32-bit number,
// yet must still be reported as reaching past the end.
const Case LayoutCases[] = {
    {"no member", [](Layout& l) { l.Table.clear(); }, "the package has no member"},
    {"an empty main program",
     [](Layout& l) {
         // The size grows by the 55 bytes the offset loses, so the member still ends at 93 and the
         // second one still joins it. The size must be changed first, while the offset is still
         // 55.
         l.Table[0].Size += l.Table[0].Offset;
         l.Table[0].Offset = 0;
     },
     "member 1 \"README.TXT\" starts at offset 0: the main program is empty"},
    {"an overlap",
     [](Layout& l) {
         // Moved back from 122 to 93 and given 36 bytes, the member still ends at 129, the
         // expanded size. That leaves the overlap as the only thing wrong.
         l.Table[2].Offset = l.Table[1].Offset;
         l.Table[2].Size = 36;
     },
     "member 3 \"USER.LIB\" starts at 93, not at 122 where member 2 ends (an overlap)"},
    {"a gap", [](Layout& l) { l.Table[1].Size -= 1; },
     "member 3 \"USER.LIB\" starts at 122, not at 121 where "
     "member 2 ends (a gap)"},
    {"a declared size beyond the last member", [](Layout& l) { l.ExpandedSize = 2147483647; },
     "the expanded size 2147483647 lies beyond the end of the last member at 129: 2147483518 bytes would belong "
     "to no file"},
    {"a member past the declared size", [](Layout& l) { l.ExpandedSize -= 1; },
     "member 3 \"USER.LIB\" (offset 122, size 7) reaches past the expanded size 128"},
    {"an overflowing member", [](Layout& l) { l.Table[2].Size = 2147483647; }, "reaches past the expanded size"},
    {"a negative size", [](Layout& l) { l.Table[1].Size = -1; },
     "member 2 \"Quill.Hlp\" has a negative offset or size"},
    {"a negative expanded size", [](Layout& l) { l.ExpandedSize = -1; }, "the expanded size -1 is negative"},
    {"the overlap bomb: every member on the same bytes",
     [](Layout& l) {
         // Keeps only README.TXT, at 55 with 38 bytes, as the pattern for the copies.
         l.Table.resize(1);
         // Adds 254 copies that all claim bytes 55 to 93, so a small package would expand into
         // many files.
         l.Table.resize(255, l.Table[0]);
         // Starts at 1 to leave README.TXT its name. The names M1 to M254 are all different, so
         // the overlap is not hidden behind a fault about equal names.
         for (std::size_t i = 1; i < l.Table.size(); ++i)
             l.Table[i].Name = "M" + std::to_string(i);
         // 55 + 38 = 93, the end of every member, so the declared size raises no fault of its own.
         l.ExpandedSize = l.Table[0].Offset + l.Table[0].Size;
     },
     "member 2 \"M1\" starts at 55, not at 93 where member 1 ends (an overlap)"},
    {"an empty last member",
     [](Layout& l) {
         // Starts at 129, where member 3 ends, and ends there too. A size of zero is therefore
         // sound for a member, though not for the main program.
         l.Table.push_back({"EMPTY.DAT", l.ExpandedSize, 0});
     },
     nullptr},
};

// ReadPackageTrailer puts this before the first fault; the comparison is exact, so a change of
// wording there has to be made here as well.
const char* const DamagedPrefix = "The installation package is damaged: ";

// The names of the table, as qkpack is given them.
PackageOutline NamesOf(const Layout& layout)
{
    // Offsets and sizes of the layout are dropped and every case gets the same small figures, so a
    // fault found in this outline can come only from a name.
    PackageOutline outline;
    outline.MainProgramSize = 4;
    for (const FileEntry& entry : layout.Table)
        outline.Members.push_back({entry.Name, 1});
    return outline;
}

// Looks through the whole list, because one change may raise more than one fault and the expected
// one need not be first.
bool AnyContains(const std::vector<std::string>& faults, const std::string& text)
{
    for (const std::string& fault : faults)
        if (fault.find(text) != std::string::npos)
            return true;
    return false;
}

// Builds the medium of the case and runs every program's entry over it; qkpack lays
// members out itself, so only the names it is given can be hostile there.
void ExpectAllPrograms(const Case& c, bool byName)
{
    {
        // Adds the case's description to any failure below, as all cases share these assertions.
        SCOPED_TRACE(c.What);
        Layout layout = SmallProduct();
        c.Change(layout);
        TempFolder folder;
        const std::string setup = WriteMedium(folder, layout);
        // A std::string must not be built from a null pointer, so a sound case gets an empty text,
        // which is not compared.
        const std::string fault = c.Fault ? c.Fault : "";

        // The core's own verdict comes first; its first sentence is the yardstick for every entry
        // below.
        const auto faults = FindPackageFaults(layout.Table, layout.ExpandedSize);
        EXPECT_EQ(faults.empty(), c.Fault == nullptr) << (faults.empty() ? "" : faults.front());
        if (c.Fault)
            EXPECT_TRUE(AnyContains(faults, fault)) << faults.front();

        // Setup.exe and the uninstaller: refused as the trailer is read.
        std::int32_t expandedSize = 0;
        FileTable table;
        if (c.Fault) {
            try {
                ReadPackageTrailer(setup, expandedSize, table);
                ADD_FAILURE() << "ReadPackageTrailer accepted it";
            } catch (const PackageError& error) {
                // The whole message must match: the prefix, then the first fault alone, even when
                // the core lists more.
                EXPECT_EQ(std::string(error.what()), DamagedPrefix + faults.front());
            }
        } else {
            EXPECT_NO_THROW(ReadPackageTrailer(setup, expandedSize, table));
        }

        const Outcome test = Unpack({"test", "-q", setup});
        EXPECT_EQ(test.Code, c.Fault ? 1 : 0) << test.Err;
        // The core's sentences are in Windows-1252 and this output is UTF-8, so the fault is
        // converted before the search: the byte E9 in a name becomes C3 A9.
        if (c.Fault)
            EXPECT_NE(test.Err.find(": fault: " + Windows1252ToUtf8(faults.front()) + "\n"), std::string::npos)
                << test.Err;
        const Outcome extract = Unpack({"extract", "-q", setup, "-d", folder.File("out")});
        EXPECT_EQ(extract.Code, c.Fault ? 1 : 0) << extract.Err;
        // A refused package must not leave even the output folder behind, so the table has to be
        // checked before anything is created.
        EXPECT_EQ(fs::exists(folder.File("out")), c.Fault == nullptr);

        // False for the layout cases: NamesOf drops the offsets and sizes that are wrong there, so
        // this check could not see their faults.
        if (byName) {
            const auto named = FindContentFaults(NamesOf(layout));
            EXPECT_EQ(named.empty(), c.Fault == nullptr) << (named.empty() ? "" : named.front());
            if (c.Fault && !named.empty())
                EXPECT_EQ(named.front(), faults.front());
        }
    }
}

TEST(PackageChecks, EveryProgramRefusesEveryHostileNameAlike)
{
    for (const Case& c : NameCases)
        ExpectAllPrograms(c, true);
}

TEST(PackageChecks, EveryProgramRefusesEveryHostileLayoutAlike)
{
    for (const Case& c : LayoutCases)
        ExpectAllPrograms(c, false);
}

TEST(PackageChecks, MemberNamesAreShownWithoutTheirControlCharacters)
{
    // The literal is split after \x07 because B is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    EXPECT_EQ(QuotedName("A\x1b]0;owned\x07"
                         "B"),
              "\"A\\x1B]0;owned\\x07B\"");
    const struct {
        const char* Text;
        const char* Name;  // PrintableName, of Windows-1252 text
        const char* Utf8;  // PrintableText, of UTF-8 text
    } cases[] = {
        {"Tab\tNew\nline\x7f", "Tab\\x09New\\x0Aline\\x7F", "Tab\\x09New\\x0Aline\\x7F"},
        {"R\xc9SUM\xc9.TXT", "R\xc9SUM\xc9.TXT", "R\\xC9SUM\\xC9.TXT"},  // ANSI letters; not UTF-8
        {"Caf\xc3\xa9", "Caf\xc3\xa9", "Caf\xc3\xa9"},
        // The bytes Windows turns into C1 controls, and C1 controls in UTF-8.
        {"a\x81\x8d\x8f\x90\x9d\x80\x9a", "a\\x81\\x8D\\x8F\\x90\\x9D\x80\x9a", "a\\x81\\x8D\\x8F\\x90\\x9D\\x80\\x9A"},
        {"x\xc2\x9b[2J\xc2\x85\xc2\xa0", "x\xc2\x9b[2J\xc2\x85\xc2\xa0", "x\\u009B[2J\\u0085\xc2\xa0"},
        {"\xe2\x82\xac \xf0\x9f\x98\x80 \xed\xa0\x80", "\xe2\x82\xac \xf0\x9f\x98\x80 \xed\xa0\x80",
         "\xe2\x82\xac \xf0\x9f\x98\x80 \\xED\\xA0\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableName(c.Text), c.Name) << c.Text;
        EXPECT_EQ(PrintableText(c.Text), c.Utf8) << c.Text;
    }

    Layout layout = SmallProduct();
    // The sequence that clears a terminal's screen; printed raw, it would act on the terminal of
    // whoever lists the package.
    Rename(layout, 0, "A\x1b[2J");
    TempFolder folder;
    const std::string setup = WriteMedium(folder, layout);
    for (const char* command : {"list", "test"}) {
        const Outcome run = Unpack({command, setup});
        // Both streams are searched together, since the name can appear in the listing as well as
        // in the fault.
        EXPECT_EQ((run.Out + run.Err).find('\x1b'), std::string::npos) << command;
        if (std::string(command) == "list")
            EXPECT_NE(run.Out.find("A\\x1B[2J"), std::string::npos) << run.Out;
        // Asked of both commands: list also reports the fault, besides showing the member in its
        // listing.
        EXPECT_NE(run.Err.find(": fault: member 1 \"A\\x1B[2J\""), std::string::npos) << command << run.Err;
    }
}

}  // namespace
