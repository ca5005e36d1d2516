/*
 * Works out what an installation left on the machine by checking the uninstaller's member table
 * against the disk, the registry and shell links. FindInstalledItems takes the folder of the
 * uninstaller as the destination and gathers everything into one InstalledItems, deleting nothing.
 * InstalledHere then judges from that result whether removal may go ahead. The shortcut search
 * uses COM, so COM must be initialised on the thread first. RemoveUninstallEntry is the one
 * function here that changes the machine.
 */
#include "installed_items.h"

#include "integration/programs_folder.h"
#include "package/file_names.h"
#include "package/placement.h"
#include "package/product_names.h"
#include "runtime/file_layer.h"
#include "setup/join_path.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

FileTable ReadOwnTable(const std::string& uninstallerPath)
{
    // ReadPackageTrailer hands back this size too; only the table is wanted here.
    std::int32_t expandedSize = 0;
    FileTable table;
    ReadPackageTrailer(uninstallerPath, expandedSize, table);
    return table;
}

// Ignores case but compares text only: a short name and the long name of the same file do not
// match, so both sides must come in the same form.
static bool SamePath(const std::string& a, const std::string& b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

static std::string HelpFolder()
{
    char windows[MAX_PATH] = {};
    // An empty result makes FindMembers skip the help folder.
    if (GetWindowsDirectoryA(windows, sizeof windows) == 0)
        return {};
    return JoinPath(windows, "Help");
}

// The target path of a shell link file, or empty when it cannot be read.
static std::string LinkTarget(const std::string& linkPath)
{
    IShellLinkA* link = nullptr;
    // Any failure, COM not being initialised included, gives an empty target, and the shortcut is
    // then not counted as the program's.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return {};
    std::string target;
    IPersistFile* file = nullptr;
    WCHAR name[MAX_PATH] = {};
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        char path[MAX_PATH] = {};
        // Load takes a UTF-16 name. SLGP_RAWPATH returns the path as the link stores it, with
        // environment variables unexpanded, and no search is made for a target that has moved.
        if (MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, name, MAX_PATH) != 0 &&
            SUCCEEDED(file->Load(name, STGM_READ)) && SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
            target = path;
        file->Release();
    }
    link->Release();
    return target;
}

