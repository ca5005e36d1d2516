#pragma once
// The uninstaller's copy of the member table: the CRC-32s of the installed files it
// carries, read before the files are compressed (the copy is compressed with the
// members), checked against the bytes compressed, and the uninstaller signed with
// the copy in.

#include "inputs.h"

#include "package/integrity_record.h"
#include "package/package_writer.h"

#include <cstdint>
#include <string>
#include <vector>

// What the copy carries, and the files whose CRC has no room in it.
struct InstalledChecksums {
    std::vector<std::uint32_t> Parts;  // the main program's, then each member's
    std::vector<std::string> WithoutRoom;
};

// The CRC-32s of the main program and of each member as Setup places them; none
// without an uninstaller.
InstalledChecksums ReadInstalledChecksums(const Inputs& inputs);

// Writes them into the layout's copy of the table for the uninstaller, and notes the
// files without room.
void RecordInstalledFiles(const PackageOutline& outline, InstalledChecksums& installed, PackageLayout& layout);

// A file whose bytes, as compressed, are not those whose CRC the copy holds changed
// between the two reads: ToolError (ExitFileError). The uninstaller's own part holds
// the copy too, and is passed over.
void CheckUnchangedSinceRecorded(const Inputs& inputs, const InstalledChecksums& installed,
                                 const ExpandedChecksums& compressed);

// Signs the uninstaller with its copy of the table in. The copy names the
// uninstaller's own Size, which the signature changes, so the table is laid out
// again with the signed size and the uninstaller signed again, until the size the
// copy names is the signed file's. Zero bytes between the program and the copy make
// the file a multiple of 8 bytes long, so that the signature adds no padding. Leaves
// the signed file in inputs.SignedUninstaller and its size in inputs.Outline; raises
// SignError when the command fails or the size never settles.
void SignUninstaller(Inputs& inputs, const std::string& command, InstalledChecksums& installed);
