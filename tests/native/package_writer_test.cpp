/*
 * Tests how a package is built and read back. BuildPackage turns a main program and its members
 * into a table, the expanded bytes, a compressed stream and a trailer; AppendTrailer puts that
 * trailer behind a setup image, and ReadBack fetches the table from a file again. The uninstall
 * record travels inside the same table, in the bytes that names shorter than 19 characters leave
 * free, so it has to survive encoding and reading. The remaining tests cover the splitting into
 * volumes, the faults found before a build, and the recognition of a finished setup executable.
 */
#include "package/package_writer.h"
#include "expand_in_memory.h"

#include "package/crc32.h"
#include "package/file_names.h"
#include "package/uninstall_record.h"
#include "runtime/file_layer.h"
#include "temp_file.h"
#include "tests/reference/package_in_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

ByteVector BytesOf(const std::string& text)
{
    return ByteVector(text.begin(), text.end());
}

std::uint32_t Crc32Of(const ByteVector& bytes)
{
    return Crc32Update(0, bytes.data(), bytes.size());
}

// The main program has 43 bytes, so the members start at 43, 57, 57 and 71 and the whole ends at
// 78. The empty member shares its offset with the one after it. No uninstaller is named here; a
// test that wants the trailer copied into one sets UninstallerName itself.
PackageContents SmallContents()
{
    PackageContents contents;
    contents.MainProgram = BytesOf("MZ main program, main program, main program");
    contents.Members = {{"Quill.hlp", BytesOf("help help help")},
                        {"Empty.dat", {}},
                        {"UnInstal.Exe", BytesOf("MZ uninstaller")},
                        {"ReadMe.Txt", BytesOf("read me")}};
    return contents;
}

void ReadBack(const std::string& path, std::int32_t& expandedSize, FileTable& table)
{
    File::Handle file = File::Open(path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    ReadTrailer(file, expandedSize, table);
    File::Close(file);
}

TEST(PackageWriter, MembersFollowTheMainProgramInTableOrder)
{
    const PackageContents contents = SmallContents();
    const Package package = BuildPackage(contents);
    ASSERT_EQ(package.Table.size(), contents.Members.size());
    std::int64_t offset = static_cast<std::int64_t>(contents.MainProgram.size());
    for (std::size_t i = 0; i < contents.Members.size(); ++i) {
        EXPECT_EQ(package.Table[i].Name, contents.Members[i].Name);
        EXPECT_EQ(package.Table[i].Offset, offset);
        EXPECT_EQ(package.Table[i].Size, static_cast<std::int32_t>(contents.Members[i].Content.size()));
        offset += package.Table[i].Size;
    }
    EXPECT_EQ(package.ExpandedSize, offset);
    EXPECT_TRUE(package.Trailer == EncodeTrailer(package.Table, package.ExpandedSize));
    EXPECT_TRUE(ExpandInMemory(package.Stream, package.ExpandedSize) == package.Expanded);
}

TEST(PackageWriter, SetupExecutableReadsBackTheTable)
{
    const Package package = BuildPackage(SmallContents());
    const ByteVector setup = BytesOf("MZ setup image \x01\x02\x03");
    const TempFile file(AppendTrailer(setup, package.Trailer));
    // The image has 18 bytes and the trailer 4 * 28 + 5 = 117, together 135, so AppendTrailer must
    // add at least one byte to reach a multiple of 8. The read-back below shows that the table is
    // still found.
    EXPECT_EQ(AppendTrailer(setup, package.Trailer).size() % 8, 0u) << "a signing tool would pad it";
    std::int32_t expandedSize = 0;
    FileTable table;
    ReadBack(file.Path, expandedSize, table);
    EXPECT_EQ(expandedSize, package.ExpandedSize);
    ASSERT_EQ(table.size(), package.Table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].Name, package.Table[i].Name);
        EXPECT_EQ(table[i].Offset, package.Table[i].Offset);
        EXPECT_EQ(table[i].Size, package.Table[i].Size);
    }
}

