#include "read_back.h"

#include "package/block_expansion.h"
#include "runtime/file_layer.h"
#include "tools/common/interrupts.h"
#include "tools/common/progress.h"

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
    auto volumes = std::make_shared<Volumes>();
    volumes->Paths = paths;
    volumes->Unread = streamSize;
    return [volumes](std::uint8_t* block, std::size_t room) -> std::size_t {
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
        table.clear();
    }
    if (EncodeTrailer(table, expandedSize) != sealed.Trailer)
        throw ToolError(ExitCheckFailed, "the written setup executable " + setupPath +
                                             " does not read back its member table where Setup looks for it");
}

void CheckWrittenMedium(const std::string& setupPath, const std::vector<std::string>& volumePaths,
                        std::int64_t streamSize, const Inputs& inputs, const PackageLayout& layout,
                        const ByteVector& setupMeant, const SealedTrailer& sealed, const Console& console)
{
    const ByteVector setup = ReadWhole("the written setup executable", setupPath);
    if (setup != setupMeant)
        throw ToolError(ExitCheckFailed, "the written setup executable " + setupPath + " differs from what was meant");
    CheckTrailerAsSetupReadsIt(setupPath, sealed);
    const std::unique_ptr<ExpandedReader> inputsAgain = ReadingExpanded(inputs, layout);
    ByteVector expected;
    std::int64_t compared = 0;
    bool same = true;
    ProgressBar bar(console.Err, console.Progress, "qkpack: checking");
    const BlockExpansion expansion = ExpandInBlocks(layout.ExpandedSize, ReadingVolumes(volumePaths, streamSize),
                                                    [&](const std::uint8_t* bytes, std::size_t count, std::int64_t) {
                                                        ThrowIfInterrupted();
                                                        expected.resize(count);
                                                        inputsAgain->Read(expected.data(), count);
                                                        same = std::memcmp(bytes, expected.data(), count) == 0;
                                                        compared += static_cast<std::int64_t>(count);
                                                        bar.Show(compared, layout.ExpandedSize);
                                                        return same;
                                                    });
    // Bytes past the expanded size, from a last match that runs past it, are a fault too.
    if (!same || expansion.RanOut || expansion.Overrun > 0 || compared != layout.ExpandedSize)
        throw ToolError(ExitCheckFailed, "the written volumes do not expand to the main program and the members");
}
