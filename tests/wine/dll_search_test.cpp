// LimitDllSearchToSystem, the first call of Setup.exe and UnInstal.Exe, against a DLL
// of our own planted beside this program and in its current directory. Before the
// limit a bare LoadLibraryA finds each copy and runs its code; after it the same
// call fails and the code never runs. (Wine prefers its built-in DLLs for system
// names, so a planted copy of a system DLL would show nothing.)
#include "runtime/dll_search.h"

#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\'));
}

std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return FolderOf(path);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A copy of the planted DLL (built beside this program as qkplant.dll) under a
// name of this run, so that runs side by side do not meet; removed with its
// marker at the end.
struct PlantedDll {
    std::string Name;
    std::string Path;
    std::string Marker;

    PlantedDll(const std::string& folder, const std::string& place)
        : Name("qkplant" + place + std::to_string(GetCurrentProcessId()) + ".dll"), Path(folder + "\\" + Name),
          Marker(Path + ".ran")
    {
        const std::string source = ProgramFolder() + "\\qkplant.dll";
        EXPECT_TRUE(CopyFileA(source.c_str(), Path.c_str(), FALSE)) << source << " to " << Path;
    }
    PlantedDll(const PlantedDll&) = delete;
    PlantedDll& operator=(const PlantedDll&) = delete;
    ~PlantedDll()
    {
        DeleteFileA(Path.c_str());
        DeleteFileA(Marker.c_str());
    }
};

// A fresh folder in the temporary folder, the current directory while it lives.
struct CurrentFolder {
    std::string Path;
    char Previous[MAX_PATH] = {};

    CurrentFolder()
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        Path = std::string(temp) + "qkcwd" + std::to_string(GetCurrentProcessId());
        EXPECT_TRUE(CreateDirectoryA(Path.c_str(), nullptr)) << Path;
        GetCurrentDirectoryA(sizeof Previous, Previous);
        EXPECT_TRUE(SetCurrentDirectoryA(Path.c_str())) << Path;
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder()
    {
        SetCurrentDirectoryA(Previous);
        RemoveDirectoryA(Path.c_str());
    }
};

// Loads the DLL by its bare name and says whether that worked; unloads it again.
bool LoadsByBareName(const PlantedDll& dll)
{
    HMODULE module = LoadLibraryA(dll.Name.c_str());
    if (module == nullptr)
        return false;
    using Probe = int (*)();
    const FARPROC probe = GetProcAddress(module, "QkPlantedProbe");
    EXPECT_NE(probe, nullptr) << dll.Name;
    if (probe != nullptr) {
        EXPECT_EQ(reinterpret_cast<Probe>(reinterpret_cast<void (*)()>(probe))(), 0x51) << dll.Name;
    }
    FreeLibrary(module);
    return true;
}

// Plants the DLL beside this program and in a fresh current directory, and loads it
// by its bare name before and after the limit.
void ShowTheSearchBeforeAndAfterTheLimit()
{
    CurrentFolder current;
    PlantedDll beside(ProgramFolder(), "p");
    PlantedDll inCurrent(current.Path, "c");
    const std::vector<const PlantedDll*> planted = {&beside, &inCurrent};

    for (const PlantedDll* dll : planted) {
        EXPECT_TRUE(LoadsByBareName(*dll)) << dll->Path << " was not found before the limit";
        EXPECT_TRUE(Exists(dll->Marker)) << dll->Path << " did not run before the limit";
        DeleteFileA(dll->Marker.c_str());
    }

    LimitDllSearchToSystem();

    for (const PlantedDll* dll : planted) {
        EXPECT_FALSE(LoadsByBareName(*dll)) << dll->Path << " was loaded after the limit";
        EXPECT_FALSE(Exists(dll->Marker)) << dll->Path << " ran after the limit";
    }
    // What the shell and COM load for Setup.exe is still found in the system folder.
    HMODULE system = LoadLibraryA("version.dll");
    EXPECT_NE(system, nullptr) << "a system DLL is no longer found after the limit";
    if (system != nullptr)
        FreeLibrary(system);
}

// Runs check and ends the process: with 0 when every expectation held, else with 1
// after writing each failure to stderr (a death test's child reports nothing itself,
// and its stderr is what the death test shows).
[[noreturn]] void EndWithTheFailuresOf(void (*check)())
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        check();
    }
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        ++failures;
        std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                     result.message());
    }
    std::exit(failures == 0 ? 0 : 1);
}

// The limit cannot be lifted again in a process, so the search is shown in a child
// process of its own (a death test): every run of the test, a repeated one too,
// starts with the default search.
TEST(DllSearch, APlantedDllLoadsByItsBareNameOnlyBeforeTheLimit)
{
    EXPECT_EXIT(EndWithTheFailuresOf(ShowTheSearchBeforeAndAfterTheLimit), ::testing::ExitedWithCode(0), "");
}

}  // namespace
