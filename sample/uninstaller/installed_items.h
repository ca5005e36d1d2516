#pragma once
// What an installation of Quillmark left on this machine, found from the member
// table that the package writer appended to the uninstaller, and the CRC-32s of the
// placed files that its spare name bytes carry (package/uninstall_record.h).

#include "package/package_format.h"
#include "package/product_names.h"
#include "package/uninstall_record.h"

#include <cstdint>
#include <string>
#include <vector>

// A file of the installation, with the bytes Setup placed there (their size and
// CRC-32; CrcKnown false when the table has no room for the CRC).
struct PlacedFile {
    std::string Path;
    std::int64_t Size = 0;
    std::uint32_t Crc = 0;
    bool CrcKnown = false;
};

struct InstalledItems {
    std::vector<std::string> Shortcuts;  // .LNK files whose target is the main program
    std::vector<PlacedFile> Files;       // the members and help files that exist, then the main program
    std::vector<std::string> Libraries;  // the product's .LIB and .DTP files, which stay
    bool UninstallEntry = false;         // the product's uninstall key names this uninstaller
    bool MainProgramPlaced = false;      // the main program beside it holds the bytes Setup placed
    bool UninstallerIsMember = false;    // the uninstaller itself was placed by the installation
};

// Reads the member table from the uninstaller's own trailer; raises File::InOutError or
// PackageError when the file carries no sound table.
FileTable ReadOwnTable(const std::string& uninstallerPath);

// Looks for the installed items of the installation whose destination is the
// uninstaller's folder. Only existing files matched by name to the table (in that
// folder, or in the help folder for .HLP members unless the uninstall entry names
// another installation), the main program, and shortcuts in the Programs folder or
// the destination that point at the main program count.
InstalledItems FindInstalledItems(const std::string& uninstallerPath, const FileTable& table);

// The product is installed where the uninstaller is: its uninstall entry names this
// very uninstaller, or the main program beside it is the one Setup placed. Anywhere
// else (a copy of the uninstaller in another folder) nothing may be removed.
bool InstalledHere(const InstalledItems& items);

// Deletes the product's uninstall key.
bool RemoveUninstallEntry();