// The uninstaller carries the package's whole trailer at its end, and the table
// already counts those bytes.
TEST(PackageWriter, UninstallerCarriesThePackageTrailer)
{
    PackageContents contents = SmallContents();
    contents.UninstallerName = "uninstal.exe";  // names ignore case
    const Package package = BuildPackage(contents);
    const FileEntry& entry = package.Table[2];
    ASSERT_EQ(entry.Name, "UnInstal.Exe");
    // 14 bytes of program and 117 of trailer make 131, so the next member starts at 57 + 131 =
    // 188. A trailer's length depends on the number of members alone, which is why the table
    // inside it can already count it.
    EXPECT_EQ(entry.Size, static_cast<std::int32_t>(contents.Members[2].Content.size() + package.Trailer.size()));
    EXPECT_EQ(package.Trailer.size(), static_cast<std::size_t>(TrailerSize(4)));
    EXPECT_EQ(package.Table[3].Offset, entry.Offset + entry.Size);
    EXPECT_EQ(package.Table[3].Offset + package.Table[3].Size, package.ExpandedSize);

    // The uninstaller as it would lie on disk, cut out of the expanded bytes; its trailer must be
    // readable from that file alone.
    const ByteVector placed(package.Expanded.begin() + entry.Offset,
                            package.Expanded.begin() + entry.Offset + entry.Size);
    const TempFile file(placed);
    std::int32_t expandedSize = 0;
    FileTable table;
    ReadBack(file.Path, expandedSize, table);
    EXPECT_EQ(expandedSize, package.ExpandedSize);
    EXPECT_EQ(table.size(), 4u);
    EXPECT_TRUE(ByteVector(placed.begin(), placed.begin() + 14) == contents.Members[2].Content);

    // The copy carries the CRC-32 of every file Setup places from the package: each
    // member's but its own, and in its own record the main program's.
    const UninstallRecord record = ReadUninstallRecord(table, contents.UninstallerName);
    ASSERT_TRUE(record.Present);
    ASSERT_TRUE(record.MainProgramCrcKnown);
    EXPECT_EQ(record.MainProgramCrc, Crc32Of(contents.MainProgram));
    // The uninstaller's own CRC stays unknown: it cannot be stored in the file it covers, and its
    // record serves the main program instead. The flags matter for Empty.dat as well, since the
    // CRC-32 of no bytes is 0, the same value an unknown CRC reads as.
    EXPECT_EQ(record.MemberCrcKnown, (std::vector<bool>{true, true, false, true}));
    for (const std::size_t i : {0, 1, 3})
        EXPECT_EQ(record.MemberCrcs[i], Crc32Of(contents.Members[i].Content)) << contents.Members[i].Name;
}