// Adds the .LNK files of folder that point at program.
static void FindShortcuts(const std::string& folder, const std::string& program, std::vector<std::string>& found)
{
    if (folder.empty())
        return;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(JoinPath(folder, "*.LNK").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string path = JoinPath(folder, entry.cFileName);
        // The extension is checked again because the search pattern also matches short names, so
        // *.LNK can find a file with a longer extension.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            UpperAscii(ExtensionOf(entry.cFileName)) == ".LNK" && SamePath(LinkTarget(path), program))
            found.push_back(path);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

static void AddIfPresent(const std::string& path, std::vector<std::string>& files)
{
    if (File::Exists(path))
        files.push_back(path);
}

static void AddIfPresent(const PlacedFile& file, std::vector<PlacedFile>& files)
{
    if (File::Exists(file.Path))
        files.push_back(file);
}

// The help folder is shared: while the entry names another installation of the
// product, the help files there are that installation's too and stay. A help file
// whose folder could not take it was placed in the destination.
static void FindMembers(const std::string& destination, const std::string& uninstallerName, const FileTable& table,
                        const UninstallRecord& record, bool sharedHelp, InstalledItems& items)
{
    // An empty help folder switches off the search there; the destination is still searched for
    // help files.
    const std::string help = sharedHelp ? std::string() : HelpFolder();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const FileEntry& member = table[i];
        const Placement placement = PlacementOf(member.Name);
        PlacedFile placed{JoinPath(destination, member.Name), member.Size};
        // The record's lists run parallel to the table, so index i must mean the same member in
        // both. Without a record the CRC stays unknown.
        if (record.Present) {
            placed.Crc = record.MemberCrcs[i];
            placed.CrcKnown = record.MemberCrcKnown[i];
        }
        // The uninstaller is only flagged, not listed in Files: it is still running and is removed
        // separately after it ends.
        if (SamePath(member.Name, uninstallerName))
            items.UninstallerIsMember = true;
        else if (placement == Placement::KeptIfPresent)
            AddIfPresent(placed.Path, items.Libraries);
        else {
            // A help file is looked for in both folders, and each copy found is listed.
            if (placement == Placement::HelpFolder && !help.empty()) {
                PlacedFile inHelp = placed;
                inHelp.Path = JoinPath(help, member.Name);
                AddIfPresent(inHelp, items.Files);
            }
            AddIfPresent(placed, items.Files);
        }
    }
}

// The main program as Setup leaves it: the bytes before the first member.
static PlacedFile MainProgram(const std::string& destination, const FileTable& table, const UninstallRecord& record)
{
    // The first member's offset is the program's size: an offset of 40960 means a program of 40960
    // bytes. The table must have at least one entry.
    return {JoinPath(destination, MainProgramName), table.front().Offset, record.MainProgramCrc,
            record.MainProgramCrcKnown};
}

// False also when the CRC is unknown or the file cannot be read, so only a proven match counts as
// a sign of the installation.
static bool StillPlaced(const PlacedFile& file)
{
    try {
        return file.CrcKnown && HoldsBytesOf(file.Path, file.Size, file.Crc);
    } catch (const File::InOutError&) {
        return false;
    }
}

// The UnInstallString of the product's uninstall key, or empty.
static std::string RegisteredUninstaller()
{
    HKEY product = nullptr;
    const std::string keyName = std::string(UninstallKey) + "\\" + ProductName;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &product) != ERROR_SUCCESS)
        return {};
    // Room for a path with two quotes and its terminator. The size passed is one byte less,
    // because a registry string may be stored without a terminator; the last byte then stays zero.
    char text[MAX_PATH + 3] = {};
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    const LONG read =
        RegQueryValueExA(product, "UnInstallString", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(product);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : std::string();
}

static bool NamesUninstaller(std::string command, const std::string& uninstallerPath)
{
    // Strips one pair of surrounding quotes. The size test keeps a lone quote, which is both first
    // and last character, from being taken for a pair. A command with arguments after the path
    // does not match.
    if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
        command = command.substr(1, command.size() - 2);
    return SamePath(command, uninstallerPath);
}

InstalledItems FindInstalledItems(const std::string& uninstallerPath, const FileTable& table)
{
    const std::size_t slash = uninstallerPath.find_last_of('\\');
    const std::string destination = uninstallerPath.substr(0, slash + 1);
    const std::string uninstallerName = uninstallerPath.substr(slash + 1);
    const UninstallRecord record = ReadUninstallRecord(table, uninstallerName);
    const PlacedFile program = MainProgram(destination, table, record);

    const std::string registered = RegisteredUninstaller();

    InstalledItems items;
    items.UninstallEntry = NamesUninstaller(registered, uninstallerPath);
    items.MainProgramPlaced = StillPlaced(program);
    FindShortcuts(ProgramsFolder(), program.Path, items.Shortcuts);
    FindShortcuts(destination, program.Path, items.Shortcuts);
    // Help counts as shared only if an entry exists and names another uninstaller. With no entry
    // at all, the help folder is searched.
    FindMembers(destination, uninstallerName, table, record, !registered.empty() && !items.UninstallEntry, items);
    // Last, so that an uninstallation stopped half-way is still recognised by it.
    AddIfPresent(program, items.Files);
    return items;
}

bool InstalledHere(const InstalledItems& items)
{
    // Either sign is enough: the entry still counts when the main program was changed or is gone,
    // and the program still counts when the entry is missing.
    return items.UninstallEntry || items.MainProgramPlaced;
}

bool RemoveUninstallEntry()
{
    HKEY uninstall = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_ALL_ACCESS, &uninstall) != ERROR_SUCCESS)
        return false;
    // RegDeleteKeyA fails on a key that is absent or has subkeys, so false does not always mean
    // that the entry is still there.
    const bool removed = RegDeleteKeyA(uninstall, ProductName) == ERROR_SUCCESS;
    RegCloseKey(uninstall);
    return removed;
}
