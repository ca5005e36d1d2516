#include "package/package_writer.h"

#include "package/file_names.h"
#include "runtime/file_layer.h"
#include "temp_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

ByteVector BytesOf(const std::string& text)
{
    return ByteVector(text.begin(), text.end());
}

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
    std::int32_t expandedSize = 0;
    FileTable table;
    ReadBack(file.path, expandedSize, table);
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
    EXPECT_EQ(entry.Size, static_cast<std::int32_t>(contents.Members[2].Content.size() + package.Trailer.size()));
    EXPECT_EQ(package.Trailer.size(), static_cast<std::size_t>(TrailerSize(4)));
    EXPECT_EQ(package.Table[3].Offset, entry.Offset + entry.Size);
    EXPECT_EQ(package.Table[3].Offset + package.Table[3].Size, package.ExpandedSize);

    const ByteVector placed(package.Expanded.begin() + entry.Offset,
                            package.Expanded.begin() + entry.Offset + entry.Size);
    const TempFile file(placed);
    std::int32_t expandedSize = 0;
    FileTable table;
    ReadBack(file.path, expandedSize, table);
    EXPECT_EQ(expandedSize, package.ExpandedSize);
    EXPECT_EQ(table.size(), 4u);
    EXPECT_TRUE(ByteVector(placed.begin(), placed.begin() + 14) == contents.Members[2].Content);
}

TEST(PackageWriter, VolumesHoldTheWholeStream)
{
    for (const std::int64_t streamSize : {0, 1, 5, 1000, 1001, 1003}) {
        for (int count = 1; count <= 4; ++count) {
            const auto sizes = EqualVolumeSizes(streamSize, count);
            ASSERT_EQ(sizes.size(), static_cast<std::size_t>(count));
            std::int64_t total = 0;
            for (std::int64_t size : sizes) {
                EXPECT_LE(size, streamSize / count + 1);
                EXPECT_GE(size, streamSize / count);
                total += size;
            }
            EXPECT_EQ(total, streamSize) << count << " volumes";
        }
    }
    EXPECT_EQ(EqualVolumeSizes(226108, 3), (std::vector<std::int64_t>{75369, 75369, 75370}));
    const struct {
        std::int64_t streamSize;
        std::int64_t maxVolume;
        std::int64_t needed;
    } cases[] = {{0, 10, 1}, {1, 10, 1}, {10, 10, 1}, {11, 10, 2}, {40, 10, 4}, {41, 10, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(VolumesNeeded(c.streamSize, c.maxVolume), c.needed) << c.streamSize;
        const auto sizes = FullVolumeSizes(c.streamSize, c.maxVolume);
        EXPECT_EQ(static_cast<std::int64_t>(sizes.size()), c.needed) << c.streamSize;
        std::int64_t total = 0;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            EXPECT_LE(sizes[k], c.maxVolume);
            if (k + 1 < sizes.size())
                EXPECT_EQ(sizes[k], c.maxVolume);
            total += sizes[k];
        }
        EXPECT_EQ(total, c.streamSize);
    }
}

TEST(PackageWriter, VolumeNamesFollowTheFirst)
{
    const char* expected[] = {"Quillmar.001", "Quillmar.002", "Quillmar.003", "Quillmar.004"};
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(VolumeName("Quillmar.001", k), expected[k - 1]);
}

TEST(PackageWriter, FaultyContentsAreNamed)
{
    const auto with = [](std::vector<std::string> names, std::string uninstaller = "") {
        PackageContents contents;
        contents.MainProgram = BytesOf("main");
        for (auto& name : names)
            contents.Members.push_back({name, BytesOf("x")});
        contents.UninstallerName = uninstaller;
        return contents;
    };
    std::vector<std::string> many(256, "");
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = "M" + std::to_string(i);
    const struct {
        PackageContents contents;
        const char* fault;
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
        const auto faults = FindContentFaults(OutlineOf(c.contents));
        ASSERT_FALSE(faults.empty()) << c.fault;
        EXPECT_NE(faults.front().find(c.fault), std::string::npos) << faults.front();
        EXPECT_THROW(BuildPackage(c.contents), PackageError) << c.fault;
    }
    EXPECT_TRUE(FindContentFaults(OutlineOf(with(many, "M7"))).size() == 1);
    EXPECT_TRUE(FindContentFaults(OutlineOf(with({"Nineteen_chars.txt1"}, "nineteen_chars.TXT1"))).empty());
}

TEST(PackageWriter, SizeLimitCountsTheUninstallerTrailer)
{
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
    brokenChain[20] ^= 1;  // the first member's offset: the members no longer follow each other
    ByteVector zeroPadded = image;
    zeroPadded.resize(image.size() + 512, 0);
    const struct {
        const char* name;
        ByteVector file;
        bool carries;
    } cases[] = {
        {"image with a trailer", AppendTrailer(image, package.Trailer), true},
        {"image ending in zero padding", zeroPadded, false},
        {"image alone", image, false},
        {"trailer without an image in front", package.Trailer, false},
        {"members that do not follow each other", AppendTrailer(image, brokenChain), false},
        {"four bytes", BytesOf("MZ\x01\x02"), false},
    };
    for (const auto& c : cases) {
        const TempFile file(c.file);
        EXPECT_EQ(CarriesPackageTrailer(file.path), c.carries) << c.name;
    }
}

}  // namespace
