#include "volume_writer.h"

#include "package/file_names.h"
#include "package/product_names.h"
#include "runtime/file_layer.h"
#include "tools/common/interrupts.h"

#include <algorithm>

static constexpr std::size_t CopyBlock = std::size_t(1) << 20;

VolumeWriter::VolumeWriter(OutputFolder& folder) : folder_(folder), first_(folder.Add(VolumeName(FirstVolumeName, 1)))
{
}

void VolumeWriter::Write(const std::uint8_t* bytes, std::size_t count)
{
    first_.Write(bytes, count);
    size_ += static_cast<std::int64_t>(count);
}

std::vector<std::string> VolumeWriter::Cut(const std::vector<std::int64_t>& sizes)
{
    first_.Close();
    std::vector<std::string> paths{first_.TemporaryPath()};
    if (sizes.size() == 1)
        return paths;
    {
        FileHandle stream = OpenFile(first_.TemporaryPath(), FileDisposition::OpenExisting, FileAccess::ReadOnly,
                                     FileShare::Read);
        SeekFile(stream, sizes.front());
        std::vector<std::uint8_t> block(CopyBlock);
        for (std::size_t k = 1; k < sizes.size(); ++k) {
            PendingFile& volume = folder_.Add(VolumeName(FirstVolumeName, static_cast<int>(k + 1)));
            for (std::int64_t left = sizes[k]; left > 0;) {
                ThrowIfInterrupted();
                const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(left, CopyBlock));
                ReadExactly(stream, block.data(), count);
                volume.Write(block.data(), count);
                left -= count;
            }
            volume.Close();
            paths.push_back(volume.TemporaryPath());
        }
        CloseFile(stream);
    }
    FileHandle first = OpenFile(first_.TemporaryPath(), FileDisposition::OpenExisting, FileAccess::WriteOnly,
                                FileShare::None);
    SeekFile(first, sizes.front());
    TruncateFile(first);
    CloseFile(first);
    return paths;
}