// Which CRCs the names leave room for: the anchor (the first name of at most 11
// characters) holds the mark and its own file's CRC, every other name of at most 15
// characters its file's, the uninstaller's record the main program's.
TEST(UninstallRecord, TheNamesDecideWhatIsRecorded)
{
    // The limits follow from the 19-byte name field: 11 characters leave 8 bytes, for a 4-byte
    // mark and a 4-byte CRC, 15 leave 4 for a CRC alone, and 16 leave only 3. In the second case
    // SHORT.TXT is the anchor, because the two names before it are too long. WithoutRoom lists the
    // files whose CRC found no place, with Quillmark.Exe for the main program; the uninstaller's
    // own is not reported.
    const struct {
        const char* What;
        std::vector<std::string> Names;
        std::string Uninstaller;
        bool Present;
        std::vector<bool> Known;  // each member's CRC
        bool MainKnown;
        std::vector<std::string> WithoutRoom;
    } cases[] = {
        {"8.3 names", {"README.TXT", "Quill.Hlp", "UnInstal.Exe"}, "UnInstal.Exe", true, {true, true, false}, true, {}},
        {"a name of 19 characters",
         {"LongMemberName1.TXT", "UnInstal.Exe", "SHORT.TXT", "Fifteen-Chars.X"},
         "UnInstal.Exe",
         true,
         {false, false, true, true},
         true,
         {"LongMemberName1.TXT"}},
        {"the uninstaller is the anchor", {"UNINST.EXE", "README.TXT"}, "uninst.exe", true, {false, true}, true, {}},
        {"an uninstaller name of 16 characters",
         {"README.TXT", "QuillUninst1.EXE"},
         "QuillUninst1.EXE",
         true,
         {true, false},
         false,
         {"Quillmark.Exe"}},
        {"no name of at most 11 characters",
         {"TwelveChars.X", "UnInstal.Exe"},
         "UnInstal.Exe",
         false,
         {},
         false,
         {"TwelveChars.X", "Quillmark.Exe"}},
    };
    for (const auto& c : cases) {
        FileTable table;
        std::vector<std::uint32_t> crcs;
        for (std::size_t i = 0; i < c.Names.size(); ++i) {
            table.push_back({c.Names[i], static_cast<std::int32_t>(10 + i), 1});
            // A different CRC for each member, so that one stored in the wrong record shows.
            crcs.push_back(0x1000u + static_cast<std::uint32_t>(i));
        }
        // The record is written into the table itself, so this has to come before EncodeTrailer.
        EXPECT_EQ(WriteUninstallRecord(table, c.Uninstaller, 0xCAFEF00Du, crcs), c.WithoutRoom) << c.What;
        // Through the trailer's bytes, as the uninstaller reads its own file.
        const TempFile file(EncodeTrailer(table, 10 + static_cast<std::int32_t>(table.size())));
        std::int32_t expandedSize = 0;
        FileTable read;
        ReadBack(file.Path, expandedSize, read);
        const UninstallRecord record = ReadUninstallRecord(read, c.Uninstaller);
        EXPECT_EQ(record.Present, c.Present) << c.What;
        EXPECT_EQ(record.MemberCrcKnown, c.Known) << c.What;
        // Bounded by Known, which is empty when no record is present; MemberCrcs is then not
        // indexed at all.
        for (std::size_t i = 0; i < c.Known.size(); ++i)
            EXPECT_EQ(record.MemberCrcs[i], c.Known[i] ? crcs[i] : 0u) << c.What << ": " << c.Names[i];
        EXPECT_EQ(record.MainProgramCrcKnown, c.MainKnown) << c.What;
        EXPECT_EQ(record.MainProgramCrc, c.MainKnown ? 0xCAFEF00Du : 0u) << c.What;
    }
}

// A copy without the mark (an older packer's zeros, or the integrity record's marks)
// carries no record, and nothing in it counts as a CRC.
TEST(UninstallRecord, SpareBytesWithoutTheMarkAreNoRecord)
{
    FileTable table = {{"README.TXT", 10, 1}, {"UnInstal.Exe", 11, 1}};
    // Nine bytes are what the 10 characters of README.TXT leave of 19, and seven what UnInstal.Exe
    // leaves. The uninstaller's spare bytes are not zero here, yet without the mark in the anchor
    // they must not pass for the main program's CRC.
    for (const std::string& spare : {std::string(9, '\0'), std::string("\x11\x51\x4B\xC3") + std::string(5, '\x7F'),
                                     std::string("\x12\x51\x4B\xC3") + std::string(5, '\x7F')}) {
        table[0].Spare = spare;
        table[1].Spare = std::string(7, '\x7F');
        const UninstallRecord record = ReadUninstallRecord(table, "UnInstal.Exe");
        EXPECT_FALSE(record.Present);
        EXPECT_FALSE(record.MainProgramCrcKnown);
        EXPECT_TRUE(record.MemberCrcKnown.empty());
    }
}

