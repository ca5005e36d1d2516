#pragma once
// The parse of the input into steps (literals and matches), chunk by chunk: the window
// of a chunk's bytes as the decoder's ring holds them, the hash chains that find the
// matches, and the greedy and the cost-driven parse over them. A chunk's parse depends
// on its bytes alone; a ChunkParser parses one chunk at a time, and parsers on
// different threads run at once.

#include "package/lzh_coder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace LzhEncoding {

// The input is parsed in chunks of this many positions, each on its own; a chunk's
// parse reaches exactly to its end. The size is fixed, so that the stream does not
// depend on how many threads share the work.
constexpr std::size_t ChunkSize = std::size_t(1) << 18;

// The coder's adaptive code at a chunk's start depends on every chunk before, so
// the parse measures its steps by a model of it: a fresh code that has counted an
// optimal parse of this many bytes before the chunk. From the chunk's start both
// count the same symbols and grow alike within a few rebuilds; until then the parse
// loses a little (about 1,500 bits a chunk on text; a longer warm-up does not help,
// as the two codes only meet by counting the same symbols).
constexpr std::size_t WarmUpSize = std::size_t(1) << 14;

// The bytes the decoder's ring holds, the 4036 spaces of its pre-fill followed by
// the input, from one position to another: a chunk's part of them, with the ring's
// reach before it and one longest match beyond it.
class Window {
public:
    // Loads ring positions [from, to), that is input positions from - 4036 on; input
    // holds the bytes of those that are past the pre-fill.
    void Load(const std::uint8_t* input, std::size_t from, std::size_t to)
    {
        size_ = to - from;
        bytes_.resize(size_ + Slack);
        const std::size_t spaces = from < PreFill ? std::min<std::size_t>(PreFill - from, to - from) : 0;
        std::memset(bytes_.data(), ' ', spaces);
        if (to - from > spaces)
            std::memcpy(bytes_.data() + spaces, input, to - from - spaces);
        from_ = from;
    }

    // Window indices of ring positions.
    std::int32_t IndexOf(std::size_t position) const { return static_cast<std::int32_t>(position - from_); }
    // The byte at an input position the window holds.
    std::uint8_t At(std::size_t pos) const { return bytes_[pos + PreFill - from_]; }
    const std::uint8_t* Bytes() const { return bytes_.data(); }
    std::int32_t Size() const { return static_cast<std::int32_t>(size_); }

    // Bytes past the end that may be read, whatever they hold: matches are compared a word at a time.
    static constexpr std::size_t Slack = 8;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
    std::size_t from_ = 0;
};

// Hash chains over three-byte prefixes, walked from the nearest position a bounded
// number of steps. A link is only followed while it lies within the ring's reach,
// so the links of the last 4096 positions are all there is to keep.
class MatchFinder {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words of the window are read as little-endian");

public:
    void Reset(const Window& window)
    {
        bytes_ = window.Bytes();
        size_ = window.Size();
        head_.fill(-1);
    }

    // The matches at window index j: the nearest of each greater length, by
    // increasing length (the last is the longest), each given to take. Then j
    // joins the chains.
    template <typename Take> void Find(std::int32_t j, Take&& take)
    {
        const int limit = std::min(LookAhead, size_ - j);
        if (limit >= MinMatch) {
            const std::uint8_t* here = bytes_ + j;
            int best = MinMatch - 1;
            // Only a candidate that repeats the bytes up to best can beat it: one word,
            // the four bytes that end at best (the first three while there is no match),
            // passes over most of the others, and over other prefixes of the same hash.
            int probe = 0;
            std::uint32_t mask = 0x00FFFFFF;  // the first three bytes of a little-endian word
            std::uint32_t wanted = WordAt(here) & mask;
            int steps = 0;
            for (std::int32_t c = head_[Hash(j)]; c >= 0 && j - c <= RingSize && steps < MaxChain;
                 c = prev_[c & (RingSize - 1)], ++steps) {
                const std::uint8_t* there = bytes_ + c;
                if ((WordAt(there + probe) & mask) != wanted)
                    continue;
                const int length = MatchLength(there, here, limit);
                if (length > best) {
                    best = length;
                    take(Match{static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(j - c)});
                    if (length == limit)
                        break;
                    probe = best - 3;
                    mask = ~std::uint32_t(0);
                    wanted = WordAt(here + probe);
                }
            }
        }
        Insert(j);
    }

