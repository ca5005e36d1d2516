// Where ReadTrailer finds the trailer: at the end of the file, or before the
// certificate table of a signature that ends the file, with at most 7 zero bytes of
// padding between them, taken only when the trailer without them is not sound.

#include "package/package_format.h"
#include "package/pe_signature.h"
#include "temp_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t PeHeader = 0x80;
// The 4-byte signature and the 20-byte file header come first, so this is 0x80 + 24 = 0x98.
constexpr std::size_t OptionalHeader = PeHeader + 4 + 20;
// Room for the larger PE32+ headers too, which end at 0x98 + 240 = 0x188.
constexpr std::size_t ImageSize = 0x200;

// Writes the low byte first, as PE fields are stored: 0x00004550 becomes 50 45 00 00. The four
// bytes must already exist in the vector.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The headers of a PE image with 16 data directories and nothing else: magic 0x10B
// (PE32) or 0x20B (PE32+).
Bytes Image(std::uint16_t magic = 0x10B)
{
    // Bytes not set below stay 0xCC, so a reader that looks in the wrong place does not meet a
    // plausible zero.
    Bytes image(ImageSize, 0xCC);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, PeHeader);
    Put32(image, PeHeader, 0x00004550);  // "PE\0\0"
    // The number of data directories lies further on in PE32+, whose address and size fields are
    // wider.
    const std::size_t countField = magic == 0x10B ? 92 : 108;
    // 92 + 4 + 128 = 224 for PE32 and 108 + 4 + 128 = 240 for PE32+; both fit the low byte, so the
    // high byte is zero.
    image[PeHeader + 4 + 16] = static_cast<std::uint8_t>(countField + 4 + 16 * 8);  // SizeOfOptionalHeader
    image[PeHeader + 4 + 17] = 0;
    image[OptionalHeader] = static_cast<std::uint8_t>(magic);
    image[OptionalHeader + 1] = static_cast<std::uint8_t>(magic >> 8);
    Put32(image, OptionalHeader + countField, 16);
    // Zeroed entries mean that an image names no certificate table until a caller fills in the
    // security entry.
    for (std::size_t i = 0; i < 16 * 8; ++i)
        image[OptionalHeader + countField + 4 + i] = 0;
    return image;
}

std::size_t SecurityEntry(std::uint16_t magic)
{
    // The security entry is number 4, counted from 0, at 8 bytes an entry: 0x98 + 96 + 32 = 0x118
    // for PE32, 0x128 for PE32+.
    return OptionalHeader + (magic == 0x10B ? 96 : 112) + 4 * 8;
}

// A sound trailer: a 100-byte main program and one member of 50 bytes.
Bytes SoundTrailer()
{
    return EncodeTrailer({{"README.TXT", 100, 50}}, 150);
}

