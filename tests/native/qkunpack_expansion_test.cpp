// ExpandMedium hands the expanded blocks to its handler on a thread of its own: every
// block in order and whole whatever the size, a stop that ends the decode, and a
// handler's exception that comes out of the call with nothing left behind.
#include "qkunpack_fixture.h"
#include "package/crc32.h"
#include "tools/qkunpack/expansion.h"
#include "tools/qkunpack/extraction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace QkunpackTest;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t Block = ExpandedBlockSize;

// A medium of several blocks, more than the handler thread holds at once, in two files.
Layout SeveralBlocks()
{
    return LayOut(Text(3 * Block, 1), {{"PART.DAT", Text(4 * Block + 3, 2)}}, ParseMode::Greedy);
}

Medium Open(const TempFolder& folder, const Layout& layout)
{
    return OpenMedium(WriteMedium(folder, layout), VolumeOptions());
}

// A handler slow on a block: meanwhile the decoder fills every block it may, so that a
// block it reuses too early, or one the handler is given after it is done, shows.
void DecoderRunsAhead()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

struct Received {
    std::int64_t Position;
    std::size_t Size;
};

TEST(QkunpackExpansion, EveryBlockInOrderAndWhole)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, Block - 1, Block, Block + 1, 7 * Block + 3}) {
        SCOPED_TRACE(size);
        const Layout layout = LayOut(Text(size, 3), {}, ParseMode::Greedy);
        TempFolder folder;
        const Medium medium = Open(folder, layout);
        std::vector<Received> received;
        Bytes expanded;
        const StreamReport report =
            ExpandMedium(medium, [&](const std::uint8_t* bytes, std::size_t size, std::int64_t position) {
                if (received.empty())
                    DecoderRunsAhead();
                received.push_back({position, size});
                expanded.insert(expanded.end(), bytes, bytes + size);
                return true;
            });
        EXPECT_EQ(expanded, layout.Expanded);
        ASSERT_EQ(received.size(), (size + Block - 1) / Block);
        for (std::size_t k = 0; k < received.size(); ++k) {
            EXPECT_EQ(received[k].Position, static_cast<std::int64_t>(k * Block)) << k;
            EXPECT_EQ(received[k].Size, std::min(Block, size - k * Block)) << k;
        }
        EXPECT_EQ(report.ExpandedBytes, static_cast<std::int64_t>(size));
        EXPECT_FALSE(report.Stopped);
        EXPECT_FALSE(report.RanOut);
        EXPECT_EQ(report.BytesUsed(), static_cast<std::int64_t>(layout.Stream.size()));
        EXPECT_EQ(report.StreamCrc, Crc32Update(0, layout.Expanded.data(), layout.Expanded.size()));
    }
}

// The handler is given no block after the one it said no to, and the decode ends soon
// after; the checksums cover what it was given. A no to the last block is a stop too.
TEST(QkunpackExpansion, AStopEndsTheDecode)
{
    const Layout layout = SeveralBlocks();
    TempFolder folder;
    const Medium medium = Open(folder, layout);
    const std::size_t blocks = (layout.Expanded.size() + Block - 1) / Block;
    for (std::size_t last : {std::size_t{1}, blocks - 1}) {
        SCOPED_TRACE(last);
        std::size_t calls = 0;
        const StreamReport report = ExpandMedium(medium, [&](const std::uint8_t*, std::size_t, std::int64_t) {
            if (calls == last)
                DecoderRunsAhead();
            return calls++ < last;
        });
        EXPECT_EQ(calls, last + 1);
        EXPECT_TRUE(report.Stopped);
        const std::size_t given = std::min(layout.Expanded.size(), (last + 1) * Block);
        EXPECT_EQ(report.StreamCrc, Crc32Update(0, layout.Expanded.data(), given));
        EXPECT_GE(report.ExpandedBytes, static_cast<std::int64_t>(given));
        if (last + 1 < blocks)
            EXPECT_LT(report.ExpandedBytes, medium.ExpandedSize);
        Findings findings;
        CheckStream(medium, report, findings);
        EXPECT_TRUE(findings.Faults.empty());
        EXPECT_TRUE(findings.Notes.empty());
    }
}

struct DiskFull : std::runtime_error {
    DiskFull() : std::runtime_error("disk full") {}
};

// A failure in the handler, as a full disk would raise it while the files are written,
// passes out of the extraction as it was raised; the handler hears of no block after
// it, and neither the files nor the folders made for them are left.
TEST(QkunpackExpansion, AHandlersExceptionComesOutWithNothingLeft)
{
    const Layout layout = SeveralBlocks();
    TempFolder folder;
    const Medium medium = Open(folder, layout);
    ExtractOptions options;
    options.Folder = folder.File("out/inner");
    const std::vector<ExtractTarget> plan = PlanExtraction(medium, options);
    for (std::int64_t failAt : {std::int64_t{0}, 2 * std::int64_t{Block}, std::int64_t{medium.ExpandedSize} - 1}) {
        SCOPED_TRACE(failAt);
        std::int64_t lastDone = 0;
        std::size_t callsAfter = 0;
        EXPECT_THROW(Extract(medium, plan, options,
                             [&](std::int64_t done, std::int64_t) {
                                 callsAfter += lastDone > failAt;
                                 lastDone = done;
                                 if (done > failAt) {
                                     DecoderRunsAhead();
                                     throw DiskFull();
                                 }
                             }),
                     DiskFull);
        EXPECT_EQ(callsAfter, 0u);
        EXPECT_FALSE(fs::exists(folder.File("out")));
    }
    EXPECT_EQ(Extract(medium, plan, options, [](std::int64_t, std::int64_t) {}).Written.size(), 2u);
    EXPECT_EQ(ReadBytes(options.Folder + "/PART.DAT"),
              Bytes(layout.Expanded.begin() + 3 * Block, layout.Expanded.end()));
}

}  // namespace