    void Insert(std::int32_t j)
    {
        if (j + MinMatch > size_)
            return;
        const std::uint32_t h = Hash(j);
        prev_[j & (RingSize - 1)] = head_[h];
        head_[h] = j;
    }

private:
    static constexpr int HashBits = 16;
    static constexpr int MaxChain = 192;

    static std::uint32_t WordAt(const std::uint8_t* bytes)
    {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }

    // How many bytes from there and here are equal, at most limit, a word at a time
    // (the window's slack makes room): in the first word that differs, the lowest
    // differing bit lies in the first differing byte, the words being little-endian.
    static int MatchLength(const std::uint8_t* there, const std::uint8_t* here, int limit)
    {
        for (int length = 0;; length += sizeof(std::uint64_t)) {
            std::uint64_t a, b;
            std::memcpy(&a, there + length, sizeof a);
            std::memcpy(&b, here + length, sizeof b);
            if (a != b)
                return std::min(limit, length + static_cast<int>(__builtin_ctzll(a ^ b) / 8));
            if (length + static_cast<int>(sizeof a) >= limit)
                return limit;
        }
    }

    std::uint32_t Hash(std::int32_t j) const
    {
        const std::uint32_t key = std::uint32_t(bytes_[j]) << 16 | std::uint32_t(bytes_[j + 1]) << 8 | bytes_[j + 2];
        return (key * 2654435761u) >> (32 - HashBits);
    }

    const std::uint8_t* bytes_ = nullptr;
    std::int32_t size_ = 0;
    std::array<std::int32_t, RingSize> prev_{};
    std::array<std::int32_t, std::size_t(1) << HashBits> head_{};
};

// The matches of the positions a parse is working through, found once and read by
// every pass over them; those the parse has left behind are dropped.
class MatchLists {
public:
    void Clear(std::size_t first)
    {
        first_ = first;
        matches_.clear();
        starts_.assign(1, 0);
    }

    // The position whose matches come next.
    std::size_t End() const { return first_ + starts_.size() - 1; }

    void Add(const Match& match) { matches_.push_back(match); }
    void EndPosition() { starts_.push_back(static_cast<std::uint32_t>(matches_.size())); }

    void DropBefore(std::size_t pos)
    {
        if (pos <= first_)
            return;
        const std::size_t positions = pos - first_;
        const std::uint32_t dropped = starts_[positions];
        matches_.erase(matches_.begin(), matches_.begin() + dropped);
        starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(positions));
        for (std::uint32_t& start : starts_)
            start -= dropped;
        first_ = pos;
    }

    const Match* Begin(std::size_t pos) const { return matches_.data() + starts_[pos - first_]; }
    const Match* End(std::size_t pos) const { return matches_.data() + starts_[pos - first_ + 1]; }

private:
    std::size_t first_ = 0;
    std::vector<Match> matches_;
    std::vector<std::uint32_t> starts_;  // matches of position first_ + k: starts_[k] to starts_[k + 1]
};

struct CodeLengths {
    std::array<std::uint32_t, SymbolCount> Symbol{};

    explicit CodeLengths(const AdaptiveCode& code)
    {
        for (int s = 0; s < SymbolCount; ++s)
            Symbol[s] = static_cast<std::uint32_t>(code.Length(s));
    }

