#pragma once
// An installation medium as qkunpack sees it: the setup executable with the trailer
// at its end, and the volumes Quillmar.001... beside it (or in a folder of their
// own). Opening a medium reads and checks the trailer and finds the volumes; it
// decodes nothing.

#include "package/integrity_record.h"
#include "package/package_format.h"
#include "package/product_names.h"
#include "signature.h"

#include <cstdint>
#include <string>
#include <vector>

// What a check found: faults make the medium unsound (the setup program refuses it
// too); notes are facts worth knowing. Sentences in UTF-8, their names and paths
// written out printable (QuotedText; the core's sentences, which name members in
// Windows-1252, converted).
struct Findings {
    std::vector<std::string> Faults;
    std::vector<std::string> Notes;
};

struct Volume {
    std::string Name;  // "Quillmar.001"
    std::string Path;  // where it was found, or where it was looked for
    bool Present = false;
    bool Regular = true;  // false: present, but a device or a FIFO (never read)
    std::int64_t Size = 0;
};

struct Medium {
    std::string Path;
    std::int64_t ExecutableSize = 0;
    bool HasTrailer = false;  // false: the file's last bytes cannot be a trailer
    std::int32_t ExpandedSize = 0;
    FileTable Table;
    IntegrityRecord Integrity;    // the CRC-32s in the trailer's spare name bytes, if any
    SignatureReport Signature;    // the executable's Authenticode signature, if any
    std::vector<Volume> Volumes;  // the volumes the medium is taken to need, in order
    ::Findings Findings;

    std::int64_t CompressedSize() const;  // the bytes of the present volumes
    bool AllVolumesPresent() const;       // and every one a regular file
    std::int64_t MainProgramSize() const { return Table.empty() ? 0 : Table.front().Offset; }
};

struct VolumeOptions {
    std::string Folder;  // where the volumes are; empty: the folder of the executable
    int Count = 0;       // how many the medium has; 0: those present in sequence
};

// Reads the trailer and finds the volumes. A damaged medium comes back with faults
// (those of FindPackageFaults, the one check of every program; a setup file or a
// volume that is not a regular file); a file that cannot be read at all raises
// File::InOutError.
Medium OpenMedium(const std::string& path, const VolumeOptions& options);