// A file holds the installed bytes only with their size and their CRC-32.
TEST(UninstallRecord, AFileHoldsTheInstalledBytesOrNot)
{
    const ByteVector bytes = BytesOf("the installed bytes of a member");
    // One file is a byte longer, 32 against 31; the other has the right size and one changed
    // letter, so only the CRC can tell it apart.
    const TempFile same(bytes), longer(BytesOf("the installed bytes of a member!")),
        changed(BytesOf("the installed bytes of a memBer"));
    const std::uint32_t crc = Crc32Of(bytes);
    EXPECT_TRUE(HoldsBytesOf(same.Path, static_cast<std::int64_t>(bytes.size()), crc));
    EXPECT_FALSE(HoldsBytesOf(longer.Path, static_cast<std::int64_t>(bytes.size()), crc));
    EXPECT_FALSE(HoldsBytesOf(changed.Path, static_cast<std::int64_t>(bytes.size()), crc));
    // A missing file raises instead of answering false, so a caller can tell it from a changed
    // one.
    EXPECT_THROW(HoldsBytesOf(same.Path + ".missing", 1, crc), File::InOutError);
}

TEST(PackageWriter, VolumesHoldTheWholeStream)
{
    for (const std::int64_t streamSize : {0, 1, 5, 1000, 1001, 1003}) {
        for (int count = 1; count <= 4; ++count) {
            const auto sizes = EqualVolumeSizes(streamSize, count);
            ASSERT_EQ(sizes.size(), static_cast<std::size_t>(count));
            std::int64_t total = 0;
            for (std::int64_t size : sizes) {
                // The sizes differ by one byte at most. A stream of 1 byte in 4 volumes gives one
                // volume of 1 byte and three empty ones, and the number of volumes stays as asked.
                EXPECT_LE(size, streamSize / count + 1);
                EXPECT_GE(size, streamSize / count);
                total += size;
            }
            EXPECT_EQ(total, streamSize) << count << " volumes";
        }
    }
    // 3 * 75369 = 226107, and the byte left over goes to the last volume.
    EXPECT_EQ(EqualVolumeSizes(226108, 3), (std::vector<std::int64_t>{75369, 75369, 75370}));
    // An empty stream still takes one volume, and an exact multiple takes no extra one: 40 fills 4
    // volumes of 10, while 41 needs a fifth that holds 1 byte.
    const struct {
        std::int64_t StreamSize;
        std::int64_t MaxVolume;
        std::int64_t Needed;
    } cases[] = {{0, 10, 1}, {1, 10, 1}, {10, 10, 1}, {11, 10, 2}, {40, 10, 4}, {41, 10, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(VolumesNeeded(c.StreamSize, c.MaxVolume), c.Needed) << c.StreamSize;
        const auto sizes = FullVolumeSizes(c.StreamSize, c.MaxVolume);
        EXPECT_EQ(static_cast<std::int64_t>(sizes.size()), c.Needed) << c.StreamSize;
        std::int64_t total = 0;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            EXPECT_LE(sizes[k], c.MaxVolume);
            // Only the last volume may be short.
            if (k + 1 < sizes.size())
                EXPECT_EQ(sizes[k], c.MaxVolume);
            total += sizes[k];
        }
        EXPECT_EQ(total, c.StreamSize);
    }
}

TEST(PackageWriter, VolumeNamesFollowTheFirst)
{
    const char* expected[] = {"Quillmar.001", "Quillmar.002", "Quillmar.003", "Quillmar.004"};
    // Volumes count from 1, and number 1 gives back the first name itself.
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(VolumeName("Quillmar.001", k), expected[k - 1]);
}

