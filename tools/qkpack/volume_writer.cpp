/*
 * Writes the stream into the first volume's file and later spreads it over the volumes. Write must
 * not be called after Cut, which closes that file, copies out the bytes past the first size and
 * truncates the file last, as until then it holds the only copy of them.
 */
#include "volume_writer.h"

#include "package/file_names.h"
#include "package/product_names.h"
#include "runtime/file_layer.h"
#include "tools/common/interrupts.h"

#include <algorithm>

static constexpr std::size_t CopyBlock = std::size_t(1) << 20;

// first_ is a reference that Cut uses again after adding more files, so the folder must keep its
// files in place as it grows.
VolumeWriter::VolumeWriter(OutputFolder& folder) : folder_(folder), first_(folder.Add(VolumeName(FirstVolumeName, 1)))
{
}

void VolumeWriter::Write(const std::uint8_t* bytes, std::size_t count)
{
    first_.Write(bytes, count);
    size_ += static_cast<std::int64_t>(count);
}

// Needs at least one size. For 100, 100 and 40 it seeks to 100, copies 100 and then 40 bytes out,
// and truncates at 100.
std::vector<std::string> VolumeWriter::Cut(const std::vector<std::int64_t>& sizes)
{
    first_.Close();
    std::vector<std::string> paths{first_.TemporaryPath()};
    if (sizes.size() == 1)
        return paths;
    {
        File::Handle stream = File::Open(first_.TemporaryPath(), File::Disposition::OpenExisting,
                                         File::Access::ReadOnly, File::Share::Read);
        File::Seek(stream, sizes.front());
        std::vector<std::uint8_t> block(CopyBlock);
        for (std::size_t k = 1; k < sizes.size(); ++k) {
            PendingFile& volume = folder_.Add(VolumeName(FirstVolumeName, static_cast<int>(k + 1)));
            for (std::int64_t left = sizes[k]; left > 0;) {
                ThrowIfInterrupted();
                const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(left, CopyBlock));
                File::ReadExactly(stream, block.data(), count);
                volume.Write(block.data(), count);
                left -= count;
            }
            volume.Close();
            paths.push_back(volume.TemporaryPath());
        }
        File::Close(stream);
    }
    File::Handle first =
        File::Open(first_.TemporaryPath(), File::Disposition::OpenExisting, File::Access::WriteOnly, File::Share::None);
    File::Seek(first, sizes.front());
    File::Truncate(first);
    File::Close(first);
    return paths;
}
