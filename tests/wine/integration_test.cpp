// The shortcut and the uninstall entry, called as the driver calls them, with
// HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE mapped onto a scratch key of this test
// (RegOverridePredefKey), so that the shared prefix's registry stays untouched.
#include "integration/shortcut.h"
#include "integration/uninstall_entry.h"
#include "runtime/exception.h"
#include "setup/driver.h"
#include "setup/setup_state.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// These paths name no root, so the same string serves under scratch_, to prepare a key, and under
// a predefined key once that is mapped onto scratch_. Registry names ignore case, so the mixed
// spelling here and in the value names ("programs", "Programs") makes no difference.
const char ShellFolders[] = "Software\\microsoft\\windows\\currentversion\\explorer\\Shell Folders";
const char Uninstall[] = "Software\\microsoft\\windows\\currentversion\\uninstall";

// The test's name, usable as a file and key name.
std::string TestName()
{
    // A parameterized test is named like "LinkTargetsTheMainProgramInDestDir/EmptyGroup". Left in,
    // the slash would split the folder name into two path components.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

// Missing parent keys are created on the way and an existing key is simply opened, so a test may
// name a deep path at once. The caller closes the handle. A failure is recorded without stopping
// the test.
HKEY CreateKey(HKEY parent, const std::string& name)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << name;
    return key;
}

// The size passed includes the terminating NUL, as REG_SZ data should. A failed ASSERT leaves this
// helper, not the test that called it.
void SetString(HKEY key, const char* name, const std::string& data)
{
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>(data.size() + 1)),
              ERROR_SUCCESS);
}

// Leaves the key readable and deletable but refuses to open it for writing, which
// is what RegCreateKeyExA with full access asks for.
void MakeUnwritable(HKEY key)
{
    // The list gets a single entry, and a right that no entry grants is refused: KEY_SET_VALUE is
    // missing, so a full-access open fails. DELETE and KEY_READ stay so that SHDeleteKeyA can
    // still remove the key afterwards. The handle passed in needs WRITE_DAC itself, which the full
    // access of CreateKey includes.
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    // An ACL must be aligned to a DWORD. The descriptor keeps a pointer to this buffer, not a
    // copy, so the buffer has to live until RegSetKeySecurity has run.
    alignas(DWORD) BYTE aclBytes[256];
    auto* acl = reinterpret_cast<ACL*>(aclBytes);
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBytes, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | DELETE | WRITE_DAC, everyone));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS);
    FreeSid(everyone);
}

// Returns false, with the outputs untouched, when the key cannot be opened. After a successful
// read size is the number of bytes stored, NUL included, while data ends at the first NUL. A value
// longer than the 512-byte buffer counts as a failure.
bool ReadString(HKEY root, const std::string& keyName, const char* valueName, std::string& data, DWORD& type,
                DWORD& size)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char buffer[512] = {};
    size = sizeof buffer;
    const bool ok =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    data = buffer;
    return ok;
}

// Works depth first, because RemoveDirectoryA refuses a folder that still has entries. "." and
// ".." are skipped, or the recursion would not end. For a missing folder the search fails and so
// does the removal, without effect, which lets SetUp call this unconditionally.
void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            const std::string path = folder + "\\" + name;
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA(path.c_str());
            else if (name != "." && name != "..")
                RemoveTree(path);
        } while (FindNextFileA(search, &entry));
        // The search is closed before the folder is removed, since an open search handle keeps the
        // folder in use.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// A scratch registry key and folder of the test; the predefined key named by the
