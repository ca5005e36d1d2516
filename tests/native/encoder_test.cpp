#include "package/lzh_encoder.h"
#include "package/package_writer.h"
#include "expand_in_memory.h"
#include "random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

namespace {

ByteVector Repeated(const std::string& piece, std::size_t count)
{
    ByteVector bytes;
    while (bytes.size() < count)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    bytes.resize(count);
    return bytes;
}

// Words drawn from a small vocabulary: text with near and far repetitions.
ByteVector Text(std::size_t count)
{
    std::mt19937 random(11);
    std::vector<std::string> words;
    for (int i = 0; i < 400; ++i) {
        std::string word;
        for (int k = 0, n = 2 + random() % 8; k < n; ++k)
            word += static_cast<char>('a' + random() % 26);
        words.push_back(word);
    }
    std::string text;
    while (text.size() < count)
        text += words[random() % words.size()] + (random() % 12 == 0 ? ".\n" : " ");
    return ByteVector(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count));
}

ByteVector Join(ByteVector a, const ByteVector& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Corpus {
    const char* Name;
    ByteVector Bytes;
};

std::vector<Corpus> Corpora()
{
    const ByteVector block = RandomBytes(4096, 5);
    return {
        {"empty", {}},
        {"one byte", {'Q'}},
        {"two bytes", {0, 0}},
        {"text", Text(60000)},
        {"zeros", ByteVector(50000, 0)},
        {"random", RandomBytes(20000, 1)},
        {"repeated pattern", Repeated("abcdefgh", 30000)},
        // More than 32,454 symbols, nearly all literals: the tree is rebuilt several times.
        {"many symbols", RandomBytes(70000, 2, 200)},
        // Matches reaching into the spaces the ring starts with.
        {"leading spaces", Join(Repeated(" ", 100), Text(3000))},
        {"spaces and a word", Join(Repeated(" ", 4036), Repeated("quill ", 90))},
        // Long runs: matches that overlap their own output.
        {"long runs", Join(Join(Repeated("x", 5000), Repeated("yz", 3001)), Repeated("x", 61))},
        // The only repetition lies exactly 4096 bytes back, the farthest reach.
        {"distance 4096", Join(block, block)},
        {"distance 4097", Join(Join(block, {7}), block)},
    };
}

ByteVector ExpandedFrom(const ByteVector& stream, const Corpus& corpus)
{
    return ExpandInMemory(stream, static_cast<std::int32_t>(corpus.Bytes.size()));
}

TEST(Encoder, StreamsOfBothParsesExpandToTheInput)
{
    for (const Corpus& corpus : Corpora()) {
        const auto greedy = LzhCompress(corpus.Bytes.data(), corpus.Bytes.size(), ParseMode::Greedy);
        const auto optimal = LzhCompress(corpus.Bytes.data(), corpus.Bytes.size(), ParseMode::Optimal);
        EXPECT_TRUE(ExpandedFrom(greedy, corpus) == corpus.Bytes) << corpus.Name << ", greedy";
        EXPECT_TRUE(ExpandedFrom(optimal, corpus) == corpus.Bytes) << corpus.Name << ", optimal";
        EXPECT_LE(optimal.size(), greedy.size()) << corpus.Name;
    }
}

TEST(Encoder, OptimalParseGainsOnText)
{
    const ByteVector text = Text(60000);
    const auto greedy = LzhCompress(text.data(), text.size(), ParseMode::Greedy);
    const auto optimal = LzhCompress(text.data(), text.size(), ParseMode::Optimal);
    EXPECT_LT(optimal.size(), greedy.size() * 96 / 100);
}

// Streams that are only this short when the encoder finds the pre-fill, long
// overlapping matches and the farthest distance.
TEST(Encoder, UsesPreFillOverlapAndFullReach)
{
    const ByteVector block = RandomBytes(4096, 5);
    const struct {
        const char* Name;
        ByteVector Input;
        std::size_t Most;
    } cases[] = {
        {"60 spaces: one match into the pre-fill", Repeated(" ", 60), 3},
        {"6000 equal bytes: a literal, then matches of 60", Repeated("x", 6001), 100 * 3},
        {"a block twice: the second copy at distance 4096", Join(block, block), 4096 * 9 / 8 + 400},
    };
    for (const auto& c : cases)
        for (ParseMode mode : {ParseMode::Greedy, ParseMode::Optimal}) {
            const auto stream = LzhCompress(c.Input.data(), c.Input.size(), mode);
            EXPECT_LE(stream.size(), c.Most) << c.Name;
            EXPECT_TRUE(ExpandInMemory(stream, static_cast<std::int32_t>(c.Input.size())) == c.Input) << c.Name;
        }
}

// Runs of one byte and short repeats, where nearly every match is as long as a match
// can be, over a chunk boundary (256 KB): each stream expands exactly, and a pure
// repeat costs little more than one longest match for every 60 bytes.
TEST(Encoder, CodesRunsAndShortRepeatsAcrossChunks)
{
    constexpr std::size_t Size = 300000;
    // Runs of a colour, some of them just shorter or longer than the longest match.
    ByteVector runs;
    std::mt19937 random(7);
    for (int k = 0; runs.size() < Size; ++k) {
        const std::size_t length = k % 3 == 0 ? 58 + k % 5 : 1 + random() % 400;
        runs.insert(runs.end(), length, static_cast<std::uint8_t>(k % 4 == 0 ? random() : 0xFF));
    }
    // A program image: pieces of code, each padded with zeros to 4 KB.
    ByteVector padded;
    for (unsigned k = 0; padded.size() < Size; ++k) {
        padded = Join(padded, RandomBytes(200 + k * 37 % 3000, k));
        padded.resize((padded.size() + 4095) / 4096 * 4096);
    }
    const struct {
        const char* Name;
        ByteVector Input;
        bool PureRepeat;
    } cases[] = {
        {"zeros", ByteVector(Size, 0), true},
        {"a 2-byte pattern", Repeated("\x01\xFE", Size), true},
        {"a 17-byte pattern", Repeated("seventeen bytes..", Size), true},
        {"runs of a colour", runs, false},
        {"a padded program image", padded, false},
    };
    for (const auto& c : cases)
        for (ParseMode mode : {ParseMode::Greedy, ParseMode::Optimal}) {
            const auto stream = LzhCompress(c.Input.data(), c.Input.size(), mode);
            EXPECT_TRUE(ExpandInMemory(stream, static_cast<std::int32_t>(c.Input.size())) == c.Input) << c.Name;
            if (c.PureRepeat)
                EXPECT_LE(stream.size(), c.Input.size() / 40) << c.Name;
        }
}

// The input is parsed in chunks of 256 KB on worker threads, and with five workers or
// more and 16 chunks or more coded in stretches on threads of their own: the stream
// must not depend on how many there are, and must expand across every chunk boundary,
// including repetitions that reach back over one.
TEST(Encoder, GivesTheSameStreamForEveryNumberOfThreads)
{
    const ByteVector text = Text(300000);
    const ByteVector mixed = Join(Join(Join(text, RandomBytes(150000, 3)), text), Repeated("ab", 300000));
    const ByteVector longer = Join(Join(mixed, mixed), Join(mixed, RandomBytes(300000, 5)));  // 17 chunks
    struct Case {
        const ByteVector& Input;
        ParseMode Mode;
        const char* What;
    };
    const Case cases[] = {
        {mixed, ParseMode::Greedy, "6 chunks, greedy"},
        {mixed, ParseMode::Optimal, "6 chunks, optimal"},
        {longer, ParseMode::Greedy, "17 chunks, greedy"},
    };
    for (const Case& c : cases) {
        const auto single = LzhCompress(c.Input.data(), c.Input.size(), CompressOptions(c.Mode, 1));
        EXPECT_TRUE(ExpandInMemory(single, static_cast<std::int32_t>(c.Input.size())) == c.Input) << c.What;
        for (unsigned threads : {2u, 3u, 5u, 8u})
            EXPECT_TRUE(LzhCompress(c.Input.data(), c.Input.size(), CompressOptions(c.Mode, threads)) == single)
                << threads << " threads, " << c.What;
    }
}

// The input is read through a source, once and in order, by whichever thread takes a
// chunk; a source that fails ends the compression with its exception, whatever the
// number of threads, without a byte asked for twice: the source is not called again
// once it has failed.
TEST(Encoder, AFailingSourceEndsTheCompression)
{
    const ByteVector input = Join(Text(600000), RandomBytes(3800000, 4));  // 17 chunks
    for (unsigned threads : {1u, 4u, 8u}) {
        std::size_t read = 0;
        int failedCalls = 0;
        const InputSource source = [&](std::uint8_t* bytes, std::size_t count) {
            if (failedCalls > 0 || read + count > 700000) {
                ++failedCalls;
                throw std::runtime_error("the input is gone");
            }
            std::copy_n(input.data() + read, count, bytes);
            read += count;
        };
        EXPECT_THROW(LzhCompress(source, input.size(), CompressOptions(ParseMode::Greedy, threads),
                                 [](const std::uint8_t*, std::size_t) {}),
                     std::runtime_error)
            << threads << " threads";
        EXPECT_LE(read, 700000u);
        EXPECT_EQ(failedCalls, 1) << threads << " threads";
    }
}

TEST(Encoder, ReportsProgressUpToTheWholeInput)
{
    const ByteVector text = Text(140000);
    for (ParseMode mode : {ParseMode::Greedy, ParseMode::Optimal}) {
        std::vector<std::size_t> reports;
        LzhCompress(text.data(), text.size(), mode, [&](std::size_t coded) { reports.push_back(coded); });
        ASSERT_GE(reports.size(), 2u);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(reports.back(), text.size());
    }
}

}  // namespace
