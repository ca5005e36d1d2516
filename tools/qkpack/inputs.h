#pragma once
// What qkpack packs, gathered from the command line and checked before anything is
// compressed or written: every input fault at once, each input opened and measured,
// the setup executable read whole; then the files read again, a block at a time, as
// the expanded data.

#include "member_list.h"
#include "pack_options.h"

#include "package/package_writer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct InputFile {
    std::string What;  // "the main program", "member \"...\"": for messages
    std::string Path;
    std::string Name;  // as given (UTF-8); the table holds its Windows-1252 form
    std::int64_t Size = 0;
};

struct Inputs {
    ByteVector Setup;  // without a signature it had
    bool SetupWasSigned = false;
    int DiskCount = 0;
    InputFile MainProgram;
    std::vector<InputFile> Members;
    PackageOutline Outline;
    std::size_t Uninstaller = std::string::npos;  // its index in Members
    ByteVector SignedUninstaller;                 // with its copy of the table; empty unless signed
};

// Raises ToolError for the faults, one a line, with the first one's exit code.
void FailOnFaults(const std::vector<InputFault>& faults);

// The faults about the table, which name members in Windows-1252, in UTF-8.
void AddTableFaults(const std::vector<std::string>& found, std::vector<InputFault>& faults);

// The output folder holds none of the inputs, nor is it the members folder: the
// medium written there would replace or remove them. Checked before anything is read;
// raises ToolError (ExitUsage).
void RefuseOutputFolderOfInputs(const PackOptions& options);

// Checks every input and raises ToolError with all that is wrong at once, before any
// of the main program and the members is read: each is opened and measured. The setup
// executable is read whole, for its DiskCount mark. The files of the members folder
// that are not packed are named on err, unless quiet.
Inputs CheckInputs(const PackOptions& options, std::ostream& err);

// The whole file; raises ToolError (ExitFileError) naming what it is.
ByteVector ReadWhole(const std::string& what, const std::string& path);

// The expanded data from the files, read in blocks as it is asked for; a file that
// has fewer bytes than when it was measured raises ToolError (ExitFileError).
std::unique_ptr<ExpandedReader> ReadingExpanded(const Inputs& inputs, const PackageLayout& layout,
                                                Summing summed = Summing::On);

// The file's bytes as measured from offset from on, read the same way.
InputSource ReadingFile(const InputFile& input, std::int64_t from = 0);