// test is mapped onto the scratch key until the end of the test.
class Integration : public ::testing::Test {
protected:
    // The process id and the test name keep runs and tests apart. The scratch key is created while
    // HKEY_CURRENT_USER still means the real one; MapOntoScratch comes later, in the tests. Tests
    // set DestDir and GroupName after FillSetupState has run here.
    void SetUp() override
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        const std::string tag = "QkIntegration" + std::to_string(GetCurrentProcessId()) + TestName();
        folder_ = std::string(temp) + tag;
        // Process ids are reused, so a run that was cut short may have left a folder of the same
        // name.
        RemoveTree(folder_);
        CreateDirectoryA(folder_.c_str(), nullptr);
        scratchName_ = "Software\\QuillmarkTests\\" + tag;
        scratch_ = CreateKey(HKEY_CURRENT_USER, scratchName_);
        FillSetupState(GetModuleHandleA(nullptr));
    }

    void TearDown() override
    {
        // The mappings go first: with HKEY_CURRENT_USER still mapped, scratchName_ would be looked
        // up inside the scratch key and the real one would stay behind. Passing null for a key
        // that was not mapped does no harm.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(scratch_);
        SHDeleteKeyA(HKEY_CURRENT_USER, scratchName_.c_str());
        // A folder that is the current directory of a process cannot be removed, and some tests
        // make a sub-folder of folder_ current.
        SetCurrentDirectoryA("C:\\");
        RemoveTree(folder_);
    }

    // The mapping holds for the whole process, so code under test that opens
    // HKEY_LOCAL_MACHINE\Software\... reaches Software\... below scratch_.
    void MapOntoScratch(HKEY predefined) { ASSERT_EQ(RegOverridePredefKey(predefined, scratch_), ERROR_SUCCESS); }

    // HKCU, mapped onto the scratch key, with the Shell Folders value "programs".
    void UseProgramsFolder(const std::string& programs)
    {
        HKEY folders = CreateKey(scratch_, ShellFolders);
        SetString(folders, "programs", programs);
        RegCloseKey(folders);
        MapOntoScratch(HKEY_CURRENT_USER);
    }

    // Gives the full path of a sub-folder of the scratch folder, created if needed; TearDown
    // removes it together with folder_.
    std::string Folder(const std::string& name)
    {
        const std::string path = folder_ + "\\" + name;
        CreateDirectoryA(path.c_str(), nullptr);
        return path;
    }

    HKEY scratch_ = nullptr;
    std::string scratchName_;
    std::string folder_;
};

// While Loaded is false the other members keep their defaults, so a test checks Loaded before it
// compares them.
struct LinkProperties {
    bool Loaded = false;
    std::string Target;
    std::string WorkingDirectory;
    int ShowCommand = 0;
};

// Reads the saved file back through the shell's own link object, which needs COM initialized on
// this thread, as main does. The link is loaded but not resolved, so its target need not exist.
// Both interfaces are released on the paths where they were obtained.
LinkProperties ReadLink(const std::string& path)
{
    LinkProperties properties;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return properties;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        WCHAR name[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, name, MAX_PATH);
        char text[MAX_PATH] = {};
        properties.Loaded = SUCCEEDED(file->Load(name, STGM_READ));
        if (properties.Loaded) {
            link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
            properties.Target = text;
            link->GetWorkingDirectory(text, MAX_PATH);
            properties.WorkingDirectory = text;
            link->GetShowCmd(&properties.ShowCommand);
        }
        file->Release();
    }
    link->Release();
    return properties;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Counts the files directly in the folder, without descending into sub-folders. A missing folder
// counts as 0.
int CountFiles(const std::string& folder)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    int count = 0;
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return count;
}

// How the "programs" value is stored, and the group name; where the shortcut lands.
struct ShortcutCase {
    const char* Name;
    // TrailingBackslash stores "...\Programs\" and must lead to the same file as Plain; Missing
    // creates the key but leaves the value out.
    enum { Plain, TrailingBackslash, Missing } ProgramsValue;
    const char* GroupName;
    const char* ExpectedFile;  // in the Programs folder, or in DestDir when the value is missing
};

// GoogleTest finds this overload by the argument's type and shows the case by name instead of
// dumping its bytes.
void PrintTo(const ShortcutCase& c, std::ostream* out)
{
    *out << c.Name;
}

