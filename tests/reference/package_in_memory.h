#pragma once
// A package built in memory from contents in memory, through the package writer's own
// layout, expanded reader and encoder: the yardstick of the package writer's tests and
// of the codec benchmark. Each call builds its own package; calls may run at once.

#include "package/package_writer.h"

#include <string>
#include <vector>

struct PackageMember {
    std::string Name;
    ByteVector Content;
};

struct PackageContents {
    ByteVector MainProgram;
    std::vector<PackageMember> Members;  // in table order
    std::string UninstallerName;         // the member that gets the trailer; empty for none
};

PackageOutline OutlineOf(const PackageContents& contents);

struct Package {
    FileTable Table;  // with the integrity record in its spare name bytes
    std::int32_t ExpandedSize = 0;
    IntegrityRoom Integrity = IntegrityRoom::None;  // what of the record the names left room for
    ByteVector Trailer;                             // records, count byte and ExpandedSize: the setup executable's
    ByteVector Expanded;                            // what the decoder must give back
    ByteVector Stream;                              // the compressed stream of all volumes
};

// Lays out, encodes and compresses the contents, and writes the integrity record of
// the expanded data into the setup executable's trailer. The uninstaller's copy of the
// trailer, part of the expanded data, carries the uninstall record instead (a checksum
// cannot cover itself). Raises PackageError with the first fault of the contents.
Package BuildPackage(const PackageContents& contents, const CompressOptions& options = CompressOptions(),
                     const CompressProgress& progress = CompressProgress());
