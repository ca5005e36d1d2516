#pragma once
// The checks of what is written: the stream expanded while it is written, and the
// medium read back from its files as Setup reads it.

#include "inputs.h"

#include "package/concurrent_expansion.h"
#include "package/integrity_record.h"
#include "package/package_writer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The check of the stream while it is written: the encoder's pieces are decoded on
// threads of their own as they come, and each expanded block is compared with the main
// program and the members read again from their files, which sums them for the
// integrity record.
class StreamCheck {
public:
    StreamCheck(const Inputs& inputs, const PackageLayout& layout);

    // The next bytes of the stream, as the volumes get them.
    void Add(const std::uint8_t* bytes, std::size_t count) { expansion_.Add(bytes, count); }

    // Once the whole stream is given: it must expand to the inputs, and no further (a
    // last match that runs past the expanded size is a fault too); raises ToolError
    // (ExitCheckFailed) when it does not. Returns the stream's CRC-32.
    std::uint32_t Finish();

    // The CRC-32s of the main program and the members read again: once Finish has
    // returned, those of the bytes the stream expands to, which are the bytes compressed.
    const ExpandedChecksums& Checksums() const { return inputsAgain_->Checksums(); }

private:
    bool Compare(const std::uint8_t* bytes, std::size_t count);

    std::int64_t expandedSize_;
    std::unique_ptr<ExpandedReader> inputsAgain_;
    ByteVector expected_;
    std::int64_t compared_ = 0;
    bool same_ = true;
    ExpandedBlockHandler compare_;
    ConcurrentExpansion expansion_;  // last: its threads use the rest
};

// Reads back what was written, from the files themselves: the setup executable must
// be setupMeant, with the sealed trailer where Setup looks for it, and the volumes
// must hold the stream that the StreamCheck checked (its CRC-32, streamCrc). Raises
// ToolError (ExitCheckFailed) for a difference.
void CheckWrittenMedium(const std::string& setupPath, const std::vector<std::string>& volumePaths,
                        std::int64_t streamSize, std::uint32_t streamCrc, const ByteVector& setupMeant,
                        const SealedTrailer& sealed);
