#pragma once
// The command line of qkpack.

#include "package/lzh_encoder.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct PackOptions {
    std::string SetupFile;
    std::string MainFile;
    std::vector<std::string> MemberFiles;  // in table order, named by their file names
    std::string MembersFolder;             // the members listed in OrderFile, or all its files
    std::string OrderFile;
    std::vector<std::string> Excludes;  // patterns of the folder's files to leave out
    bool NoDefaultExcludes = false;     // pack the editor and system litter too
    std::string UninstallerName;        // empty: the product's UnInstal.Exe
    bool NoUninstaller = false;
    std::string OutputFolder;
    int Volumes = 0;                 // 0: not given
    std::int64_t MaxVolumeSize = 0;  // 0: not given
    int DiskCount = 0;               // 0: not given; else what the setup must read
    bool Force = false;
    bool Quiet = false;
    std::string SignCommand;              // empty: nothing is signed
    ParseMode Mode = ParseMode::Optimal;  // how hard the encoder works
};

// Parses the command line (without the program name) into options. Returns -1 when
// qkpack is to pack; otherwise the exit code, once the help, the version, the usage
// or the error has been printed.
int ParsePackOptions(const std::vector<std::string>& arguments, PackOptions& options, std::ostream& out,
                     std::ostream& err);
