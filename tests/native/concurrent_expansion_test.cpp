// ConcurrentExpansion decodes a stream while it is given, on threads of its own: every
// expanded block in order whatever the pieces, a queue that holds the giver back but
// never blocks it once the decode is over, and the handler's stop and exceptions.
#include "package/concurrent_expansion.h"
#include "package/crc32.h"
#include "package/lzh_coder.h"
#include "random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using ByteVector = std::vector<std::uint8_t>;

// Random bytes, coded as literals alone: a stream a little longer than they are, and
// than the queue.
const ByteVector& Input()
{
    static const ByteVector input = RandomBytes(QueuedStreamBytes + QueuedStreamBytes / 4, 7);
    return input;
}

const ByteVector& Stream()
{
    static const ByteVector stream = [] {
        ByteVector bytes;
        const StreamSink sink = [&](const std::uint8_t* piece, std::size_t count) {
            bytes.insert(bytes.end(), piece, piece + count);
        };
        LzhEncoding::Encoder encoder(sink);
        for (std::uint8_t literal : Input())
            encoder.Code(LzhEncoding::LiteralStep, literal);
        encoder.Finish();
        return bytes;
    }();
    return stream;
}

const std::int32_t ExpandedSize = static_cast<std::int32_t>(Input().size());

// Gives the stream in pieces of the given size.
void Give(ConcurrentExpansion& expansion, std::size_t piece)
{
    for (std::size_t at = 0; at < Stream().size(); at += piece)
        expansion.Add(Stream().data() + at, std::min(piece, Stream().size() - at));
}

TEST(ConcurrentExpansion, HandsEveryBlockInOrderWhateverThePieces)
{
    for (std::size_t piece : {std::size_t{777}, 2 * QueuedStreamBytes}) {
        SCOPED_TRACE(piece);
        ByteVector expanded;
        std::int64_t next = 0;
        const ExpandedBlockHandler handle = [&](const std::uint8_t* bytes, std::size_t size, std::int64_t position) {
            EXPECT_EQ(position, next);
            next += static_cast<std::int64_t>(size);
            expanded.insert(expanded.end(), bytes, bytes + size);
            return true;
        };
        ConcurrentExpansion expansion(ExpandedSize, handle);
        Give(expansion, piece);
        const BlockExpansion report = expansion.Finish();
        EXPECT_GT(report.Requested, static_cast<std::int64_t>(QueuedStreamBytes));  // the queue was full at times
        EXPECT_FALSE(report.RanOut);
        EXPECT_FALSE(report.Stopped);
        EXPECT_EQ(report.ExpandedBytes, ExpandedSize);
        EXPECT_TRUE(expanded == Input());
        EXPECT_EQ(expansion.StreamCrc(), Crc32Update(0, Stream().data(), Stream().size()));
    }
}

// A handler that has seen enough, or fails, ends the decode; the stream given after
// it is not held back by a queue that nobody empties.
TEST(ConcurrentExpansion, AHandlersStopOrFailureEndsTheDecode)
{
    const ExpandedBlockHandler stop = [](const std::uint8_t*, std::size_t, std::int64_t) { return false; };
    ConcurrentExpansion stopped(ExpandedSize, stop);
    for (int round = 0; round < 4; ++round)
        Give(stopped, 1 << 16);
    EXPECT_TRUE(stopped.Finish().Stopped);

    const ExpandedBlockHandler fail = [](const std::uint8_t*, std::size_t, std::int64_t) -> bool {
        throw std::runtime_error("cannot read the file");
    };
    ConcurrentExpansion failing(ExpandedSize, fail);
    EXPECT_THROW(
        {
            for (int round = 0; round < 4; ++round)
                Give(failing, 1 << 16);
            failing.Finish();
        },
        std::runtime_error);
}

// A stream given up half-way (the encoder failed) ends the decode where it is.
TEST(ConcurrentExpansion, AStreamGivenUpEndsTheDecode)
{
    const ExpandedBlockHandler handle = [](const std::uint8_t*, std::size_t, std::int64_t) { return true; };
    for (std::size_t given : {std::size_t{0}, std::size_t{1000}, QueuedStreamBytes / 2}) {
        ConcurrentExpansion expansion(ExpandedSize, handle);
        expansion.Add(Stream().data(), given);
    }
}

}  // namespace