void Append(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// image | trailer | padding | a certificate table of 24 bytes, which the security
// directory names (or the offset and size given).
Bytes Signed(const Bytes& padding, std::uint16_t magic = 0x10B)
{
    Bytes file = Image(magic);
    Append(file, SoundTrailer());
    Append(file, padding);
    // Taken after the padding and before the table is appended, since the directory holds the
    // table's offset in the file.
    const std::size_t table = file.size();
    // Read as a trailer, these bytes would give a count of 165 and a negative expanded size, so
    // the file's end alone offers nothing sound.
    Append(file, Bytes(24, 0xA5));
    Put32(file, SecurityEntry(magic), static_cast<std::uint32_t>(table));
    Put32(file, SecurityEntry(magic) + 4, 24);
    return file;
}

// Works on its own copy and on the PE32 entry only, so the file passed in must have the default
// magic.
Bytes WithDirectory(Bytes file, std::uint32_t offset, std::uint32_t size)
{
    Put32(file, SecurityEntry(0x10B), offset);
    Put32(file, SecurityEntry(0x10B) + 4, size);
    return file;
}

struct Reading {
    TrailerPlace Place;
    std::int32_t ExpandedSize = 0;
    FileTable Table;
    bool Failed = false;  // the reader raised an error
};

// Turns a raised Exception into Failed, so that a case can expect failure without ending the test.
Reading ReadFrom(const Bytes& bytes)
{
    const TempFile fixture(bytes);
    File::Handle file =
        File::Open(fixture.Path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    Reading reading;
    try {
        reading.Place = ReadTrailer(file, reading.ExpandedSize, reading.Table);
    } catch (const Exception&) {
        reading.Failed = true;
    }
    return reading;
}

}  // namespace

TEST(TrailerPlace, FoundAtTheEndOrBeforeTheCertificateTable)
{
    // Padding and certificates come after the trailer, so its end is the same in the signed cases.
    const std::int64_t trailerEnd = ImageSize + SoundTrailer().size();
    Bytes unsignedFile = Image();
    Append(unsignedFile, SoundTrailer());
    // Signed first, then a trailer appended: the table no longer ends the file.
    Bytes packedAfterSigning = Signed({});
    Append(packedAfterSigning, SoundTrailer());
    // As 32-bit numbers, 0xFFFFFFF0 + (file size + 0x10) wraps round to the file size, so a reader
    // adding in 32 bits would take this directory for one that ends the file.
    const std::int64_t huge = 0xFFFFFFF0u;

    const struct {
        const char* What;
        Bytes Image;
        std::optional<std::int64_t> End;  // none: no sound trailer is found
        std::int64_t Padding;
        std::int64_t Table;
    } cases[] = {
        {"unsigned", unsignedFile, ImageSize + SoundTrailer().size(), 0, 0},
        {"signed", Signed({}), trailerEnd, 0, trailerEnd},
        {"signed, PE32+", Signed({}, 0x20B), trailerEnd, 0, trailerEnd},
        {"signed after 3 zero bytes of padding", Signed(Bytes(3, 0)), trailerEnd, 3, trailerEnd + 3},
        {"signed after 7 zero bytes of padding", Signed(Bytes(7, 0)), trailerEnd, 7, trailerEnd + 7},
        {"8 zero bytes are more than padding", Signed(Bytes(8, 0)), std::nullopt, 0, 0},
        {"padding that is not zero", Signed(Bytes{0, 1, 0}), std::nullopt, 0, 0},
        {"a table that does not end the file", packedAfterSigning, std::int64_t(packedAfterSigning.size()), 0, 0},
        {"a directory beyond the file", WithDirectory(unsignedFile, 0x7FFFFFF0, 0x20), trailerEnd, 0, 0},
        {"a directory whose end wraps round to the file's end",
         WithDirectory(unsignedFile, static_cast<std::uint32_t>(huge),
                       static_cast<std::uint32_t>(unsignedFile.size() + 0x10)),
         trailerEnd, 0, 0},
        {"a directory of size 0 at the end", WithDirectory(unsignedFile, ImageSize + 5, 0), trailerEnd, 0, 0},
        {"a header that points outside the file",
         [&] {
             // With the header out of reach the security directory cannot be found, which leaves
             // only the file's end, where the certificate bytes stand.
             Bytes file = Signed({});
             Put32(file, 0x3C, 0xFFFFFF00u);
             return file;
         }(),
         std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        const Reading reading = ReadFrom(c.Image);
        // Reading without an error is not enough, because stray bytes can form a table; the table
        // must also be free of package faults.
        const bool sound = !reading.Failed && FindPackageFaults(reading.Table, reading.ExpandedSize).empty();
        if (!c.End) {
            EXPECT_FALSE(sound) << c.What;
            continue;
        }
        // An assertion, so that the test stops before front() is called on a table that may be
        // empty.
        ASSERT_TRUE(sound) << c.What;
        EXPECT_EQ(reading.Place.End, *c.End) << c.What;
        EXPECT_EQ(reading.Place.Padding, c.Padding) << c.What;
        EXPECT_EQ(reading.Place.CertificateTable, c.Table) << c.What;
        EXPECT_EQ(reading.Table.front().Name, "README.TXT") << c.What;
    }
}

TEST(PeSignatureFields, NamesTheCheckSumAndTheDirectoryEntry)
{
    const PeSignatureFields none = [] {
        // Four bytes are too short to hold the header pointer at 0x3C; the answer must be a plain
        // no, not an error.
        const TempFile fixture(Bytes{'M', 'Z', 0, 0});
        File::Handle file =
            File::Open(fixture.Path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
        return ReadPeSignatureFields(file);
    }();
    EXPECT_FALSE(none.IsPeImage);
    const TempFile fixture(Signed(Bytes(2, 0)));
    File::Handle file =
        File::Open(fixture.Path, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    const PeSignatureFields fields = ReadPeSignatureFields(file);
    EXPECT_TRUE(fields.IsPeImage);
    // The checksum is 64 bytes into the optional header: 0x98 + 64 = 0xD8.
    EXPECT_EQ(fields.CheckSumPosition, std::int64_t(OptionalHeader + 64));
    EXPECT_EQ(fields.DirectoryPosition, std::int64_t(SecurityEntry(0x10B)));
    EXPECT_EQ(fields.TableSize, 24);
    // The table starts after the 2 bytes of padding, and its offset plus 24 is the file size.
    EXPECT_TRUE(TableEndsFile(fields, File::Size(file)));
}
