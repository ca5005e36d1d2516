#pragma once
// An installation medium as qkunpack sees it: the setup executable with the trailer
// at its end, and the volumes Quillmar.001... beside it (or in a folder of their
// own). Opening a medium reads and checks the trailer and finds the volumes; it
// decodes nothing.

#include "package/integrity_record.h"
#include "package/package_format.h"
#include "package/product_names.h"

#include <cstdint>
#include <string>
#include <vector>

// What a check found: faults make the medium unsound (the setup program refuses it
// too); notes are facts worth knowing.
struct Findings {
    std::vector<std::string> faults;
    std::vector<std::string> notes;
};

struct Volume {
    std::string name;  // "Quillmar.001"
    std::string path;  // where it was found, or where it was looked for
    bool present = false;
    bool regular = true;  // false: present, but a device or a FIFO (never read)
    std::int64_t size = 0;
};

struct Medium {
    std::string path;
    std::int64_t executableSize = 0;
    bool hasTrailer = false;  // false: the file's last bytes cannot be a trailer
    std::int32_t expandedSize = 0;
    FileTable table;
    IntegrityRecord integrity;    // the CRC-32s in the trailer's spare name bytes, if any
    std::vector<Volume> volumes;  // the volumes the medium is taken to need, in order
    Findings findings;

    std::int64_t CompressedSize() const;  // the bytes of the present volumes
    bool AllVolumesPresent() const;       // and every one a regular file
    std::int64_t MainProgramSize() const { return table.empty() ? 0 : table.front().Offset; }
};

struct VolumeOptions {
    std::string folder;  // where the volumes are; empty: the folder of the executable
    int count = 0;       // how many the medium has; 0: those present in sequence
};

// Reads the trailer and finds the volumes. A damaged medium comes back with faults
// (those of FindPackageFaults, the one check of every program; a setup file or a
// volume that is not a regular file); a file that cannot be read at all raises
// File::InOutError.
Medium OpenMedium(const std::string& path, const VolumeOptions& options);
