// The CRC-32 of the portable core, the integrity record in the spare name bytes, and
// qkunpack's verification of media with and without it.
#include "package/crc32.h"
#include "package/integrity_record.h"
#include "tools/qkunpack/expansion.h"
#include "qkunpack_fixture.h"
#include "random_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using namespace QkunpackTest;

namespace {

std::uint32_t Crc(const Bytes& bytes)
{
    return Crc32Update(0, bytes.data(), bytes.size());
}

}  // namespace

TEST(Crc32, KnownValuesAndPieces)
{
    EXPECT_EQ(Crc(BytesOf("")), 0u);
    EXPECT_EQ(Crc(BytesOf("123456789")), 0xCBF43926u);  // the zlib polynomial's check value
    EXPECT_EQ(Crc(BytesOf("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    const Bytes data = RandomBytes(1000, 1);
    for (std::size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u}) {
        const Bytes head(data.begin(), data.begin() + cut), tail(data.begin() + cut, data.end());
        EXPECT_EQ(Crc32Update(Crc(head), tail.data(), tail.size()), Crc(data)) << cut;
        EXPECT_EQ(Crc32Combine(Crc(head), Crc(tail), static_cast<std::int64_t>(tail.size())), Crc(data)) << cut;
    }
}

// The parts' CRCs come out the same however the stream is cut into blocks, an empty
// member included, and the stream's CRC is that of all the bytes.
TEST(ExpandedChecksumsTest, PartsWhateverTheBlocks)
{
    Layout layout =
        LayOut(RandomBytes(300, 2), {{"A.DAT", RandomBytes(100, 3)}, {"EMPTY", {}}, {"B.DAT", RandomBytes(57, 4)}});
    for (std::size_t block : {1u, 3u, 64u, 100000u}) {
        ExpandedChecksums checksums(layout.Table, layout.ExpandedSize);
        for (std::size_t at = 0; at < layout.Expanded.size(); at += block)
            checksums.Add(layout.Expanded.data() + at, std::min(block, layout.Expanded.size() - at));
        EXPECT_EQ(checksums.StreamCrc(), Crc(layout.Expanded)) << block;
        const auto part = [&](std::size_t from, std::size_t size) {
            return Crc(Bytes(layout.Expanded.begin() + from, layout.Expanded.begin() + from + size));
        };
        EXPECT_EQ(checksums.PartCrcs(), (std::vector<std::uint32_t>{part(0, 300), part(300, 100), 0u, part(400, 57)}))
            << block;
    }
}

// Where the record goes and what it holds, by the room the names leave.
TEST(IntegrityRecordTest, LayoutByTheRoomTheNamesLeave)
{
    struct Case {
        std::vector<std::string> Names;
        IntegrityRoom Room;
        int Anchor;
    };
    const std::vector<Case> cases = {
        {{"README.TXT", "Q.HLP"}, IntegrityRoom::StreamAndMembers, 0},  // the anchor without its own CRC
        {{"A.TXT", "FIFTEEN_CHARS.X"}, IntegrityRoom::StreamAndMembers, 0},
        {{"A.TXT", "SIXTEEN_CHARS.XY"}, IntegrityRoom::StreamOnly, 0},
        {{"TWELVE_CHARS", "B.TXT"}, IntegrityRoom::StreamAndMembers, 1},
        {{"TWELVE_CHARS", "NINETEEN_CHARACTERS"}, IntegrityRoom::None, -1},
    };
    for (const Case& c : cases) {
        std::vector<Member> members;
        for (const std::string& name : c.Names)
            members.push_back({name, BytesOf(name + " content")});
        Layout layout = LayOut(BytesOf("MZ"), members);
        AddIntegrityRecord(layout);
        EXPECT_EQ(IntegrityRoomOf(layout.Table), c.Room) << c.Names[0];
        // Read back from the trailer's bytes.
        TempFolder folder;
        FileTable table;
        std::int32_t size = 0;
        WriteBytes(folder.File("Setup.exe"), SetupExecutable(layout.Table, layout.ExpandedSize));
        ReadPackageTrailer(folder.File("Setup.exe"), size, table);
        const IntegrityRecord record = ReadIntegrityRecord(table);
        EXPECT_EQ(record.Present, c.Room != IntegrityRoom::None) << c.Names[0];
        EXPECT_EQ(record.Anchor, c.Anchor) << c.Names[0];
        if (!record.Present)
            continue;
        EXPECT_EQ(record.StreamCrc, Crc(layout.Expanded));
        EXPECT_EQ(record.MemberCrcsPresent, c.Room == IntegrityRoom::StreamAndMembers);
        if (record.MemberCrcsPresent)
            EXPECT_EQ(record.MemberCrcKnown[c.Anchor], table[c.Anchor].Name.size() <= 7) << c.Names[0];
        const std::string& spare = table[c.Anchor].Spare;
        EXPECT_EQ(spare.substr(0, 4), std::string(record.MemberCrcsPresent ? "\x12QK\xC3" : "\x11QK\xC3"));
    }
}

// An independent packer leaves zeros, an older longer name or random bytes after the
// names; none of them reads as a record. A name made longer over a record (a tool
// that edits names without knowing it) leaves none either.
TEST(IntegrityRecordTest, JunkIsNoRecord)
{
    Layout layout = SmallProduct();
    const std::vector<std::string> junk = {std::string(9, '\0'), "LONGER_OLD_NAME.TXT", "QK.TXT\0\0\0",
                                           std::string("\x11QK", 3), "Quill.Hlp\0ZZZZZZZ"};
    for (const std::string& spare : junk) {
        for (FileEntry& entry : layout.Table)
            entry.Spare = spare;
        EXPECT_FALSE(ReadIntegrityRecord(layout.Table).Present) << spare;
    }
    std::mt19937 generator(5);
    for (int i = 0; i < 10000; ++i) {
        for (FileEntry& entry : layout.Table) {
            entry.Spare.clear();
            for (int k = 0; k < 19; ++k)
                entry.Spare.push_back(static_cast<char>(generator()));
        }
        ASSERT_FALSE(ReadIntegrityRecord(layout.Table).Present) << i;
    }
    AddIntegrityRecord(layout);
    ASSERT_TRUE(ReadIntegrityRecord(layout.Table).Present);
    // README.TXT's record under a longer name written over the field's front.
    FileEntry& anchor = layout.Table[0];
    const std::string field = anchor.Name + anchor.Spare;
    anchor.Name = "README_1.TXT";
    anchor.Spare = field.substr(anchor.Name.size());
    EXPECT_FALSE(ReadIntegrityRecord(layout.Table).Present);
}

namespace {

// A medium with the record whose expanded data differs from what the record says:
// the bytes at the given positions are changed after the record is made.
std::string MediumWithChangedBytes(const TempFolder& folder, Layout layout, const std::vector<std::size_t>& at)
{
    AddIntegrityRecord(layout);
    for (std::size_t position : at)
        layout.Expanded[position] ^= 0xFF;
    layout.Stream = LzhCompress(layout.Expanded.data(), layout.Expanded.size(), ParseMode::Optimal);
    return WriteMedium(folder, layout);
}

// Names short enough for every member's CRC.
Layout ShortNamedProduct()
{
    return LayOut(BytesOf("MZ main program of Quillmark"),
                  {{"READ.ME", BytesOf("Read me first.")}, {"Q.HLP", BytesOf("help")}, {"U.LIB", BytesOf("lib")}});
}

}  // namespace

TEST(QkunpackIntegrity, SoundMediumReportsItsRecord)
{
    TempFolder folder;
    Layout layout = ShortNamedProduct();
    AddIntegrityRecord(layout);
    const std::string medium = WriteMedium(folder, layout);
    const Outcome text = Unpack({"test", medium});
    EXPECT_EQ(text.Code, 0) << text.Out;
    EXPECT_NE(text.Out.find("Checksum    CRC-32 " + Hex(Crc(layout.Expanded)) +
                            " of the expanded data (integrity record in member 1's spare name bytes); each member "
                            "carries a CRC-32 of its own too; the main program does not\n"),
              std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("matches the integrity record"), std::string::npos) << text.Out;
    const auto list = nlohmann::json::parse(Unpack({"list", "--json", medium}).Out);
    EXPECT_EQ(list["integrity"], (nlohmann::json{{"record", true},
                                                 {"streamCrc", Hex(Crc(layout.Expanded))},
                                                 {"memberCrcs", true},
                                                 {"withoutOwnCrc", {"Quillmark.Exe"}}}));
    EXPECT_EQ(list["mainProgram"]["crc"], nullptr);
    const auto crcOf = [&](std::size_t i) {
        const FileEntry& entry = layout.Table[i];
        return Hex(Crc32Update(0, layout.Expanded.data() + entry.Offset, static_cast<std::size_t>(entry.Size)));
    };
    for (std::size_t i = 0; i < layout.Table.size(); ++i)
        EXPECT_EQ(list["members"][i]["crc"], crcOf(i)) << i;
    const auto test = nlohmann::json::parse(Unpack({"test", "--json", medium}).Out);
    EXPECT_EQ(test["stream"]["crcMatches"], true);
    EXPECT_EQ(Unpack({"extract", medium, "-q", "-d", folder.File("out")}).Code, 0);
}

// list -v shows each file's own CRC-32, "-" for the main program and for an anchor
// whose name leaves no room; the summary names the files without one, and so does
// the JSON.
TEST(QkunpackIntegrity, TechnicalListingShowsEachFilesOwnCrc)
{
    TempFolder folder;
    Layout layout = SmallProduct();
    AddIntegrityRecord(layout);
    const std::string medium = WriteMedium(folder, layout);
    const Outcome run = Unpack({"list", "-v", medium});
    EXPECT_EQ(run.Code, 0) << run.Err;
    const auto crcOf = [&](std::size_t i) {
        const FileEntry& entry = layout.Table[i];
        return Hex(Crc32Update(0, layout.Expanded.data() + entry.Offset, static_cast<std::size_t>(entry.Size)));
    };
    EXPECT_NE(run.Out.find("(integrity record in member 1's spare name bytes); each member carries a CRC-32 of its "
                           "own too but member 1 \"README.TXT\", whose name leaves no room, and the main program\n"),
              std::string::npos)
        << run.Out;
    const std::string table = "      Offset        Size  CRC-32      Name                 Goes to\n"
                              "           0          55  -           Quillmark.Exe        destination folder\n"
                              "          55          38  -           README.TXT           destination folder\n"
                              "          93          29  " +
                              crcOf(1) +
                              "  Quill.Hlp            Windows help folder\n"
                              "         122           7  " +
                              crcOf(2) + "  USER.LIB             destination, kept if present\n";
    EXPECT_NE(run.Out.find(table), std::string::npos) << run.Out;
    const auto json = nlohmann::json::parse(Unpack({"list", "--json", medium}).Out);
    EXPECT_EQ(json["integrity"]["withoutOwnCrc"], (nlohmann::json{"Quillmark.Exe", "README.TXT"}));
    EXPECT_EQ(json["members"][0]["crc"], nullptr);
    EXPECT_EQ(json["members"][1]["crc"], crcOf(1));
}

// A changed byte is a fault that names the damaged file when each member's CRC is
// there; extract writes nothing.
TEST(QkunpackIntegrity, NamesTheDamagedFile)
{
    const Layout layout = ShortNamedProduct();
    const std::size_t first = static_cast<std::size_t>(layout.Table[0].Offset);
    struct Case {
        std::vector<std::size_t> At;
        std::vector<std::string> Named;
    };
    const std::vector<Case> cases = {
        {{0}, {"the main program \"Quillmark.Exe\" is damaged"}},
        {{first + 3}, {"member 1 \"READ.ME\" is damaged"}},
        {{layout.Expanded.size() - 1}, {"member 3 \"U.LIB\" is damaged"}},
        {{first, layout.Expanded.size() - 1}, {"member 1 \"READ.ME\"", "member 3 \"U.LIB\""}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string medium = MediumWithChangedBytes(folder, layout, c.At);
        const Outcome test = Unpack({"test", medium});
        EXPECT_EQ(test.Code, 1) << test.Out;
        EXPECT_NE(test.Err.find(": fault: the expanded data does not match its checksum"), std::string::npos)
            << test.Err;
        for (const std::string& named : c.Named)
            EXPECT_NE(test.Err.find(named), std::string::npos) << test.Err;
        const Outcome extract = Unpack({"extract", medium, "-d", folder.File("out")});
        EXPECT_EQ(extract.Code, 1) << extract.Err;
        EXPECT_NE(extract.Err.find("does not match its checksum"), std::string::npos) << extract.Err;
        EXPECT_FALSE(std::filesystem::exists(folder.File("out/Quillmark.Exe")));
    }
}

// An anchor whose name leaves no room for its own CRC (README.TXT): damage there or in
// the main program is told as one of the two.
TEST(QkunpackIntegrity, AnAnchorWithoutItsOwnCrc)
{
    const Layout layout = SmallProduct();
    const std::size_t first = static_cast<std::size_t>(layout.Table[0].Offset);
    for (std::size_t at : {std::size_t(0), first}) {
        TempFolder folder;
        const Outcome test = Unpack({"test", MediumWithChangedBytes(folder, layout, {at})});
        EXPECT_EQ(test.Code, 1);
        EXPECT_NE(test.Err.find(": fault: the main program \"Quillmark.Exe\" or member 1 \"README.TXT\", which carry "
                                "no CRC-32 of their own, is damaged: every other member matches its CRC-32\n"),
                  std::string::npos)
            << test.Err;
    }
    // Damage in a member with its own CRC: the files without one are named as not
    // cleared, since damage in the compressed data would reach past them too.
    TempFolder folder;
    const std::string medium = MediumWithChangedBytes(folder, layout, {first + 40});
    const Outcome test = Unpack({"test", medium});
    EXPECT_NE(test.Err.find(": fault: member 2 \"Quill.Hlp\" is damaged: its bytes do not match its CRC-32\n"
                            "qkunpack: " +
                            medium +
                            ": fault: the check cannot clear the main program \"Quillmark.Exe\" and member 1 "
                            "\"README.TXT\", which carry no CRC-32 of their own (damage in the compressed data "
                            "changes every file decoded after it, too)\n"),
              std::string::npos)
        << test.Err;
}

// Without each member's CRC the fault stands alone; a record whose CRC is wrong is a
// fault though the data is sound.
TEST(QkunpackIntegrity, StreamCrcAloneAndAWrongRecord)
{
    TempFolder folder;
    const Layout longNames =
        LayOut(BytesOf("MZ program"), {{"A.TXT", BytesOf("a")}, {"SIXTEEN_CHARS.XY", BytesOf("b")}});
    const Outcome changed = Unpack({"test", MediumWithChangedBytes(folder, longNames, {3})});
    EXPECT_EQ(changed.Code, 1);
    EXPECT_NE(changed.Err.find("does not match its checksum"), std::string::npos) << changed.Err;
    EXPECT_EQ(changed.Err.find("is damaged:"), std::string::npos) << changed.Err;
    EXPECT_NE(changed.Err.find(": fault: the check cannot tell which file is damaged, since no file carries a CRC-32 "
                               "of its own\n"),
              std::string::npos)
        << changed.Err;

    Layout wrong = SmallProduct();
    AddIntegrityRecord(wrong);
    wrong.Table[0].Spare[4] ^= 1;  // the stream's CRC, after the 4-byte mark
    TempFolder other;
    const Outcome test = Unpack({"test", WriteMedium(other, wrong)});
    EXPECT_EQ(test.Code, 1);
    EXPECT_NE(test.Err.find("does not match its checksum"), std::string::npos) << test.Err;
}

// No flipped byte of a volume tests sound: every one of them either breaks the stream
// or changes the data its CRC covers.
TEST(QkunpackIntegrity, EveryFlippedVolumeByteIsFound)
{
    Layout layout = ShortNamedProduct();
    AddIntegrityRecord(layout);
    for (std::size_t at = 0; at < layout.Stream.size(); ++at) {
        Layout damaged = layout;
        damaged.Stream[at] ^= 0xFF;
        TempFolder folder;
        const Outcome test = Unpack({"test", WriteMedium(folder, damaged)});
        EXPECT_EQ(test.Code, 1) << "byte " << at << " of " << layout.Stream.size() << "\n" << test.Out;
    }
}
