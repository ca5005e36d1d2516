// qkunpack list and test: the report of a sound medium, its JSON, and one case per
// kind of damage with the line that names it.
#include "package/disk_count_mark.h"
#include "qkunpack_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sys/stat.h>

using namespace QkunpackTest;

namespace {

// The table stores only the three members, so the main program's row is derived: it runs from 0 to
// the first member's offset, 55. Each later offset is the sum of the sizes before it: 55 + 38 =
// 93, and 93 + 29 = 122.
TEST(QkunpackList, ShowsEveryFileWithItsPlace)
{
    TempFolder folder;
    const Layout layout = SmallProduct();
    const Outcome run = Unpack({"list", WriteMedium(folder, layout)});
    EXPECT_EQ(run.Code, 0) << run.Err;
    const struct {
        const char* Line;
    } rows[] = {
        {"           0          55  Quillmark.Exe        destination folder"},
        {"          55          38  README.TXT           destination folder"},
        {"          93          29  Quill.Hlp            Windows help folder"},
        {"         122           7  USER.LIB             destination, kept if present"},
    };
    // The leading spaces are part of the searched text, so a row fails if its numbers are padded
    // less than the columns need.
    for (const auto& row : rows)
        EXPECT_NE(run.Out.find(row.Line), std::string::npos) << row.Line << "\n" << run.Out;
    // The count includes the main program, which has no record in the table: 55 + 38 + 29 + 7 =
    // 129 bytes in 4 files.
    EXPECT_NE(run.Out.find("Expanded    129 bytes in 4 files"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("in 1 volume: Quillmar.001"), std::string::npos) << run.Out;
}

// What is given as the medium: a folder stands for the setup executable in it; a
// volume, a folder without a setup executable and a setup executable as built get
// one message each, with what to give instead.
TEST(QkunpackList, WhatIsGivenAsTheMedium)
{
    TempFolder folder;
    WriteMedium(folder, SmallProduct());
    // The new spelling makes the folder lookup match the name in another letter case. The messages
    // expected below must then use the spelling on disk, SETUP.EXE.
    std::rename(folder.File("Setup.exe").c_str(), folder.File("SETUP.EXE").c_str());
    const Outcome byFolder = Unpack({"list", folder.Path()});
    EXPECT_EQ(byFolder.Code, 0) << byFolder.Err << byFolder.Out;
    EXPECT_NE(byFolder.Out.find("Medium      " + folder.File("SETUP.EXE") + " ("), std::string::npos) << byFolder.Out;

    TempFolder empty;
    TempFolder unpacked;
    // The 40 zero bytes are added as a counted string so that they reach the file. A trailer ends
    // in a count byte and a four-byte expanded size, so here the tail reads as zero members and
    // size zero.
    const std::string built = std::string("MZ setup image") + QK_DISK_COUNT_MARK(1) + std::string(40, '\0');
    WriteBytes(unpacked.File("Setup.exe"), Bytes(built.begin(), built.end()));
    // Code 2 stands for a wrong argument and 1 for a medium with a fault. An empty Out means that
    // standard output is not checked for that row.
    const struct {
        const char* What;
        std::string Medium;
        int Code;
        std::string Out;
        std::string Err;
    } cases[] = {
        {"a volume", folder.File("Quillmar.001"), 2, "",
         "qkunpack: \"" + folder.File("Quillmar.001") +
             "\" is volume 1 of a medium, not its setup executable; give \"" + folder.File("SETUP.EXE") +
             "\"\nTry \"qkunpack list --help\".\n"},
        {"a folder without a setup executable", empty.Path(), 2, "",
         "qkunpack: \"" + empty.Path() +
             "\" is a folder without a setup executable (Setup.exe, or SetupDisk2.exe to SetupDisk4.exe); give the "
             "medium's setup executable or its folder\nTry \"qkunpack list --help\".\n"},
        {"a setup executable as built", unpacked.File("Setup.exe"), 1, "Medium      " + unpacked.File("Setup.exe"),
         "qkunpack: " + unpacked.File("Setup.exe") + ": fault: \"" + unpacked.File("Setup.exe") +
             "\" is a setup executable as built, without a member table: no medium yet. qkpack packs one (qkpack "
             "--setup " +
             unpacked.File("Setup.exe") + " --main MAIN.EXE -o OUTDIR ...)\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = Unpack({"list", c.Medium});
        EXPECT_EQ(run.Code, c.Code) << c.What;
        // The whole of standard error is compared, so a second message after the first would fail
        // the row.
        EXPECT_EQ(run.Err, c.Err) << c.What;
        if (!c.Out.empty())
            EXPECT_NE(run.Out.find(c.Out), std::string::npos) << c.What << ": " << run.Out;
        // A wrong argument or an unpacked setup executable must not also be reported as a medium
        // whose first volume is missing.
        EXPECT_EQ(run.Out.find("Quillmar.001 (missing)"), std::string::npos) << c.What << ": " << run.Out;
    }
}

// Whatever a command prints, a path with control characters (ESC, BEL, the C1
// control CSI) and a member name with a byte that Windows turns into a C1 control
// reach the terminal written out: in the text as \xNN and \u0080..., in JSON as
// \u0000 escapes.
TEST(QkunpackList, PathsAndNamesAreShownWithoutTheirControlCharacters)
{
    TempFolder folder;
    // The folder name holds ESC, BEL and the two UTF-8 bytes C2 9B, which are U+009B. The same
    // path is spelled three ways below: raw in odd, escaped for text in shown, and escaped for
    // JSON in json.
    const std::string odd = folder.File("a\x1b]0;x\x07\xc2\x9b");
    mkdir(odd.c_str(), 0755);
    TempFolder medium;
    // The name literal is split after \x81 because the B that follows is a hexadecimal digit and
    // would be read as part of the escape.
    WriteMedium(medium, LayOut(BytesOf("MZ program"), {{"A\x81"
                                                        "B.TXT",
                                                        BytesOf("ab")}}));
    // The medium is written under a plain path first and then moved, since WriteMedium takes a
    // TempFolder and can't write into the oddly named folder itself.
    for (const char* name : {"Setup.exe", "Quillmar.001"})
        std::rename(medium.File(name).c_str(), (odd + "/" + name).c_str());
    const std::string setup = odd + "/Setup.exe";
    const std::string shown = folder.File("a\\x1B]0;x\\x07\\u009B");
    const std::string json = folder.File("a\\u001b]0;x\\u0007\\u009b");
    const struct {
        std::vector<std::string> Arguments;
        int Code;
        std::string Out;
        std::string Err;
    } cases[] = {
        {{"list", setup}, 0, "Medium      " + shown + "/Setup.exe (", ""},
        {{"list", setup}, 0, "  A\\x81B.TXT  ", ""},
        {{"test", setup}, 0, "\n" + shown + "/Setup.exe: sound\n", ""},
        {{"list", "--json", setup}, 0, "\"medium\": \"" + json + "/Setup.exe\"", ""},
        {{"list", "--json", setup}, 0, "\"name\": \"A\\u0081B.TXT\"", ""},
        {{"test", setup, "--volume-dir", odd + "/none"},
         1,
         "",
         "qkunpack: " + shown + "/Setup.exe: fault: volume Quillmar.001 is missing from \"" + shown + "/none\""},
        {{"extract", setup, "-d", odd + "/out"}, 0, shown + "/out/A\\u0081B.TXT\n", ""},
        {{"extract", setup, "-d", odd + "/out", "NONE"},
         2,
         "",
         "qkunpack: no file of \"" + shown + "/Setup.exe\" matches \"NONE\"\n"},
        {{"extract", setup, "-d", setup}, 3, "", "qkunpack: \"" + shown + "/Setup.exe\" is not a folder\n"},
        {{"list", odd + "/missing.exe"}, 3, "", "qkunpack: File not found: " + shown + "/missing.exe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.front() + " " + c.Arguments.back());
        const Outcome run = Unpack(c.Arguments);
        EXPECT_EQ(run.Code, c.Code) << run.Err;
        // Searching for an empty string succeeds at position 0, so an empty Out or Err in a row
        // sets no expectation. This differs from the test above, which compares Err exactly.
        EXPECT_NE(run.Out.find(c.Out), std::string::npos) << run.Out;
        EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
        // Both streams are joined so that a raw control character fails the row wherever it was
        // printed. The C1 controls are looked for in their two-byte UTF-8 form.
        for (const char* raw : {"\x1b", "\x07", "\x7f", "\xc2\x81", "\xc2\x9b"})
            EXPECT_EQ((run.Out + run.Err).find(raw), std::string::npos) << run.Out << run.Err;
    }
}

// test -q prints only the faults, on standard error as extract does.
TEST(QkunpackTest, QuietFaultsGoToStandardError)
{
    TempFolder folder;
    const std::string medium = WriteMedium(folder, SmallProduct());
    // The volume goes only after the complete medium is written, so its absence is the one thing
    // to report.
    std::remove(folder.File("Quillmar.001").c_str());
    const Outcome run = Unpack({"test", "-q", medium});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "");
    // An exact match also proves that the missing volume yields a single line, with no further
    // fault about data that could not be read.
    EXPECT_EQ(run.Err, "qkunpack: " + medium + ": fault: volume Quillmar.001 is missing from \"" + folder.Path() +
                           "\" (--volume-dir DIR reads the volumes from another folder)\n");
}

// The name has 8 characters but takes 9 bytes in UTF-8. Padding must count characters: 8 plus 13
// spaces gives the same 21 columns as the 5 of A.TXT plus 16. Counting bytes would leave one space
// too few and the row would not be found.
TEST(QkunpackList, AnAccentedNameKeepsTheColumns)
{
    TempFolder folder;
    const Layout layout = LayOut(BytesOf("MZ program"), {{"Caf\xE9.HLP", BytesOf("help")}, {"A.TXT", BytesOf("a")}});
    const Outcome run = Unpack({"list", WriteMedium(folder, layout)});
    EXPECT_EQ(run.Code, 0) << run.Err;
    for (const char* row : {"          10           4  Caf\xC3\xA9.HLP             Windows help folder\n",
                            "          14           1  A.TXT                destination folder\n"})
        EXPECT_NE(run.Out.find(row), std::string::npos) << row << "\n" << run.Out;
}

TEST(QkunpackList, JsonHasTheDocumentedShape)
{
    TempFolder folder;
    // A name stored in Windows-1252 ("Caf\xE9") is given in UTF-8.
    const Layout layout = LayOut(BytesOf("MZ program"), {{"Caf\xE9.HLP", BytesOf("help")}});
    const std::string medium = WriteMedium(folder, layout);
    const Outcome run = Unpack({"list", medium, "--json"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    // The compressed length depends on the encoder, so it is taken from the layout. With a single
    // volume it is both the compressed size and the size of Quillmar.001.
    const auto size = layout.Stream.size();
    // An ordered_json comparison also compares the order of the keys, so moving a field breaks
    // this test. The executable size is 13 bytes of stub, one 28-byte record and the 5 bytes that
    // end the trailer: 46. The extra pair of braces around members and volumes makes each an array
    // of one object. The stream is null because list does not decode.
    const nlohmann::ordered_json expected = {
        {"command", "list"},
        {"medium", medium},
        {"executableSize", 46},
        {"trailer", true},
        {"expandedSize", 14},
        {"compressedSize", size},
        {"mainProgram",
         {{"name", "Quillmark.Exe"}, {"offset", 0}, {"size", 10}, {"placement", "destination"}, {"crc", nullptr}}},
        {"members",
         {{{"name", "Caf\u00e9.HLP"}, {"offset", 10}, {"size", 4}, {"placement", "help"}, {"crc", nullptr}}}},
        {"volumes",
         {{{"name", "Quillmar.001"}, {"path", folder.File("Quillmar.001")}, {"present", true}, {"size", size}}}},
        {"integrity",
         {{"record", false},
          {"streamCrc", nullptr},
          {"memberCrcs", false},
          {"withoutOwnCrc", nlohmann::ordered_json::array()}}},
        {"signature",
         {{"present", false},
          {"certificateTableSize", 0},
          {"signer", nullptr},
          {"trailerSigned", false},
          {"padding", 0}}},
        {"stream", nullptr},
        {"faults", nlohmann::ordered_json::array()},
        {"notes", nlohmann::ordered_json::array()},
        {"sound", true},
    };
    EXPECT_EQ(nlohmann::ordered_json::parse(run.Out), expected) << run.Out;
}

// With --json a failure is also a document on standard output: standard error stays empty, and the
// exit code is repeated inside the error object.
TEST(QkunpackList, JsonFailureIsAnErrorObject)
{
    TempFolder folder;
    const std::string missing = folder.File("Missing.exe");
    const Outcome run = Unpack({"list", "--json", missing});
    EXPECT_EQ(run.Code, 3);
    EXPECT_EQ(run.Err, "");
    // The parser throws on stray text around the document, so this line also checks that nothing
    // else was printed.
    const auto json = nlohmann::json::parse(run.Out);
    EXPECT_EQ(json["command"], "list");
    EXPECT_EQ(json["medium"], missing);
    EXPECT_EQ(json["error"]["exitCode"], 3);
    EXPECT_NE(json["error"]["message"].get<std::string>().find("Missing.exe"), std::string::npos) << run.Out;
}

TEST(QkunpackTest, SoundMediumInTextAndJson)
{
    TempFolder folder;
    const Layout layout = SmallProduct();
    const std::string medium = WriteMedium(folder, layout);
    const Outcome text = Unpack({"test", medium});
    EXPECT_EQ(text.Code, 0) << text.Out;
    EXPECT_NE(text.Out.find(medium + ": sound\n"), std::string::npos) << text.Out;
    const Outcome json = Unpack({"test", "--json", medium});
    EXPECT_EQ(json.Code, 0);
    const auto report = nlohmann::json::parse(json.Out);
    // A sound stream is used to its last byte, with neither overrun nor trailing bytes.
    // SmallProduct adds no integrity record, so there is nothing to compare the checksum with and
    // crcMatches is null rather than true or false.
    const nlohmann::json stream = {{"bytesUsed", layout.Stream.size()},
                                   {"expandedBytes", 129},
                                   {"ranOut", false},
                                   {"overrun", 0},
                                   {"trailingBytes", 0},
                                   {"crc", "0x4955C43C"},
                                   {"crcMatches", nullptr}};
    EXPECT_EQ(report["stream"], stream) << json.Out;
    EXPECT_EQ(report["sound"], true);
}

// The decoder asks for exactly one byte past the last byte that holds code bits.
// A stream cut by one byte has lost real data; one byte too many is never used.
TEST(QkunpackTest, TellsAMissingLastByteFromLookAhead)
{
    // Three shapes of stream: ordinary short text, a product of only two bytes, and long runs of
    // one letter. Their expanded sizes, 129, 2 and 8000, differ and so serve as trace labels.
    const std::vector<Layout> layouts = {
        SmallProduct(),
        LayOut(BytesOf("M"), {{"ONE", BytesOf("1")}}),
        LayOut(Bytes(5000, 'a'), {{"RUN", Bytes(3000, 'b')}}),
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.ExpandedSize);
        {
            TempFolder folder;
            const Outcome run = Unpack({"test", "--json", WriteMedium(folder, layout)});
            EXPECT_EQ(run.Code, 0) << run.Out;
            // The byte asked for beyond the end must not be counted: bytesUsed equals the stream
            // size, not one more.
            EXPECT_NE(run.Out.find("\"bytesUsed\": " + std::to_string(layout.Stream.size())), std::string::npos)
                << run.Out;
        }
        {
            Layout shorter = layout;
            // Only the stream shrinks. The table still promises the full expanded size, so
            // decoding has to find the loss.
            shorter.Stream.pop_back();
            TempFolder folder;
            const Outcome run = Unpack({"test", WriteMedium(folder, shorter)});
            EXPECT_EQ(run.Code, 1) << run.Out;
            EXPECT_NE(run.Err.find(": fault: the compressed data runs out"), std::string::npos) << run.Err;
        }
        {
            Layout longer = layout;
            // A surplus byte gives a note, not a fault, so the exit code stays 0 and the text is
            // on standard output.
            longer.Stream.push_back(0x5A);
            TempFolder folder;
            const Outcome run = Unpack({"test", WriteMedium(folder, longer)});
            EXPECT_EQ(run.Code, 0) << run.Out;
            EXPECT_NE(run.Out.find("note: the last 1 of the " + std::to_string(longer.Stream.size()) +
                                   " compressed bytes are never used"),
                      std::string::npos)
                << run.Out;
        }
    }
}

// Builds one 28-byte trailer record by hand: a length byte, a 19-byte name field, then offset and
// size. The length is a separate argument so that it can disagree with the name.
Bytes Record(std::uint8_t length, const std::string& name, std::int32_t offset, std::int32_t size)
{
    Bytes out{length};
    std::string field = name;
    // The name field has a fixed width: a shorter name is filled up with Z, and a longer one would
    // be cut.
    field.resize(19, 'Z');
    out.insert(out.end(), field.begin(), field.end());
    // Values are written lowest byte first, so 122 becomes 7A 00 00 00. The cast to unsigned
    // before the shift gives negative values a well-defined bit pattern: -1 becomes four FF bytes.
    for (std::int32_t value : {offset, size})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    return out;
}

// One damaged medium: a change to the sound small product, the exit code of "test",
// and the text of the line that must name the damage.
struct Damage {
    const char* What;
    // The function must write the files itself; changing the layout alone leaves the medium on
    // disk sound.
    std::function<void(TempFolder&, Layout&)> Damage;  // runs after the sound medium is written
    // SETUP and DIR are placeholders that Expand fills in with the paths of the temporary folder.
    // A text that starts with "note: " is looked for on standard output, others on standard error.
    const char* Line;
    // The exit code expected from both test and extract.
    int Code;
};

// Replaces only the setup executable, so the volumes keep their sound stream and the damage lies
// in the table alone.
void Rewrite(TempFolder& folder, const Layout& layout)
{
    WriteBytes(folder.File("Setup.exe"), SetupExecutable(layout.Table, layout.ExpandedSize));
}

// Messages number members from 1, so Table[2] is member 3. Many rows keep the rest of the table
// consistent so that the named damage is what stands out.
const Damage Damages[] = {
    {"a file shorter than any trailer",
     [](TempFolder& f, Layout&) { WriteBytes(f.File("Setup.exe"), BytesOf("MZ\x90")); },
     "fault: \"SETUP\" carries no trailer: it has only 3 bytes", 1},
    {"a count byte that claims more records than fit",
     [](TempFolder& f, Layout&) {
         // The last five bytes read as a count of 200 and an expanded size of 1. The trailer would
         // need 200 * 28 + 5 = 5605 bytes.
         WriteBytes(f.File("Setup.exe"), {'M', 'Z', 200, 1, 0, 0, 0});
     },
     "carries no trailer: its last bytes claim 200 members, a trailer of 5605 bytes, but the file has only 7 bytes", 1},
    {"a name length over 19",
     [](TempFolder& f, Layout&) {
         Bytes exe = BytesOf("MZ");
         const Bytes record = Record(25, "NAME", 0, 1);
         exe.insert(exe.end(), record.begin(), record.end());
         // Ends the trailer with a count of 1 and an expanded size of 1, so the trailer fits the
         // file and the record itself gets examined.
         exe.insert(exe.end(), {1, 1, 0, 0, 0});
         WriteBytes(f.File("Setup.exe"), exe);
     },
     "record 1 has a name length of 25, more than 19", 1},
    {"a member past the expanded size",
     [](TempFolder& f, Layout& l) {
         // The member would end at 122 + 100 = 222, past 129.
         l.Table[2].Size = 100;
         Rewrite(f, l);
     },
     "fault: member 3 \"USER.LIB\" (offset 122, size 100) reaches past the expanded size 129", 1},
    {"an expanded size beyond the stream",
     [](TempFolder& f, Layout& l) {
         l.ExpandedSize += 5000;
         // The last member grows with the expanded size, so it still ends exactly there, at 5129.
         // The table agrees with itself and only decoding shows that the data is too short.
         l.Table[2].Size += 5000;
         Rewrite(f, l);
     },
     "fault: the compressed data runs out after", 1},
    {"a negative size",
     [](TempFolder& f, Layout& l) {
         l.Table[0].Size = -1;
         Rewrite(f, l);
     },
     "fault: member 1 \"README.TXT\" has a negative offset or size", 1},
    {"an empty main program",
     [](TempFolder& f, Layout& l) {
         l.Table[0].Offset = 0;
         // With size 93 the member still ends where the second one starts, so no gap arises and
         // only the main program is left without bytes.
         l.Table[0].Size = 93;
         Rewrite(f, l);
     },
     "fault: member 1 \"README.TXT\" starts at offset 0: the main program is empty", 1},
    {"a name that climbs out with slashes",
     [](TempFolder& f, Layout& l) {
         l.Table[0].Name = "../x";
         Rewrite(f, l);
     },
     "fault: member 1 \"../x\" holds \"/\", which a file name cannot hold", 1},
    {"a name that climbs out with backslashes",
     [](TempFolder& f, Layout& l) {
         // A backslash is an ordinary character in Linux file names, but members are judged by the
         // Windows rules wherever the tool runs.
         l.Table[0].Name = "..\\x";
         Rewrite(f, l);
     },
     "fault: member 1 \"..\\x\" holds \"\\\", which a file name cannot hold", 1},
    {"a name Windows cannot create",
     [](TempFolder& f, Layout& l) {
         l.Table[0].Name = "READ?.TXT";
         Rewrite(f, l);
     },
     "fault: member 1 \"READ?.TXT\" holds \"?\", which a file name cannot hold", 1},
    {"a device name",
     [](TempFolder& f, Layout& l) {
         // Windows reserves device names in any letter case and also with an extension, so con.txt
         // is as unusable as CON.
         l.Table[0].Name = "con.txt";
         Rewrite(f, l);
     },
     "fault: member 1 \"con.txt\" is a Windows device name", 1},
    {"two members of one name",
     [](TempFolder& f, Layout& l) {
         // Names are compared without regard to letter case, since the two would be one file on
         // Windows.
         l.Table[2].Name = "readme.txt";
         Rewrite(f, l);
     },
     "fault: member 3 \"readme.txt\" has the name of member 1 \"README.TXT\"", 1},
    {"a member named like the main program",
     [](TempFolder& f, Layout& l) {
         // The main program's name is not in the table, so this clash can't be found by comparing
         // the members with each other.
         l.Table[2].Name = "QUILLMARK.EXE";
         Rewrite(f, l);
     },
     "fault: member 3 \"QUILLMARK.EXE\" has the name of the main program", 1},
    {"no volume", [](TempFolder& f, Layout&) { std::remove(f.File("Quillmar.001").c_str()); },
     "fault: volume Quillmar.001 is missing from \"DIR\" (--volume-dir DIR reads the volumes from another folder)", 1},
    {"a gap in the volumes",
     [](TempFolder& f, Layout& l) {
         // Writes the stream again as three volumes, bytes 0 to 9, 10 to 19 and the rest. Volume 3
         // has to remain, because it is what shows a gap rather than a medium that ends early.
         WriteMedium(f, l, {10, 20});
         std::remove(f.File("Quillmar.002").c_str());
     },
     "fault: volume Quillmar.002 is missing from \"DIR\", though Quillmar.003 is there (--volume-dir DIR reads the "
     "volumes from another folder)",
     1},
    {"a truncated volume",
     [](TempFolder& f, Layout& l) {
         WriteBytes(f.File("Quillmar.001"), Bytes(l.Stream.begin(), l.Stream.begin() + 20));
     },
     "fault: the compressed data runs out after", 1},
    {"members out of order",
     [](TempFolder& f, Layout& l) {
         // The records trade places but keep their offsets: member 1 ends at 55 + 38 = 93, while
         // the record now second starts at 122.
         std::swap(l.Table[1], l.Table[2]);
         Rewrite(f, l);
     },
     "fault: member 2 \"USER.LIB\" starts at 122, not at 93 where member 1 ends (a gap)", 1},
    {"bytes that belong to no file",
     [](TempFolder& f, Layout& l) {
         // The last member now ends at 122 + 3 = 125, which leaves 129 - 125 = 4 bytes without an
         // owner.
         l.Table[2].Size = 3;
         Rewrite(f, l);
     },
     "fault: the expanded size 129 lies beyond the end of the last member at 125: 4 bytes would belong to no file", 1},
};

std::string Expand(std::string line, const TempFolder& folder)
{
    for (const auto& [token, value] :
         {std::pair<std::string, std::string>{"SETUP", folder.File("Setup.exe")}, {"DIR", folder.Path()}}) {
        // Only the first occurrence is replaced. The missing-volume lines need this: their first
        // DIR is the folder, while the later one in "--volume-dir DIR" is literal help text.
        const auto at = line.find(token);
        if (at != std::string::npos)
            line.replace(at, token.size(), value);
    }
    return line;
}

TEST(QkunpackTest, NamesEachDamage)
{
    for (const Damage& damage : Damages) {
        SCOPED_TRACE(damage.What);
        TempFolder folder;
        Layout layout = SmallProduct();
        // Each row starts from a new folder with a complete medium, so damage from one row can't
        // reach the next.
        WriteMedium(folder, layout);
        damage.Damage(folder, layout);
        const Outcome run = Unpack({"test", folder.File("Setup.exe")});
        EXPECT_EQ(run.Code, damage.Code) << run.Out << run.Err;
        // Faults on standard error, notes in the report.
        const std::string line = Expand(damage.Line, folder);
        const std::string& shown = line.compare(0, 6, "note: ") == 0 ? run.Out : run.Err;
        EXPECT_NE(shown.find(line), std::string::npos) << shown;
        // The two sides must agree: a fault line appears on standard error exactly when the exit
        // code is not 0.
        EXPECT_EQ(run.Err.find(": fault: ") == std::string::npos, damage.Code == 0) << run.Err;
        EXPECT_EQ(run.Out.find("fault:"), std::string::npos) << run.Out;
        // list sees what needs no decoding; extract refuses every fault.
        const Outcome extract = Unpack({"extract", folder.File("Setup.exe"), "-d", folder.File("out")});
        EXPECT_EQ(extract.Code, damage.Code) << extract.Err;
        if (damage.Code != 0)  // not even the folders it made
            EXPECT_FALSE(std::filesystem::exists(folder.File("out"))) << extract.Err;
    }
}

TEST(QkunpackTest, VolumeCountGivenOnTheCommandLine)
{
    TempFolder folder;
    const Layout layout = SmallProduct();
    // One cut at byte 30 makes two volumes, so the counts 2, 3 and 1 below are right, too high and
    // too low.
    const std::string medium = WriteMedium(folder, layout, {30});
    const struct {
        const char* Count;
        int Code;
        const char* Line;
    } cases[] = {
        {"2", 0, "in 2 volumes: Quillmar.001 Quillmar.002"},
        {"3", 1, "fault: volume Quillmar.003 is missing"},
        {"1", 1, "note: Quillmar.002 is there but not used (--volumes 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count);
        const Outcome run = Unpack({"test", medium, "--volumes", c.Count});
        EXPECT_EQ(run.Code, c.Code) << run.Out;
        // The volume list and the note are on standard output and the fault is on standard error,
        // so both are searched. With a count of 1 the exit code comes from the stream ending after
        // 30 bytes, as a note alone leaves it at 0.
        EXPECT_NE((run.Out + run.Err).find(c.Line), std::string::npos) << run.Out << run.Err;
    }
}

TEST(QkunpackTest, FindsVolumesElsewhereAndInAnyLetterCase)
{
    TempFolder folder;
    const Layout layout = SmallProduct();
    const std::string medium = WriteMedium(folder, layout, {40});
    const std::string volumes = folder.File("disks");
    mkdir(volumes.c_str(), 0755);
    // The two volumes get different spellings, so the lookup has to ignore letter case for each
    // file separately.
    std::rename(folder.File("Quillmar.001").c_str(), (volumes + "/QUILLMAR.001").c_str());
    std::rename(folder.File("Quillmar.002").c_str(), (volumes + "/quillmar.002").c_str());
    // Without the option the volumes are sought beside the setup executable, and the subfolder
    // disks is not searched. This shows that the success below is owed to --volume-dir.
    EXPECT_EQ(Unpack({"test", medium}).Code, 1);
    const Outcome run = Unpack({"test", medium, "--volume-dir", volumes});
    EXPECT_EQ(run.Code, 0) << run.Out;
}

TEST(QkunpackTest, UnreadableFilesAreFileErrors)
{
    TempFolder folder;
    const struct {
        std::string Medium;
        const char* Message;
    } cases[] = {
        {folder.File("absent.exe"), "qkunpack: File not found: "},
    };
    for (const auto& c : cases) {
        for (const char* command : {"list", "test"}) {
            const Outcome run = Unpack({command, c.Medium});
            // Code 3 keeps a file that can't be opened apart from a damaged medium, which gives 1,
            // and from a wrong argument, which gives 2.
            EXPECT_EQ(run.Code, 3) << run.Err;
            EXPECT_EQ(run.Err, c.Message + c.Medium + "\n");
        }
    }
}

}  // namespace
