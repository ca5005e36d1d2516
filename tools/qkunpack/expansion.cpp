#include "expansion.h"

#include "package/lzhuf/lzhuf.h"
#include "runtime/proceed.h"
#include "tools/common/interrupts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 18;

// The decoder's blocks: the volumes one after the other, read a block at a time, and
// the expanded bytes gathered and handed to the handler a block at a time.
class MediumBlocks final : public LzhBlocks {
public:
    MediumBlocks(const Medium& medium, const ExpandedBlockHandler& handler)
        : volumes_(medium.volumes), handler_(handler), expandedSize_(medium.expandedSize), input_(BlockSize),
          output_(BlockSize)
    {
        InNext = InEnd = input_.data();
        OutNext = output_.data();
        OutEnd = output_.data() + output_.size();
    }

    // Fills the input block from the current volume, moving on to the next at each end.
    bool Refill() override
    {
        ThrowIfInterrupted();
        delivered_ += InEnd - input_.data();
        InNext = InEnd = input_.data();
        while (InEnd == input_.data()) {
            if (!file_.IsOpen()) {
                if (nextVolume_ == volumes_.size())
                    return RunOut();
                file_ = File::Open(volumes_[nextVolume_++].path, File::Disposition::OpenExisting,
                                   File::Access::ReadOnly, File::Share::Read);
            }
            InEnd = input_.data() + File::Read(file_, input_.data(), BlockSize);
            if (InEnd == input_.data())
                File::Close(file_);
        }
        return true;
    }

    // Hands the gathered bytes that lie within the expanded size to the handler: the
    // one place where the expanded stream passes by, in order.
    void Flush() override
    {
        ThrowIfInterrupted();
        const std::int64_t fill = OutNext - output_.data();
        const std::int64_t inside = std::min(std::max<std::int64_t>(0, expandedSize_ - position_), fill);
        overrun_ += fill - inside;
        if (inside > 0 && !stopped_ && !handler_(output_.data(), static_cast<std::size_t>(inside), position_)) {
            stopped_ = true;
            Proceed = 0;
        }
        position_ += fill;
        OutNext = output_.data();
    }

    // Bytes handed over so far, the gathered ones included.
    std::int64_t Produced() const { return position_ + (OutNext - output_.data()); }

    void Report(StreamReport& report) const
    {
        report.requested = delivered_ + (InNext - input_.data()) + unanswered_;
        report.ranOut = unanswered_ > RequestsAtEndOfSoundStream;
        report.overrun = overrun_;
        report.stopped = stopped_;
        report.ranOutAt = ranOutAt_;
    }

private:
    // A request at the end of the stream. Past the decoder's look-ahead the stream
    // has run out, and there is no point in decoding zeros.
    bool RunOut()
    {
        if (++unanswered_ == RequestsAtEndOfSoundStream + 1) {
            ranOutAt_ = Produced();
            Proceed = 0;
        }
        return false;
    }

    const std::vector<Volume>& volumes_;
    const ExpandedBlockHandler& handler_;
    const std::int64_t expandedSize_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
    std::size_t nextVolume_ = 0;
    File::Handle file_;
    std::int64_t delivered_ = 0;   // bytes of the blocks before the current one
    std::int64_t unanswered_ = 0;  // requests that found the stream at its end
    std::int64_t ranOutAt_ = 0;    // expanded bytes produced at the second of them
    std::int64_t position_ = 0;    // expanded position of the output block's first byte
    std::int64_t overrun_ = 0;
    bool stopped_ = false;
};

// Proceed is 1 for the decode and after it, whichever way it ends.
struct ProceedDuringDecode {
    ProceedDuringDecode() { Proceed = 1; }
    ~ProceedDuringDecode() { Proceed = 1; }
    ProceedDuringDecode(const ProceedDuringDecode&) = delete;
    ProceedDuringDecode& operator=(const ProceedDuringDecode&) = delete;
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
    return ranOut || stopped ? 0 : std::max<std::int64_t>(0, compressedSize - BytesUsed());
}

StreamReport ExpandMedium(const Medium& medium, const ExpandedBlockHandler& handler)
{
    ExpandedChecksums checksums(medium.table, medium.expandedSize);
    const ExpandedBlockHandler checked = [&](const std::uint8_t* bytes, std::size_t size, std::int64_t position) {
        checksums.Add(bytes, size);
        return handler(bytes, size, position);
    };
    MediumBlocks blocks(medium, checked);
    ProceedDuringDecode proceeding;
    LzhExpandBlocks(medium.expandedSize, blocks);
    const std::int64_t producedWhenStopped = blocks.Produced();
    blocks.Flush();
    StreamReport report;
    report.compressedSize = medium.CompressedSize();
    blocks.Report(report);
    report.expandedBytes = std::min<std::int64_t>(producedWhenStopped, std::max(0, medium.expandedSize));
    report.ranOutAt = report.ranOut ? std::min(report.ranOutAt, report.expandedBytes) : 0;
    report.streamCrc = checksums.StreamCrc();
    report.partCrcs = checksums.PartCrcs();
    return report;
}

void CheckStream(const Medium& medium, const StreamReport& report, Findings& findings)
{
    if (report.ranOut)
        findings.faults.push_back(StreamRunsOutFault(report.ranOutAt, medium.expandedSize) + " (" +
                                  std::to_string(report.compressedSize) + " compressed bytes)");
    else if (report.overrun > 0)
        findings.faults.push_back(StreamOverrunFault(medium.expandedSize) + " by " + std::to_string(report.overrun) +
                                  " bytes");
    const IntegrityRecord& record = medium.integrity;
    const bool whole = !report.ranOut && report.overrun == 0 && !report.stopped;
    if (whole && record.Present && report.streamCrc != record.StreamCrc) {
        findings.faults.push_back("the expanded data does not match its checksum (CRC-32 " + Hex(report.streamCrc) +
                                  ", the integrity record says " + Hex(record.StreamCrc) + ")");
        for (const std::string& part : DamagedParts(medium.table, record, report.partCrcs))
            findings.faults.push_back(part);
    }
    if (report.TrailingBytes() > 0)
        findings.notes.push_back("the last " + std::to_string(report.TrailingBytes()) + " of the " +
                                 std::to_string(report.compressedSize) +
                                 " compressed bytes are never used by the decoder");
}
