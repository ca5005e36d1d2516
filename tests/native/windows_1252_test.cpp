// Names between UTF-8 and Windows-1252, and the DiskCount mark of a setup image.
#include "package/disk_count_mark.h"
#include "package/windows_1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Windows1252, ConvertsEveryCharacterItHasAndRefusesTheOthers)
{
    // Problem is a fragment to be found in the message of a refused row; rows that convert leave
    // it empty and it is not compared.
    const struct {
        const char* Utf8;
        const char* Ansi;  // nullptr: refused
        const char* Problem;
    } cases[] = {
        {"README.TXT", "README.TXT", ""},
        {"Caf\xC3\xA9.txt", "Caf\xE9.txt", ""},
        {"\xE2\x82\xAC"
         "uro",
         "\x80uro", ""},           // the euro sign, 0x80
        {"\xC5\xB8", "\x9F", ""},  // Y with diaeresis, 0x9F
        {"\xC3\xBF", "\xFF", ""},
        {"\xCE\xA9mega", nullptr, "holds \"\xCE\xA9\", a character Windows-1252 does not have"},
        {"\xC2\x81", nullptr, "holds \"\xC2\x81\""},  // a C1 control, no character
        {"\xF0\x9F\x98\x80", nullptr, "a character Windows-1252 does not have"},
        {"Caf\xE9", nullptr, "is not UTF-8 text"},
        {"\xC0\xAF", nullptr, "is not UTF-8 text"},      // an overlong "/"
        {"\xED\xA0\x80", nullptr, "is not UTF-8 text"},  // a surrogate
        {"\xE2\x82", nullptr, "is not UTF-8 text"},      // cut short
    };
    for (const auto& c : cases) {
        const Windows1252Conversion conversion = Utf8ToWindows1252(c.Utf8);
        EXPECT_EQ(conversion.Converted, c.Ansi != nullptr) << c.Utf8;
        if (c.Ansi != nullptr) {
            EXPECT_EQ(conversion.Text, c.Ansi);
            // Accepted names must also come back unchanged, which catches a wrong mapping in
            // either direction.
            EXPECT_EQ(Windows1252ToUtf8(conversion.Text), c.Utf8);
        } else {
            EXPECT_NE(conversion.Problem.find(c.Problem), std::string::npos) << conversion.Problem;
        }
    }
}

TEST(Windows1252, EveryByteDecodesAndTheUnassignedOnesStayControls)
{
    for (int b = 1; b < 256; ++b) {
        const std::string text(1, static_cast<char>(b));
        const std::string utf8 = Windows1252ToUtf8(text);
        EXPECT_TRUE(IsUtf8(utf8)) << b;
        // Windows-1252 assigns no character to these five bytes. They decode to the control of the
        // same number, as 0x81 does to U+0081, and the way back refuses it, so for them there is
        // no round trip.
        const bool unassigned = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        EXPECT_EQ(Utf8ToWindows1252(utf8).Converted, !unassigned) << b;
    }
    EXPECT_EQ(Windows1252ToUtf8("\x81"), "\xC2\x81");
}

TEST(DiskCountMark, OneWholeMarkGivesTheCount)
{
    const auto read = [](const std::string& image) {
        // Passes the length along with the pointer, since an image holds zero bytes.
        return ReadDiskCountMark(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
    };
    // The length of 8 keeps the two zero bytes and the code after them; without it the string
    // would end at MZ.
    const std::string image = std::string("MZ\0\0code", 8);
    EXPECT_EQ(read(image + QK_DISK_COUNT_MARK(3) + '\0' + "more").DiskCount, 3);
    // The mark is the entire image here, so it must be found with nothing before or after it.
    EXPECT_EQ(read(QK_DISK_COUNT_MARK(1)).DiskCount, 1);
    // Marks counts malformed marks as well: 5; and 2x and a 2 cut off by the end of the image each
    // count as one. Two whole marks give no count even when they agree, so DiskCount is 0 in each
    // row.
    const struct {
        std::string Image;
        int Marks;
    } unsound[] = {
        {image, 0},
        {image + QK_DISK_COUNT_MARK_PREFIX "5;", 1},
        {image + QK_DISK_COUNT_MARK_PREFIX "2", 1},
        {image + QK_DISK_COUNT_MARK_PREFIX "2x", 1},
        {image + QK_DISK_COUNT_MARK(2) + QK_DISK_COUNT_MARK(2), 2},
        {image + QK_DISK_COUNT_MARK(1) + QK_DISK_COUNT_MARK(4), 2},
    };
    for (const auto& c : unsound) {
        const DiskCountMarkReading reading = read(c.Image);
        EXPECT_EQ(reading.DiskCount, 0) << c.Image;
        EXPECT_EQ(reading.Marks, c.Marks) << c.Image;
    }
}

}  // namespace
