#pragma once
// The check after writing: the medium read back from its files as Setup reads it.

#include "inputs.h"

#include "package/integrity_record.h"
#include "package/package_writer.h"
#include "tools/common/tool_command_line.h"

#include <cstdint>
#include <string>
#include <vector>

// Reads back what was written, from the files themselves: the setup executable must
// be setupMeant, with the sealed trailer where Setup looks for it, and the volumes,
// decoded a block at a time, must give the main program and the members, read again
// from their files. Raises ToolError (ExitCheckFailed) for a difference; progress
// goes to console.Err when console.Progress.
void CheckWrittenMedium(const std::string& setupPath, const std::vector<std::string>& volumePaths,
                        std::int64_t streamSize, const Inputs& inputs, const PackageLayout& layout,
                        const ByteVector& setupMeant, const SealedTrailer& sealed, const Console& console);
