#include "setup/destination_pattern.h"

#include <gtest/gtest.h>

namespace {

TEST(DestinationPattern, DriveLetterThenColon)
{
    struct Case {
        const char* Text;
        bool Valid;
    } cases[] = {
        {"", false},
        {"C", false},
        {":", false},
        {"C:", true},
        {"C:\\Program Files\\Quillmark", true},
        {"A:", true},
        {"Z:x", true},             // nothing after the colon is examined
        {"c:\\Quillmark", false},  // lower case
        {"1:\\Quillmark", false},
        {"@:", false},  // just below A
        {"[:", false},  // just above Z
        {"C\\Quillmark", false},
        {"CC:", false},
        {"\xC4:", false},  // a letter outside A to Z
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDestinationPattern(c.Text), c.Valid) << '"' << c.Text << '"';
}

}  // namespace
