/*
 * Checks, from literal inputs and expected results, how a directory and a name are joined and how
 * extensions, volume numbers and letter case are handled in file names.
 */
#include "setup/join_path.h"
#include "package/file_names.h"

#include <gtest/gtest.h>

TEST(JoinPath, JoinsWithExactlyOneBackslash)
{
    const struct {
        const char* Directory;
        const char* Name;
        const char* Joined;
    } cases[] = {
        {"X:\\Apps", "x.Exe", "X:\\Apps\\x.Exe"},
        {"X:\\", "x.Exe", "X:\\x.Exe"},
        {"", "x.Exe", "x.Exe"},
        {"C:", "x.Exe", "C:\\x.Exe"},
        {"X:\\Apps\\\\", "x.Exe", "X:\\Apps\\\\x.Exe"},  // only the last character is looked at
        {"X:\\Apps", "", "X:\\Apps\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.Directory, c.Name), c.Joined) << c.Directory << " + " << c.Name;
}

// A dot before the last backslash or colon belongs to the directory or drive: "dir.x\\name" gains
// ".Exe" at its end, while in "C:.x" the dot follows the colon, so ".x" is replaced.
TEST(FileNames, ChangeExtensionFollowsTheLastDotAfterTheLastSeparator)
{
    const struct {
        const char* Name;
        const char* Extension;
        const char* Changed;
    } cases[] = {
        {"Quillmar.001", ".002", "Quillmar.002"},
        {"Quillmar", ".002", "Quillmar.002"},
        {"a.b.c", ".Exe", "a.b.Exe"},
        {"dir.x\\name", ".Exe", "dir.x\\name.Exe"},
        {"C:.x", ".Exe", "C:.Exe"},
        {"d.x:name", ".Exe", "d.x:name.Exe"},
        {"", ".001", ".001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeExtension(c.Name, c.Extension), c.Changed) << c.Name;
    EXPECT_EQ(VolumeName("Quillmar.001", 4), "Quillmar.004");
    EXPECT_EQ(ExtensionOf("readme.lib"), ".lib");
    EXPECT_EQ(ExtensionOf("dir.x\\readme"), "");
    // 0xE9 lies outside ASCII, so it must come through unchanged.
    EXPECT_EQ(UpperAscii("readme.lib\xe9"), "README.LIB\xe9");
}
