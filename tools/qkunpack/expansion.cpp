#include "expansion.h"

#include "package/lzhuf/lzhuf.h"
#include "runtime/proceed.h"
#include "tools/common/interrupts.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t BlockSize = 1 << 18;

// The byte source: the volumes one after the other, read a block at a time.
struct SourceState {
    const std::vector<Volume>* volumes = nullptr;
    std::size_t nextVolume = 0;
    FileHandle file;
    std::vector<std::uint8_t> block;
    std::size_t next = 0;        // index of the next unread byte in block
    std::size_t count = 0;       // valid bytes in block
    std::int64_t delivered = 0;  // bytes delivered before the current block
    std::int64_t unanswered = 0; // requests that found the stream at its end
    std::int64_t ranOutAt = 0;   // expanded bytes produced at the second of them
} Source;

// The byte sink: gathers expanded bytes and hands them on a block at a time.
struct SinkState {
    const ExpandedBlockHandler* handler = nullptr;
    std::int64_t expandedSize = 0;
    std::vector<std::uint8_t> block;
    std::size_t fill = 0;
    std::int64_t position = 0;   // expanded position of block[0]
    std::int64_t overrun = 0;
    bool stopped = false;
} Sink;

// Fills the block from the current volume, moving on to the next at each end.
bool RefillSource()
{
    ThrowIfInterrupted();
    Source.delivered += static_cast<std::int64_t>(Source.count);
    Source.next = Source.count = 0;
    while (Source.count == 0) {
        if (!Source.file.IsOpen()) {
            if (Source.nextVolume == Source.volumes->size())
                return false;
            Source.file = OpenFile((*Source.volumes)[Source.nextVolume++].path,
                                   FileDisposition::OpenExisting, FileAccess::ReadOnly, FileShare::Read);
        }
        Source.count = ReadFile(Source.file, Source.block.data(), BlockSize);
        if (Source.count == 0)
            CloseFile(Source.file);
    }
    return true;
}

void ReadCompressed(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered)
{
    delivered = 0;
    while (delivered < count) {
        if (Source.next == Source.count && !RefillSource()) {
            // Past the decoder's look-ahead the stream has run out, and there is no
            // point in decoding zeros.
            if (++Source.unanswered == RequestsAtEndOfSoundStream + 1) {
                Source.ranOutAt = Sink.position + static_cast<std::int64_t>(Sink.fill);
                Proceed = 0;
            }
            return;
        }
        const std::size_t n = std::min<std::size_t>(count - delivered, Source.count - Source.next);
        std::copy_n(Source.block.data() + Source.next, n, buffer + delivered);
        Source.next += n;
        delivered = static_cast<std::uint16_t>(delivered + n);
    }
}

// Hands the gathered bytes that lie within the expanded size to the handler.
void FlushSink()
{
    ThrowIfInterrupted();
    const std::int64_t room = std::max<std::int64_t>(0, Sink.expandedSize - Sink.position);
    const std::size_t inside = static_cast<std::size_t>(std::min<std::int64_t>(room, Sink.fill));
    Sink.overrun += static_cast<std::int64_t>(Sink.fill - inside);
    if (inside > 0 && !Sink.stopped && !(*Sink.handler)(Sink.block.data(), inside, Sink.position)) {
        Sink.stopped = true;
        Proceed = 0;
    }
    Sink.position += static_cast<std::int64_t>(Sink.fill);
    Sink.fill = 0;
}

void WriteExpanded(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken)
{
    for (std::uint16_t i = 0; i < count; ++i) {
        if (Sink.fill == BlockSize)
            FlushSink();
        Sink.block[Sink.fill++] = buffer[i];
    }
    taken = count;
}

// Leaves the source and sink empty and the volume closed on every path out.
struct DecodeSession {
    DecodeSession(const Medium& medium, const ExpandedBlockHandler& handler)
    {
        Source = SourceState();
        Source.volumes = &medium.volumes;
        Source.block.resize(BlockSize);
        Sink = SinkState();
        Sink.handler = &handler;
        Sink.expandedSize = medium.expandedSize;
        Sink.block.resize(BlockSize);
        Proceed = 1;
    }
    ~DecodeSession()
    {
        Source = SourceState();
        Sink = SinkState();
        Proceed = 1;
    }
};

}  // namespace

std::int64_t StreamReport::TrailingBytes() const
{
    return ranOut || stopped ? 0 : std::max<std::int64_t>(0, compressedSize - BytesUsed());
}

StreamReport ExpandMedium(const Medium& medium, const ExpandedBlockHandler& handler)
{
    DecodeSession session(medium, handler);
    StreamReport report;
    report.compressedSize = medium.CompressedSize();
    LzhExpand(medium.expandedSize, ReadCompressed, WriteExpanded);
    const bool ranOut = Source.unanswered > RequestsAtEndOfSoundStream;
    const std::int64_t producedWhenStopped = Sink.position + static_cast<std::int64_t>(Sink.fill);
    FlushSink();
    report.requested = Source.delivered + static_cast<std::int64_t>(Source.next) + Source.unanswered;
    report.expandedBytes = std::min<std::int64_t>(producedWhenStopped, std::max(0, medium.expandedSize));
    report.overrun = Sink.overrun;
    report.ranOut = ranOut;
    report.ranOutAt = ranOut ? std::min(Source.ranOutAt, report.expandedBytes) : 0;
    report.stopped = Sink.stopped;
    return report;
}

void CheckStream(const Medium& medium, const StreamReport& report, Findings& findings)
{
    if (report.ranOut)
        findings.faults.push_back(StreamRunsOutFault(report.ranOutAt, medium.expandedSize) + " (" +
                                  std::to_string(report.compressedSize) + " compressed bytes)");
    else if (report.overrun > 0)
        findings.faults.push_back(StreamOverrunFault(medium.expandedSize) + " by " +
                                  std::to_string(report.overrun) + " bytes");
    if (report.TrailingBytes() > 0)
        findings.notes.push_back("the last " + std::to_string(report.TrailingBytes()) + " of the " +
                                 std::to_string(report.compressedSize) +
                                 " compressed bytes are never used by the decoder");
}
