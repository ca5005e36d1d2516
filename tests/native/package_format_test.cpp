/*
 * Tests ReadTrailer and EncodeTrailer on the table that stands at the end of an executable:
 * 28-byte records, a count byte and a 4-byte expanded size. Record and Executable lay these bytes
 * out by hand, so the reader is checked without the project's own encoder; Read puts them in a
 * temporary file, because ReadTrailer works on an open handle. The last test goes the whole way
 * round, from EncodeTrailer back through the reader.
 */
#include "package/package_format.h"
#include "temp_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first: 7145 is 0x1BE9 and goes out as E9 1B 00 00. The cast to unsigned makes a
// negative value shift as plain bits.
void PutInt32(Bytes& out, std::int32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
}

// One 28-byte record; the name field holds fieldText (padded with 'Z'), of which
// the first length bytes count.
Bytes Record(std::uint8_t length, const std::string& fieldText, std::int32_t offset, std::int32_t size)
{
    // Braces make this one byte holding length; parentheses would make length zero bytes instead.
    Bytes out{length};
    std::string field = fieldText;
    field.resize(19, 'Z');
    out.insert(out.end(), field.begin(), field.end());
    PutInt32(out, offset);
    PutInt32(out, size);
    return out;
}

// An "executable" of a few bytes followed by the given records, count and size.
Bytes Executable(const std::vector<Bytes>& records, std::int32_t expandedSize, int count = -1)
{
    Bytes out = {'M', 'Z', 0x90, 0x00};
    for (const Bytes& r : records)
        out.insert(out.end(), r.begin(), r.end());
    // A count of 0 or more replaces the true number, so that a trailer can claim records it lacks.
    out.push_back(static_cast<std::uint8_t>(count < 0 ? records.size() : count));
    PutInt32(out, expandedSize);
    return out;
}

void Read(const Bytes& bytes, std::int32_t& expandedSize, FileTable& table)
{
    const TempFile fixture(bytes);
    File::Handle file =
        File::Open(fixture.Path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    try {
        ReadTrailer(file, expandedSize, table);
    } catch (...) {
        File::Close(file);
        throw;
    }
    File::Close(file);
}

}  // namespace

TEST(ReadTrailer, ReadsTablesOfZeroOneAndManyRecords)
{
    for (int count : {0, 1, 255}) {
        std::vector<Bytes> records;
        for (int i = 0; i < count; ++i)
            records.push_back(Record(2, "m" + std::string(1, char('a' + i % 26)), 100 + i, 1));
        std::int32_t expandedSize = -1;
        // The stale entry must be gone afterwards, which the run with no records shows: the reader
        // replaces the table instead of adding to it.
        FileTable table{{"stale", 1, 1}};
        Read(Executable(records, 100 + count), expandedSize, table);
        EXPECT_EQ(expandedSize, 100 + count);
        ASSERT_EQ(table.size(), std::size_t(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(table[i].Offset, 100 + i);
            EXPECT_EQ(table[i].Size, 1);
        }
    }
    // 255 * 28 + 5 = 7145, the longest trailer a count byte can describe.
    EXPECT_EQ(TrailerSize(255), 7145);
}

TEST(ReadTrailer, NamesUseOnlyTheirLengthAndNeverLeaveTheRecord)
{
    std::int32_t expandedSize = 0;
    FileTable table;
    Read(Executable(
             {Record(7, "README.LIBRARY.OLD", 10, 5), Record(19, "ABCDEFGHIJKLMNOPQRS", 15, 0), Record(0, "", 15, 0)},
             15),
         expandedSize, table);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].Name, "README.");
    EXPECT_EQ(table[1].Name, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(table[2].Name, "");
}

TEST(ReadTrailer, RefusesDamagedTrailers)
{
    // Code picks the expected exception: 0 for PackageError, -1 for File::InOutError. The first
    // image has 4 + 1 + 4 = 9 bytes, where 3 records would need 3 * 28 + 5 = 89.
    const struct {
        const char* What;
        Bytes Image;
        int Code;
    } cases[] = {
        // 3 records claimed but the file holds far fewer bytes: the seek would go before the start.
        {"count beyond the file", Executable({}, 0, 3), -1},
        {"file shorter than the size field", Bytes{1, 2}, -1},
        {"empty file", Bytes{}, -1},
        {"name length over 19", Executable({Record(20, "x", 0, 0)}, 0), 0},
    };
    for (const auto& c : cases) {
        std::int32_t expandedSize = 0;
        FileTable table;
        if (c.Code == 0)
            EXPECT_THROW(Read(c.Image, expandedSize, table), PackageError) << c.What;
        else
            EXPECT_THROW(Read(c.Image, expandedSize, table), File::InOutError) << c.What;
    }
}

TEST(EncodeTrailer, RoundTripsThroughTheReader)
{
    // The members are contiguous: 640000 + 1000 = 641000, and 641000 + 2048 = 643048, the expanded
    // size.
    const FileTable table = {{"README.LIB", 640000, 1000}, {"ABCDEFGHIJKLMNOPQRS", 641000, 2048}};
    const Bytes trailer = EncodeTrailer(table, 643048);
    ASSERT_EQ(trailer.size(), std::size_t(TrailerSize(2)));
    Bytes exe = {'M', 'Z'};
    exe.insert(exe.end(), trailer.begin(), trailer.end());
    std::int32_t expandedSize = 0;
    FileTable read;
    Read(exe, expandedSize, read);
    EXPECT_EQ(expandedSize, 643048);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].Name, table[1].Name);
    EXPECT_EQ(read[1].Offset, 641000);
    EXPECT_EQ(read[1].Size, 2048);
}
