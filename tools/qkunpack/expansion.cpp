/*
 * Streams the volumes of a medium through the block decoder as if they were one file, takes
 * checksums of the expanded bytes on their way to the caller's handler, and judges the result.
 * ExpandMedium pulls input through VolumeReader and sends output through a wrapper round the
 * handler, then fills in the report. CheckStream works from that finished report alone, so it
 * comes after the decode has ended.
 */
#include "expansion.h"

#include "package/block_expansion.h"
#include "package/windows_1252.h"
#include "tools/common/interrupts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The volumes one after the other, read as the decoder asks.
class VolumeReader {
public:
    explicit VolumeReader(const std::vector<Volume>& volumes) : volumes_(volumes) {}

    // A result of 0 means that no volume is left. The end of one volume closes it and moves on to
    // the next, so an empty volume is passed over and a block never mixes bytes of two volumes; a
    // short read is handed on as it is.
    std::size_t Read(std::uint8_t* block, std::size_t room)
    {
        ThrowIfInterrupted();
        for (;;) {
            if (!file_.IsOpen()) {
                if (nextVolume_ == volumes_.size())
                    return 0;
                file_ = File::Open(volumes_[nextVolume_++].Path, File::Disposition::OpenExisting,
                                   File::Access::ReadOnly, File::Share::Read);
            }
            const std::uint32_t read = File::Read(file_, block, static_cast<std::uint32_t>(room));
            if (read > 0)
                return read;
            File::Close(file_);
        }
    }

private:
    const std::vector<Volume>& volumes_;
    std::size_t nextVolume_ = 0;
    File::Handle file_;
};

}  // namespace

std::string Hex(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::int64_t StreamReport::TrailingBytes() const
{
    // With 1000 compressed bytes and Requested at 991, 990 bytes were used and 10 trail. Requested
    // can pass the size, which would give a negative count, hence the floor of 0.
    return RanOut || Stopped ? 0 : std::max<std::int64_t>(0, CompressedSize - BytesUsed());
}

StreamReport ExpandMedium(const Medium& medium, const ExpandedBlockHandler& handler)
{
    ExpandedChecksums checksums(medium.Table, medium.ExpandedSize);
    // The checksums take each block before the handler does, so they also cover the block on which
    // the handler stops. They are read only after ExpandInBlocks has returned, when no more blocks
    // arrive.
    const ExpandedBlockHandler checked = [&](const std::uint8_t* bytes, std::size_t size, std::int64_t position) {
        ThrowIfInterrupted();
        checksums.Add(bytes, size);
        return handler(bytes, size, position);
    };
    VolumeReader volumes(medium.Volumes);
    StreamReport report;
    // Assigns only the base part of the report; the fields StreamReport adds are filled in below.
    static_cast<BlockExpansion&>(report) = ExpandInBlocks(
        medium.ExpandedSize, [&volumes](std::uint8_t* block, std::size_t room) { return volumes.Read(block, room); },
        checked);
    report.CompressedSize = medium.CompressedSize();
    report.StreamCrc = checksums.StreamCrc();
    report.PartCrcs = checksums.PartCrcs();
    return report;
}

void CheckStream(const Medium& medium, const StreamReport& report, Findings& findings)
{
    if (report.RanOut)
        findings.Faults.push_back(StreamRunsOutFault(report.RanOutAt, medium.ExpandedSize) + " (" +
                                  std::to_string(report.CompressedSize) + " compressed bytes)");
    else if (report.Overrun > 0)
        findings.Faults.push_back(StreamOverrunFault(medium.ExpandedSize) + " by " + std::to_string(report.Overrun) +
                                  " bytes");
    const IntegrityRecord& record = medium.Integrity;
    // A checksum means something only for exactly the expected bytes. After a run-out, an overrun
    // or a stop it would differ anyway and add a second, misleading fault.
    const bool whole = !report.RanOut && report.Overrun == 0 && !report.Stopped;
    if (whole && record.Present && report.StreamCrc != record.StreamCrc) {
        findings.Faults.push_back("the expanded data does not match its checksum (CRC-32 " + Hex(report.StreamCrc) +
                                  ", the integrity record says " + Hex(record.StreamCrc) + ")");
        for (const std::string& part : DamagedParts(medium.Table, record, report.PartCrcs))
            findings.Faults.push_back(Windows1252ToUtf8(part));
    }
    if (report.TrailingBytes() > 0)
        findings.Notes.push_back("the last " + std::to_string(report.TrailingBytes()) + " of the " +
                                 std::to_string(report.CompressedSize) +
                                 " compressed bytes are never used by the decoder");
}
