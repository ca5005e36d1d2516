#pragma once
// Which files qkpack packs as members, from the command line: the files given, the
// names an order file lists, or the files of a folder. Every file of the folder that
// is not packed is named, with the reason.

#include "pack_options.h"

#include "tools/common/exit_codes.h"

#include <string>
#include <vector>

// An input fault found before anything is compressed, with the exit code it gives.
struct InputFault {
    ExitCode Code;
    std::string Text;
};

struct ListedMember {
    std::string Path;
    std::string Name;  // as given (UTF-8)
};

struct MemberListing {
    std::vector<ListedMember> Members;  // in table order
    std::vector<std::string> LeftOut;   // "NAME: why", for each file of the folder not packed
    std::vector<InputFault> Faults;
};

// The editor and operating-system litter that a folder's listing leaves out unless
// --no-default-excludes is given.
extern const std::vector<std::string> DefaultExcludes;

MemberListing ListMembers(const PackOptions& options);