// Integration already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ShortcutPlacement : public Integration, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutPlacement, LinkTargetsTheMainProgramInDestDir)
{
    const ShortcutCase& c = GetParam();
    const std::string programs = Folder("Programs");
    const std::string destination = Folder("Quillmark");
    HKEY folders = CreateKey(scratch_, ShellFolders);
    if (c.ProgramsValue != ShortcutCase::Missing)
        SetString(folders, "Programs", c.ProgramsValue == ShortcutCase::Plain ? programs : programs + "\\");
    RegCloseKey(folders);
    MapOntoScratch(HKEY_CURRENT_USER);
    SetupState.DestDir = destination;
    SetupState.GroupName = c.GroupName;
    // With DestDir as the current directory, a shortcut saved under a relative name would land
    // there too and be counted below.
    ASSERT_TRUE(SetCurrentDirectoryA(destination.c_str()));

    CreateProgramShortcut();

    const std::string where = c.ProgramsValue == ShortcutCase::Missing ? destination : programs;
    const LinkProperties link = ReadLink(where + "\\" + c.ExpectedFile);
    ASSERT_TRUE(link.Loaded) << "no shortcut " << where << "\\" << c.ExpectedFile;
    EXPECT_STRCASEEQ(link.Target.c_str(), (destination + "\\Quillmark.Exe").c_str());
    EXPECT_STRCASEEQ(link.WorkingDirectory.c_str(), destination.c_str());
    EXPECT_EQ(link.ShowCommand, SW_SHOWNORMAL);
    // Neither folder holds a file beforehand, so a total of 1 shows that the shortcut was saved
    // once and that no copy went to the other folder.
    EXPECT_EQ(CountFiles(programs) + CountFiles(destination), 1);
}

// The last argument turns Name into the test's suffix, so names must be unique and made of letters
// and digits. An empty group name leaves a file whose whole name is ".LNK".
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutPlacement,
    ::testing::Values(ShortcutCase{"DefaultGroup", ShortcutCase::Plain, "Quillmark", "Quillmark.LNK"},
                      ShortcutCase{"EmptyGroup", ShortcutCase::Plain, "", ".LNK"},
                      ShortcutCase{"ProgramsEndsInBackslash", ShortcutCase::TrailingBackslash, "Quillmark",
                                   "Quillmark.LNK"},
                      ShortcutCase{"NoProgramsValue", ShortcutCase::Missing, "Quillmark", "Quillmark.LNK"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The shortcut path is converted into 255 UTF-16 units: 254 characters fit, 255 give
// an empty name and no shortcut.
TEST_F(Integration, ShortcutPathOfAtMost254Characters)
{
    const std::string programs = Folder("P");
    UseProgramsFolder(programs);
    SetupState.DestDir = Folder("D");
    ASSERT_TRUE(SetCurrentDirectoryA(SetupState.DestDir.c_str()));
    const std::size_t fixed = programs.size() + 1 + 4;  // backslash and ".LNK"
    // Keeps the unsigned subtractions below from wrapping round if the temporary folder has a very
    // long path.
    ASSERT_LT(fixed, 200u);

    // With a Programs path of 60 characters, fixed is 65 and the group name gets 190, so the path
    // has 60 + 1 + 190 + 4 = 255; the second name gets 189, for 254. The refused length goes
    // first, while both folders are still empty and a count of 0 means something.
    SetupState.GroupName = std::string(255 - fixed, 'L');
    CreateProgramShortcut();
    EXPECT_EQ(CountFiles(programs) + CountFiles(SetupState.DestDir), 0) << "a 255-character path was saved";

    SetupState.GroupName = std::string(254 - fixed, 'L');
    CreateProgramShortcut();
    EXPECT_TRUE(ReadLink(programs + "\\" + SetupState.GroupName + ".LNK").Loaded);
}

TEST_F(Integration, ShortcutIntoMissingSubFolderIsNotSaved)
{
    const std::string programs = Folder("P");
    UseProgramsFolder(programs);
    SetupState.DestDir = Folder("D");
    // The backslash makes the group name a path through a folder that does not exist. The call
    // must return normally, without creating that folder and without falling back to DestDir.
    SetupState.GroupName = "Missing\\Quillmark";

    CreateProgramShortcut();

    EXPECT_FALSE(Exists(programs + "\\Missing"));
    EXPECT_EQ(CountFiles(programs) + CountFiles(SetupState.DestDir), 0);
}

// The product key's value, its type and its stored size (NUL included).
struct EntryValue {
    std::string Data;
    DWORD Type = 0;
    DWORD Size = 0;
};

// Reads through HKEY_LOCAL_MACHINE, so the test must have mapped it first or the prefix's real key
// would be read. A missing value records a failure and gives an empty result.
EntryValue ReadEntry(const char* valueName)
{
    EntryValue value;
    EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, std::string(Uninstall) + "\\Quillmark", valueName, value.Data,
                           value.Type, value.Size))
        << valueName;
    return value;
}