TEST(PackageWriter, FaultyContentsAreNamed)
{
    // The main program and the contents are always valid, so a fault can only come from the names,
    // their number or the uninstaller.
    const auto with = [](std::vector<std::string> names, std::string uninstaller = "") {
        PackageContents contents;
        contents.MainProgram = BytesOf("main");
        for (auto& name : names)
            contents.Members.push_back({name, BytesOf("x")});
        contents.UninstallerName = uninstaller;
        return contents;
    };
    std::vector<std::string> many(256, "");
    // M0 to M255 are distinct and short, which leaves their number as the only fault.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = "M" + std::to_string(i);
    const struct {
        PackageContents Contents;
        const char* Fault;
    } cases[] = {
        {with({}), "the package has no member"},
        {with(many), "256 members, more than 255"},
        {with({"A.txt", "TwentyCharacters.txt"}), "member 2 \"TwentyCharacters.txt\" has 20 characters"},
        {with({"sub\\A.txt"}), "member 1 \"sub\\A.txt\" holds \"\\\""},
        {with({""}), "member 1 \"\" is empty"},
        {with({"A.txt", "a.TXT"}), "member 2 \"a.TXT\" has the name of member 1 \"A.txt\""},
        {with({"A.txt"}, "UnInstal.Exe"), "the uninstaller \"UnInstal.Exe\" is not a member"},
    };
    for (const auto& c : cases) {
        // The check sees only an outline of the contents; BuildPackage must refuse the same
        // contents by raising.
        const auto faults = FindContentFaults(OutlineOf(c.Contents));
        ASSERT_FALSE(faults.empty()) << c.Fault;
        EXPECT_NE(faults.front().find(c.Fault), std::string::npos) << faults.front();
        EXPECT_THROW(BuildPackage(c.Contents), PackageError) << c.Fault;
    }
    EXPECT_TRUE(FindContentFaults(OutlineOf(with(many, "M7"))).size() == 1);
    // Exactly 19 characters are allowed, and the uninstaller is found among the members in any
    // letter case.
    EXPECT_TRUE(FindContentFaults(OutlineOf(with({"Nineteen_chars.txt1"}, "nineteen_chars.TXT1"))).empty());
}

TEST(PackageWriter, SizeLimitCountsTheUninstallerTrailer)
{
    // The limit is the largest 32-bit signed value, and reaching it exactly is allowed. With the
    // flag set, the trailer for one member, 28 + 5 = 33 bytes, counts too: limit - 43 + 10 + 33 is
    // the limit again. The last check goes one byte over, so the sum has to be formed in 64 bits
    // to be reported as 2147483648.
    const std::int64_t limit = 2147483647;
    EXPECT_TRUE(FindSizeFaults(limit - 10, {10}, false).empty());
    EXPECT_FALSE(FindSizeFaults(limit - 10, {11}, false).empty());
    EXPECT_FALSE(FindSizeFaults(limit - 10, {10}, true).empty());  // + 33 trailer bytes
    EXPECT_TRUE(FindSizeFaults(limit - 43, {10}, true).empty());
    const auto faults = FindSizeFaults(limit, {1}, false);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults.front().find("2147483648 bytes"), std::string::npos) << faults.front();
}

TEST(PackageWriter, RecognisesASetupExecutableThatCarriesATrailer)
{
    const Package package = BuildPackage(SmallContents());
    const ByteVector image = BytesOf("MZ\x90 setup image with some code in it");
    ByteVector brokenChain = package.Trailer;
    // Byte 20 follows the length byte and the 19-byte name, and is the lowest byte of the offset.
    // It turns 43 into 42, so the first member ends at 56 while the second starts at 57.
    brokenChain[20] ^= 1;  // the first member's offset: the members no longer follow each other
    ByteVector zeroPadded = image;
    // Read as a trailer, the zeros at the end would give a count of 0 and an expanded size of 0,
    // which must not pass for a package.
    zeroPadded.resize(image.size() + 512, 0);
    // The four-byte file is shorter than the 5 bytes that even a trailer without records takes.
    const struct {
        const char* Name;
        ByteVector File;
        bool Carries;
    } cases[] = {
        {"image with a trailer", AppendTrailer(image, package.Trailer), true},
        {"image ending in zero padding", zeroPadded, false},
        {"image alone", image, false},
        {"trailer without an image in front", package.Trailer, false},
        {"members that do not follow each other", AppendTrailer(image, brokenChain), false},
        {"four bytes", BytesOf("MZ\x01\x02"), false},
    };
    for (const auto& c : cases) {
        const TempFile file(c.File);
        EXPECT_EQ(CarriesPackageTrailer(file.Path), c.Carries) << c.Name;
    }
}

}  // namespace
