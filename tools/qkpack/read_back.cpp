/*
 * Checks the medium twice: as a stream while it is written, then from the files on disk.
 * StreamCheck expands the pieces it is given and Compare sets each expanded block against the
 * inputs read a second time; Finish judges the outcome and gives the stream's CRC-32.
 * CheckWrittenMedium takes that CRC-32 and so needs no second expansion: volumes that give the
 * same value are taken to hold the stream already checked. A difference raises ToolError with
 * ExitCheckFailed.
 */
#include "read_back.h"

#include "package/block_expansion.h"
#include "package/crc32.h"
#include "runtime/file_layer.h"
#include "tools/common/interrupts.h"
#include "tools/common/tool_failure.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The streamSize bytes of the written volumes, one after the other, read as the
// decoder asks.
static CompressedBlockReader ReadingVolumes(const std::vector<std::string>& paths, std::int64_t streamSize)
{
    struct Volumes {
        std::vector<std::string> Paths;
        std::size_t Next = 0;
        File::Handle Current;
        std::int64_t Unread = 0;
    };
    // The reader returned outlives this call, so the closure owns its state; copies of the closure
    // share one position in the stream.
    auto volumes = std::make_shared<Volumes>();
    volumes->Paths = paths;
    volumes->Unread = streamSize;
    return [volumes](std::uint8_t* block, std::size_t room) -> std::size_t {
        // With volumes of 100 and 50 bytes and room for 80, the calls return 80, 20, 50 and then
        // 0: one call returns bytes of one file only, and 0 comes only once streamSize bytes are
        // read.
        const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(volumes->Unread, room));
        while (wanted > 0) {
            if (!volumes->Current.IsOpen()) {
                if (volumes->Next == volumes->Paths.size())
                    throw ToolError(ExitCheckFailed, "the written volumes hold less than the stream");
                volumes->Current = File::Open(volumes->Paths[volumes->Next++], File::Disposition::OpenExisting,
                                              File::Access::ReadOnly, File::Share::Read);
            }
            const std::uint32_t read = File::Read(volumes->Current, block, wanted);
            if (read > 0) {
                volumes->Unread -= read;
                return read;
            }
            // Nothing read means the end of this volume; the next round opens the one after it.
            File::Close(volumes->Current);
        }
        return 0;
    };
}

// The trailer of the written setup executable, found and read as Setup.exe does
// (before a signature's certificate table), must be the one written.
static void CheckTrailerAsSetupReadsIt(const std::string& setupPath, const SealedTrailer& sealed)
{
    File::Handle file =
        File::Open(setupPath, File::Disposition::OpenExisting, File::Access::ReadOnly, File::Share::Read);
    std::int32_t expandedSize = 0;
    FileTable table;
    try {
        ReadTrailer(file, expandedSize, table);
    } catch (const PackageError&) {
        // A trailer that cannot be read becomes an empty table, so it is judged by the same
        // comparison as one that differs.
        table.clear();
    }
    if (EncodeTrailer(table, expandedSize) != sealed.Trailer)
        throw ToolError(ExitCheckFailed, "the written setup executable " + setupPath +
                                             " does not read back its member table where Setup looks for it");
}

// The CRC-32 of the streamSize bytes of the volumes, one after the other.
static std::uint32_t CrcOfVolumes(const std::vector<std::string>& paths, std::int64_t streamSize)
{
    const CompressedBlockReader read = ReadingVolumes(paths, streamSize);
    ByteVector block(ExpandedBlockSize);
    std::uint32_t crc = 0;
    for (std::size_t count; (count = read(block.data(), block.size())) > 0;) {
        ThrowIfInterrupted();
        crc = Crc32Update(crc, block.data(), count);
    }
    return crc;
}

// compare_ keeps this, so the object must stay where it was built.
StreamCheck::StreamCheck(const Inputs& inputs, const PackageLayout& layout)
    : expandedSize_(layout.ExpandedSize), inputsAgain_(ReadingExpanded(inputs, layout)),
      compare_([this](const std::uint8_t* bytes, std::size_t count, std::int64_t) { return Compare(bytes, count); }),
      expansion_(layout.ExpandedSize, compare_)
{
}

// The position of the block is not used: inputsAgain_ reads on from where the last call ended, so
// the blocks must come in stream order.
bool StreamCheck::Compare(const std::uint8_t* bytes, std::size_t count)
{
    ThrowIfInterrupted();
    expected_.resize(count);
    inputsAgain_->Read(expected_.data(), count);
    same_ = std::memcmp(bytes, expected_.data(), count) == 0;
    compared_ += static_cast<std::int64_t>(count);
    return same_;
}

std::uint32_t StreamCheck::Finish()
{
    // This must come before same_ and compared_ are read, since the last blocks may still be under
    // way.
    const BlockExpansion expansion = expansion_.Finish();
    // Equal blocks are not enough: if 60 of 100 bytes were expanded and all matched, only
    // compared_ shows that the rest is missing.
    if (!same_ || expansion.RanOut || expansion.Overrun > 0 || compared_ != expandedSize_)
        throw ToolError(ExitCheckFailed, "the written volumes do not expand to the main program and the members");
    return expansion_.StreamCrc();
}

void CheckWrittenMedium(const std::string& setupPath, const std::vector<std::string>& volumePaths,
                        std::int64_t streamSize, std::uint32_t streamCrc, const ByteVector& setupMeant,
                        const SealedTrailer& sealed)
{
    const ByteVector setup = ReadWhole("the written setup executable", setupPath);
    if (setup != setupMeant)
        throw ToolError(ExitCheckFailed, "the written setup executable " + setupPath + " differs from what was meant");
    CheckTrailerAsSetupReadsIt(setupPath, sealed);
    if (CrcOfVolumes(volumePaths, streamSize) != streamCrc)
        throw ToolError(ExitCheckFailed, "the written volumes do not hold the stream that was checked");
}
