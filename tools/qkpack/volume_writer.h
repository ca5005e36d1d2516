#pragma once
// The compressed stream written into the volumes as the encoder gives it, without
// holding it in memory. The cut depends on the stream's whole size, so it all goes
// into the first volume's file; once the cut is chosen, the bytes past the first
// volume are copied out to the others a block at a time and the first is cut back.

#include "output_folder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VolumeWriter {
public:
    // Starts the first volume in the folder (under a temporary name, as every file of
    // the medium). Raises File::InOutError.
    explicit VolumeWriter(OutputFolder& folder);

    // The next bytes of the stream.
    void Write(const std::uint8_t* bytes, std::size_t count);
    std::int64_t StreamSize() const { return size_; }

    // Cuts the stream into volumes of these sizes (they add up to the stream's) and
    // returns the temporary paths of the volumes, in order.
    std::vector<std::string> Cut(const std::vector<std::int64_t>& sizes);

private:
    OutputFolder& folder_;
    PendingFile& first_;
    std::int64_t size_ = 0;
};
