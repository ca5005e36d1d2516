#pragma once
// Writing the files of a medium into a folder: the main program and the members
// (help files into a "help" subfolder unless flat), never outside the folder, never
// over an existing file unless forced, and never half-written: every file is written
// under a temporary name and renamed into place only once the whole decode is good.

#include "expansion.h"
#include "medium.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern const char* const HelpFolderName;  // "help"

struct ExtractOptions {
    std::string Folder;
    bool Flat = false;
    bool Force = false;
    bool SkipExisting = false;          // existing files stay as they are
    std::vector<std::string> Patterns;  // file names to extract ("*", "?"); empty: all
    std::vector<std::string> Excluded;  // file names not to extract
};

// One file to write: the bytes [begin, end) of the expanded stream.
struct ExtractTarget {
    std::string Name;
    std::string Path;
    std::int64_t Begin = 0;
    std::int64_t End = 0;
    bool Kept = false;      // a file that exists already, left alone: a .LIB or .DTP file,
    bool Existing = false;  // or any file under SkipExisting
};

// The files the options select, with their paths. The medium's trailer must be free of
// faults (every name plain, every member inside the expanded size).
std::vector<ExtractTarget> PlanExtraction(const Medium& medium, const ExtractOptions& options);

struct ExtractResult {
    std::vector<std::string> Conflicts;  // existing files that stopped the extraction
    ::Findings Findings;                 // faults of the stream; nothing written then
    std::vector<const ExtractTarget*> Written;
};

// Told the expanded bytes done of the total the extraction needs.
using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;

// Writes the planned files. File failures raise File::InOutError, after the temporary files
// are removed.
ExtractResult Extract(const Medium& medium, const std::vector<ExtractTarget>& plan, const ExtractOptions& options,
                      const ProgressHandler& progress);