// Gives 0 when the product key does not exist. Comparing the count shows that no value was written
// beyond those a test reads.
DWORD ValueCount()
{
    HKEY key = nullptr;
    DWORD count = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(Uninstall) + "\\Quillmark").c_str(), 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(key);
    }
    return count;
}

TEST_F(Integration, UninstallEntryNamesTheUninstallerInQuotes)
{
    // "D:\" already ends in a backslash and must not get a second one. The quotes keep a path with
    // spaces, as in the first case, together as one program name.
    const struct {
        const char* Destination;
        const char* UninstallString;
    } cases[] = {
        {"C:\\Program Files\\Quillmark", "\"C:\\Program Files\\Quillmark\\UnInstal.Exe\""},
        {"D:\\", "\"D:\\UnInstal.Exe\""},
        {"X:\\Apps\\Later", "\"X:\\Apps\\Later\\UnInstal.Exe\""},  // a second install overwrites the first
    };
    MapOntoScratch(HKEY_LOCAL_MACHINE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Destination);
        SetupState.DestDir = c.Destination;
        WriteUninstallEntry();
        const EntryValue name = ReadEntry("DisplayName");
        EXPECT_EQ(name.Data, "Quillmark");
        EXPECT_EQ(name.Type, DWORD(REG_SZ));
        EXPECT_EQ(name.Size, DWORD(sizeof "Quillmark"));
        const EntryValue command = ReadEntry("UnInstallString");
        EXPECT_EQ(command.Data, c.UninstallString);
        EXPECT_EQ(command.Type, DWORD(REG_SZ));
        // The stored size includes the quotes and the NUL: "D:\UnInstal.Exe" has 15 characters, 17
        // with its quotes, and is stored in 18 bytes.
        EXPECT_EQ(command.Size, DWORD(std::strlen(c.UninstallString) + 1));
        EXPECT_EQ(ValueCount(), 2u);
    }
}

TEST_F(Integration, UninstallEntryKeepsOtherValuesOfAnExistingKey)
{
    // Prepared through scratch_ before the mapping, this stands for a key left by an earlier
    // install: DisplayName must be replaced, and Publisher, which the entry does not write, must
    // survive.
    HKEY product = CreateKey(scratch_, std::string(Uninstall) + "\\Quillmark");
    SetString(product, "DisplayName", "old");
    SetString(product, "Publisher", "someone");
    RegCloseKey(product);
    MapOntoScratch(HKEY_LOCAL_MACHINE);
    SetupState.DestDir = "C:\\Q";

    WriteUninstallEntry();

    EXPECT_EQ(ReadEntry("DisplayName").Data, "Quillmark");
    EXPECT_EQ(ReadEntry("Publisher").Data, "someone");
}

// A key on the way that cannot be opened for writing ends the entry with the
// failure that the fatal report shows.
TEST_F(Integration, UnwritableKeyRaisesFailedToCreateKey)
{
    // The first pass locks the parent key and the second the product key itself; both must give
    // the same message, which names the product key.
    for (const std::string& locked : {std::string(Uninstall), std::string(Uninstall) + "\\Quillmark"}) {
        SCOPED_TRACE(locked);
        HKEY key = CreateKey(scratch_, locked);
        MakeUnwritable(key);
        RegCloseKey(key);
        MapOntoScratch(HKEY_LOCAL_MACHINE);
        SetupState.DestDir = "C:\\Q";
        try {
            WriteUninstallEntry();
            // ADD_FAILURE goes on where FAIL would return, so the clean-up at the end of the pass
            // still runs.
            ADD_FAILURE() << "no failure raised";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), "Failed to create key Quillmark");
        }
        // The next pass needs a fresh tree: with the parent key still locked from the first pass,
        // the product key could not be created.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        SHDeleteKeyA(scratch_, "Software");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // ReadLink creates its link object through COM on this thread, where the tests run too.
    CoInitialize(nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