    std::uint32_t OfMatch(int length, int distance) const
    {
        return Symbol[LengthSymbolBase + length] + Positions.Bits(distance - 1);
    }
};

// The bits a parse of the window's input from pos takes when coded with the given
// code, which moves on as the coder's would.
std::uint64_t CodedBits(AdaptiveCode& code, const Window& window, std::size_t pos, const std::vector<Match>& parse);

// How many chunks the input of size bytes is cut into.
std::size_t ChunkCount(std::size_t size);

// Where a chunk's parse starts: the warm-up before the chunk (the greedy parse has none).
std::size_t ParseStart(std::size_t first, ParseMode mode);

// The ring positions [from, to) a chunk's parse reads: the ring's full reach before the
// parse's start (or the start of the pre-fill) and one longest match past the chunk.
struct RingSpan {
    std::size_t From;
    std::size_t To;
};

RingSpan SpanOf(std::size_t chunk, std::size_t size, ParseMode mode);

// Parses chunks, one at a time: finds their matches, then chooses their steps.
class ChunkParser {
public:
    explicit ChunkParser(ParseMode mode) : mode_(mode) {}

    // The steps that cover input positions [first, end), from the window of the chunk's span.
    void Parse(const Window& window, std::size_t first, std::size_t end, std::vector<Match>& steps);

private:
    // The optimal parse works block by block: the cheapest way through a stretch of
    // the chunk by the code lengths of the model at its start, of which the steps
    // that cover the block are kept and counted (which moves the model on for the
    // next block). The stretch reaches one longest match beyond the block, so that
    // no match is cut at the block's end.
    static constexpr std::size_t ParseBlock = 4096;

    struct Reach {
        std::uint32_t Cost;
        Match From;  // how this point was reached
    };

    std::int32_t IndexOf(std::size_t pos) const { return window_->IndexOf(pos + PreFill); }

    // Starts the hash chains afresh with every window position before input position pos.
    void PrimeFinder(std::size_t pos);

    // The longest match at every position, cut at end.
    void ParseGreedily(std::size_t first, std::size_t end, std::vector<Match>& steps);

    // The greedy parse of a chunk, followed alongside the optimal one through the
    // same match lists: its bits by the model.
    struct GreedyTrail {
        bool On = false;
        std::size_t Pos = 0;
        std::size_t End = 0;
        std::uint64_t Bits = 0;
        AdaptiveCode Code;

        void Start(std::size_t first, std::size_t last, const AdaptiveCode& model)
        {
            On = true;
            Pos = first;
            End = last;
            Bits = 0;
            Code = model;
        }

        void Stop() { On = false; }
    };

    // Makes the match lists of positions [from, to) available, takes the greedy trail
    // through them, and drops those that both have left behind.
    void Cover(std::size_t from, std::size_t to);

    // The bits of one step by the given code, which counts its symbol.
    std::uint64_t BitsOf(AdaptiveCode& code, const Match& step, std::size_t pos) const;

    // The steps covering [first, end), and their bits by the model.
    std::uint64_t ParseOptimally(std::size_t first, std::size_t end, std::vector<Match>& steps);

    // The cheaper of two parses of [start, end), each measured by coding it: by the
    // code lengths of the model, then by those the model would have after the first
    // (which lets the parse follow the statistics of the stretch itself).
    const std::vector<Match>& ChooseParse(std::size_t start, std::size_t end);

    // The cheapest parse of [start, end), as a list of steps in order.
    void CheapestParse(std::size_t start, std::size_t end, const CodeLengths& lengths, std::vector<Match>& parse);

    ParseMode mode_;
    const Window* window_ = nullptr;
    MatchFinder finder_;
    MatchLists lists_;
    AdaptiveCode model_;
    std::vector<Reach> reach_;
    std::vector<Match> best_;
    std::vector<Match> candidate_;
    std::vector<Match> warmUp_;
    GreedyTrail trail_;
};

}  // namespace LzhEncoding
