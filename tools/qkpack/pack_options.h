#pragma once
// The command line of qkpack.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A command line that cannot be followed (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PackOptions {
    std::string SetupFile;
    std::string MainFile;
    std::vector<std::string> MemberFiles;  // in table order, named by their file names
    std::string MembersFolder;             // with OrderFile: the members listed there
    std::string OrderFile;
    std::string UninstallerName;
    std::string OutputFolder;
    int Volumes = 0;                       // 0: not given
    std::int64_t MaxVolumeSize = 0;        // 0: not given
    int DiskCount = 0;                     // 0: the value this qkpack was built with
    bool Quiet = false;
    bool Help = false;
};

// Raises UsageError naming what is wrong.
PackOptions ParsePackOptions(const std::vector<std::string>& arguments);

extern const char* const PackHelpText;
