#pragma once
// What an installation of Quillmark left on this machine, found from the member
// table that the package writer appended to the uninstaller.

#include "package/package_format.h"
#include "package/product_names.h"

#include <string>
#include <vector>

struct InstalledItems {
    std::vector<std::string> Shortcuts;  // .LNK files whose target is the main program
    std::vector<std::string> Files;      // the main program, members and help files that exist
    std::vector<std::string> KeptFiles;  // the user's .LIB and .DTP files, left in place
    bool UninstallEntry = false;         // the product's uninstall key names this uninstaller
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

bool NothingToRemove(const InstalledItems& items);

// Deletes the product's uninstall key.
bool RemoveUninstallEntry();
