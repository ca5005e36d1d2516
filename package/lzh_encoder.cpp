#include "lzh_encoder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int RingSize = 4096;
constexpr int LookAhead = 60;                  // longest match
constexpr int MinMatch = 3;                    // shortest match
constexpr int PreFill = RingSize - LookAhead;  // spaces in the ring before the first byte
constexpr int SymbolCount = 314;               // 256 literals, then lengths 3..60
constexpr int NodeCount = 2 * SymbolCount - 1;
constexpr int RootNode = NodeCount - 1;
constexpr int LeafBase = NodeCount;  // a child value of 627 + s is the leaf of s
constexpr std::uint16_t MaxFrequency = 0x8000;
constexpr int LengthSymbolBase = 256 - MinMatch;
constexpr int PositionLowBits = 6;
constexpr int PositionGroups = RingSize >> PositionLowBits;

// Bits go out most significant first; the last byte is padded with zero bits,
// which is also what the decoder reads past the end of the stream. Whole pieces of
// the stream go to the sink as they fill.
class BitWriter {
public:
    explicit BitWriter(const StreamSink& sink) : sink_(sink) { out_.reserve(PieceSize + 8); }

    // count is at most 32
    void Put(std::uint32_t bits, int count)
    {
        pending_ = (pending_ << count) | bits;
        pendingCount_ += count;
        while (pendingCount_ >= 8) {
            pendingCount_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(pending_ >> pendingCount_));
        }
        if (out_.size() >= PieceSize)
            Flush();
    }

    void Finish()
    {
        if (pendingCount_ > 0)
            out_.push_back(static_cast<std::uint8_t>(pending_ << (8 - pendingCount_)));
        pendingCount_ = 0;
        Flush();
    }

private:
    static constexpr std::size_t PieceSize = 1 << 16;

    void Flush()
    {
        if (!out_.empty())
            sink_(out_.data(), out_.size());
        out_.clear();
    }

    const StreamSink& sink_;
    std::vector<std::uint8_t> out_;
    std::uint64_t pending_ = 0;
    int pendingCount_ = 0;
};

// The fixed code of a match position p (0-4095): a prefix for the upper six bits,
// then the lower six bits plain. The prefixes are the inverse of the decoder's
// table pair: upper value u is decoded from the 256/2^len byte values that start
// with its prefix.
struct PositionCode {
    std::array<std::uint8_t, PositionGroups> Prefix{};
    std::array<std::uint8_t, PositionGroups> PrefixLength{};

    PositionCode()
    {
        // Groups of the decoder's tables: (prefix length, number of upper values).
        const int groups[][2] = {{3, 1}, {4, 3}, {5, 8}, {6, 12}, {7, 24}, {8, 16}};
        int upper = 0;
        int firstByte = 0;
        for (const auto& group : groups) {
            const int length = group[0];
            const int span = 256 >> length;
            for (int k = 0; k < group[1]; ++k, ++upper, firstByte += span) {
                Prefix[upper] = static_cast<std::uint8_t>(firstByte >> (8 - length));
                PrefixLength[upper] = static_cast<std::uint8_t>(length);
            }
        }
    }

    int Bits(int position) const { return PrefixLength[position >> PositionLowBits] + PositionLowBits; }

    void Put(int position, BitWriter& out) const
    {
        const int upper = position >> PositionLowBits;
        out.Put(std::uint32_t(Prefix[upper]) << PositionLowBits | (position & 0x3F),
                PrefixLength[upper] + PositionLowBits);
    }
};

const PositionCode Positions;

// The adaptive code of literals and match lengths. It is updated exactly as the
// decoder updates its own, so both sides hold the same tree before every symbol.
class AdaptiveCode {
public:
    AdaptiveCode()
    {
        for (int s = 0; s < SymbolCount; ++s) {
            frequency_[s] = 1;
            child_[s] = static_cast<std::int16_t>(s + LeafBase);
            parent_[s + LeafBase] = static_cast<std::int16_t>(s);
        }
        for (int i = 0, n = SymbolCount; n < NodeCount; i += 2, ++n) {
            frequency_[n] = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
            child_[n] = static_cast<std::int16_t>(i);
            parent_[i] = parent_[i + 1] = static_cast<std::int16_t>(n);
        }
        frequency_[NodeCount] = 0xFFFF;
        parent_[RootNode] = 0;
    }

    // The code of a symbol, read from its leaf up to the root; the bit nearest
    // the root is sent first. A tree of frequencies below 2^16 is at most about
    // 23 levels deep, so the code fits 32 bits.
    void Put(int symbol, BitWriter& out) const
    {
        std::uint32_t code = 0;
        int length = 0;
        for (int n = parent_[LeafBase + symbol]; n != RootNode; n = parent_[n], ++length)
            code |= std::uint32_t(n - child_[parent_[n]]) << length;
        out.Put(code, length);
    }

    int Length(int symbol) const
    {
        int length = 0;
        for (int n = parent_[LeafBase + symbol]; n != RootNode; n = parent_[n])
            ++length;
        return length;
    }

    // One symbol coded: the decoder's CountSymbol.
    void Count(int symbol)
    {
        if (frequency_[RootNode] == MaxFrequency)
            Rebuild();
        int n = parent_[LeafBase + symbol];
        do {
            const std::uint16_t k = ++frequency_[n];
            if (k > frequency_[n + 1]) {
                int l = n + 1;
                while (frequency_[l + 1] < k)
                    ++l;
                frequency_[n] = frequency_[l];
                frequency_[l] = k;
                const int i = child_[n];
                parent_[i] = static_cast<std::int16_t>(l);
                if (i < LeafBase)
                    parent_[i + 1] = static_cast<std::int16_t>(l);
                const int j = child_[l];
                child_[l] = static_cast<std::int16_t>(i);
                parent_[j] = static_cast<std::int16_t>(n);
                if (j < LeafBase)
                    parent_[j + 1] = static_cast<std::int16_t>(n);
                child_[n] = static_cast<std::int16_t>(j);
                n = l;
            }
            n = parent_[n];
        } while (n != 0);
    }

private:
    // The decoder's RebuildTree: halve the leaves, then rebuild the inner nodes
    // and the parent links.
    void Rebuild()
    {
        int j = 0;
        for (int i = 0; i < NodeCount; ++i)
            if (child_[i] >= LeafBase) {
                frequency_[j] = static_cast<std::uint16_t>((frequency_[i] + 1) / 2);
                child_[j] = child_[i];
                ++j;
            }
        for (int i = 0, n = SymbolCount; n < NodeCount; i += 2, ++n) {
            const std::uint16_t f = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
            int k = n - 1;
            while (f < frequency_[k])
                --k;
            ++k;
            std::memmove(&frequency_[k + 1], &frequency_[k], (n - k) * sizeof frequency_[0]);
            std::memmove(&child_[k + 1], &child_[k], (n - k) * sizeof child_[0]);
            frequency_[k] = f;
            child_[k] = static_cast<std::int16_t>(i);
        }
        for (int n = 0; n < NodeCount; ++n) {
            const int c = child_[n];
            parent_[c] = static_cast<std::int16_t>(n);
            if (c < LeafBase)
                parent_[c + 1] = static_cast<std::int16_t>(n);
        }
    }

    std::uint16_t frequency_[NodeCount + 1];  // the last entry is a sentinel
    std::int16_t parent_[NodeCount + SymbolCount];
    std::int16_t child_[NodeCount];
};

// One step of a parse: a literal (length 1) or a copy of length 3-60 from distance
// 1-4096 back.
struct Match {
    std::uint16_t Length;
    std::uint16_t Distance;
};

constexpr Match LiteralStep{1, 0};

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

// The input, read once and in order through the source. Windows are loaded one after
// the other, each starting no earlier than the one before, and the bytes from the
// latest one's start on are kept for the next, which overlaps it.
class InputReader {
public:
    explicit InputReader(const InputSource& source) : source_(source) {}

    void Load(Window& window, std::size_t from, std::size_t to)
    {
        // Input positions of the window's bytes past the pre-fill.
        const std::size_t first = std::max<std::size_t>(from, PreFill) - PreFill;
        const std::size_t last = to - PreFill;
        const std::size_t end = keptFrom_ + kept_.size();
        if (last > end) {
            kept_.resize(kept_.size() + (last - end));
            source_(kept_.data() + (end - keptFrom_), last - end);
        }
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(first - keptFrom_));
        keptFrom_ = first;
        window.Load(kept_.data(), from, to);
    }

private:
    const InputSource& source_;
    std::vector<std::uint8_t> kept_;  // input positions [keptFrom_, keptFrom_ + kept_.size())
    std::size_t keptFrom_ = 0;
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

// A step's symbol; literal is the input byte where it starts.
int SymbolOf(const Match& step, std::uint8_t literal)
{
    return step.Length == 1 ? literal : LengthSymbolBase + step.Length;
}

// The bits a parse of the window's input from pos takes when coded with the given
// code, which moves on as the coder's would.
std::uint64_t CodedBits(AdaptiveCode& code, const Window& window, std::size_t pos, const std::vector<Match>& parse)
{
    std::uint64_t bits = 0;
    for (const Match& step : parse) {
        const int symbol = SymbolOf(step, window.At(pos));
        bits += code.Length(symbol);
        code.Count(symbol);
        if (step.Length > 1)
            bits += Positions.Bits(step.Distance - 1);
        pos += step.Length;
    }
    return bits;
}

std::size_t ChunkCount(std::size_t size)
{
    return (size + ChunkSize - 1) / ChunkSize;
}

// Where a chunk's parse starts: the warm-up before the chunk (the greedy parse has none).
std::size_t ParseStart(std::size_t first, ParseMode mode)
{
    return mode == ParseMode::Greedy ? first : first - std::min(first, WarmUpSize);
}

// The ring positions [from, to) a chunk's parse reads: the ring's full reach before the
// parse's start (or the start of the pre-fill) and one longest match past the chunk.
struct RingSpan {
    std::size_t From;
    std::size_t To;
};

RingSpan SpanOf(std::size_t chunk, std::size_t size, ParseMode mode)
{
    const std::size_t start = ParseStart(chunk * ChunkSize, mode);
    const std::size_t end = std::min(size, (chunk + 1) * ChunkSize);
    return {start + PreFill - std::min<std::size_t>(start + PreFill, RingSize),
            std::min(size, end + LookAhead) + PreFill};
}

// Parses chunks, one at a time: finds their matches, then chooses their steps.
class ChunkParser {
public:
    explicit ChunkParser(ParseMode mode) : mode_(mode) {}

    // The steps that cover input positions [first, end), from the window of the chunk's span.
    void Parse(const Window& window, std::size_t first, std::size_t end, std::vector<Match>& steps)
    {
        window_ = &window;
        const std::size_t warmFirst = ParseStart(first, mode_);
        PrimeFinder(warmFirst);
        model_ = AdaptiveCode();
        if (mode_ == ParseMode::Greedy) {
            ParseGreedily(first, end, steps);
            return;
        }
        lists_.Clear(warmFirst);
        ParseOptimally(warmFirst, first, warmUp_);
        // Where the parse has nothing to choose (long runs, incompressible data) the
        // block-wise cost estimate can lose a few bytes; the greedy parse is then kept.
        trail_.Start(first, end, model_);
        const std::uint64_t bits = ParseOptimally(first, end, steps);
        trail_.Stop();
        if (bits > trail_.Bits) {
            PrimeFinder(first);
            ParseGreedily(first, end, steps);
        }
    }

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
    void PrimeFinder(std::size_t pos)
    {
        finder_.Reset(*window_);
        for (std::int32_t j = 0, primed = IndexOf(pos); j < primed; ++j)
            finder_.Insert(j);
    }

    // The longest match at every position, cut at end.
    void ParseGreedily(std::size_t first, std::size_t end, std::vector<Match>& steps)
    {
        steps.clear();
        for (std::size_t pos = first; pos < end;) {
            Match step = LiteralStep;
            finder_.Find(IndexOf(pos), [&step](const Match& m) { step = m; });
            step.Length = static_cast<std::uint16_t>(std::min<std::size_t>(step.Length, end - pos));
            if (step.Length < MinMatch)
                step = LiteralStep;
            for (std::size_t k = 1; k < step.Length; ++k)
                finder_.Insert(IndexOf(pos + k));
            steps.push_back(step);
            pos += step.Length;
        }
    }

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
    void Cover(std::size_t from, std::size_t to)
    {
        for (std::size_t pos = lists_.End(); pos < to; ++pos) {
            finder_.Find(IndexOf(pos), [this](const Match& m) { lists_.Add(m); });
            lists_.EndPosition();
        }
        if (!trail_.On) {
            lists_.DropBefore(from);
            return;
        }
        while (trail_.Pos < to) {
            Match step = LiteralStep;
            if (lists_.Begin(trail_.Pos) != lists_.End(trail_.Pos)) {
                step = lists_.End(trail_.Pos)[-1];
                step.Length = static_cast<std::uint16_t>(std::min<std::size_t>(step.Length, trail_.End - trail_.Pos));
                if (step.Length < MinMatch)
                    step = LiteralStep;
            }
            trail_.Bits += BitsOf(trail_.Code, step, trail_.Pos);
            trail_.Pos += step.Length;
        }
        lists_.DropBefore(std::min(from, trail_.Pos));
    }

    // The bits of one step by the given code, which counts its symbol.
    std::uint64_t BitsOf(AdaptiveCode& code, const Match& step, std::size_t pos) const
    {
        const int symbol = SymbolOf(step, window_->At(pos));
        const std::uint64_t bits = code.Length(symbol) + (step.Length > 1 ? Positions.Bits(step.Distance - 1) : 0);
        code.Count(symbol);
        return bits;
    }

    // The steps covering [first, end), and their bits by the model.
    std::uint64_t ParseOptimally(std::size_t first, std::size_t end, std::vector<Match>& steps)
    {
        steps.clear();
        std::uint64_t bits = 0;
        for (std::size_t pos = first; pos < end;) {
            const std::size_t blockEnd = std::min(end, pos + ParseBlock);
            const std::size_t stretchEnd = std::min(end, blockEnd + LookAhead);
            Cover(pos, stretchEnd);
            for (const Match& step : ChooseParse(pos, stretchEnd)) {
                if (pos >= blockEnd)
                    break;
                bits += BitsOf(model_, step, pos);
                steps.push_back(step);
                pos += step.Length;
            }
        }
        return bits;
    }

    // The cheaper of two parses of [start, end), each measured by coding it: by the
    // code lengths of the model, then by those the model would have after the first
    // (which lets the parse follow the statistics of the stretch itself).
    const std::vector<Match>& ChooseParse(std::size_t start, std::size_t end)
    {
        CheapestParse(start, end, CodeLengths(model_), best_);
        AdaptiveCode trial = model_;
        const std::uint64_t firstBits = CodedBits(trial, *window_, start, best_);
        CheapestParse(start, end, CodeLengths(trial), candidate_);
        trial = model_;
        if (CodedBits(trial, *window_, start, candidate_) < firstBits)
            best_.swap(candidate_);
        return best_;
    }

    // The cheapest parse of [start, end), as a list of steps in order.
    void CheapestParse(std::size_t start, std::size_t end, const CodeLengths& lengths, std::vector<Match>& parse)
    {
        const std::size_t count = end - start;
        reach_.assign(count + 1, Reach{std::numeric_limits<std::uint32_t>::max(), LiteralStep});
        reach_[0].Cost = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t here = reach_[k].Cost;
            const std::uint32_t literal = here + lengths.Symbol[window_->At(start + k)];
            if (literal < reach_[k + 1].Cost)
                reach_[k + 1] = {literal, LiteralStep};
            const int room = static_cast<int>(std::min<std::size_t>(LookAhead, count - k));
            const Match* first = lists_.Begin(start + k);
            const Match* last = lists_.End(start + k);
            // Where the longest match reaches as far as a step can (inside a run or a
            // short repeat, nearly every position), only that step is tried: its
            // shorter lengths land inside the same repeat, which the positions after
            // this one reach as well. Trying every length there made runs cost about
            // 58 trials a byte, in each of the two parses.
            if (room >= MinMatch && first != last && last[-1].Length >= room) {
                const std::uint32_t cost = here + lengths.OfMatch(room, last[-1].Distance);
                Reach& target = reach_[k + room];
                if (cost < target.Cost)
                    target = {cost, {static_cast<std::uint16_t>(room), last[-1].Distance}};
                continue;
            }
            int length = MinMatch;
            for (const Match* m = first; m != last; ++m)
                for (; length <= m->Length && length <= room; ++length) {
                    const std::uint32_t cost = here + lengths.OfMatch(length, m->Distance);
                    Reach& target = reach_[k + length];
                    if (cost < target.Cost)
                        target = {cost, {static_cast<std::uint16_t>(length), m->Distance}};
                }
        }
        parse.clear();
        for (std::size_t k = count; k > 0; k -= reach_[k].From.Length)
            parse.push_back(reach_[k].From);
        std::reverse(parse.begin(), parse.end());
    }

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

// A chunk's bytes and, once parsed, its steps.
struct ParsedChunk {
    std::size_t Chunk = std::numeric_limits<std::size_t>::max();  // whose steps it holds
    Window Input;
    std::vector<Match> Steps;
};

// Parses the chunks on worker threads, at most a few chunks ahead of the coder, and
// hands them over in order. The worker that takes a chunk reads its bytes, so the
// input is read in order. With one thread the caller reads and parses each chunk
// when it asks for it.
class ChunkPipeline {
public:
    ChunkPipeline(const InputSource& source, std::size_t size, const CompressOptions& options)
        : input_(source), size_(size), mode_(options.Mode)
    {
        unsigned threads = options.Threads != 0 ? options.Threads : std::max(1u, std::thread::hardware_concurrency());
        threads = static_cast<unsigned>(std::min<std::size_t>(threads, ChunkCount(size)));
        if (threads <= 1) {
            inline_ = std::make_unique<ChunkParser>(mode_);
            slots_.resize(1);
            return;
        }
        // Room for a chunk or two beyond those being parsed, so that a worker seldom
        // waits for the coder to catch up with the slowest chunk.
        slots_.resize(threads + 2);
        for (unsigned k = 0; k < threads; ++k) {
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // fewer workers make the same stream
            }
        }
        if (workers_.empty())
            inline_ = std::make_unique<ChunkParser>(mode_);
    }

    ~ChunkPipeline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // Chunk c, read and parsed; those before it are given up.
    const ParsedChunk& Take(std::size_t c)
    {
        ParsedChunk& slot = slots_[c % slots_.size()];
        if (inline_) {
            Load(slot.Input, c);
            inline_->Parse(slot.Input, c * ChunkSize, std::min(size_, (c + 1) * ChunkSize), slot.Steps);
            return slot;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        released_ = c;
        changed_.notify_all();
        changed_.wait(lock, [&] { return failure_ || slot.Chunk == c; });
        if (failure_)
            std::rethrow_exception(failure_);
        return slot;
    }

private:
    void Load(Window& window, std::size_t c)
    {
        const RingSpan span = SpanOf(c, size_, mode_);
        input_.Load(window, span.From, span.To);
    }

    void Work()
    {
        try {
            // On the heap: its hash table is too big for every thread's stack.
            const auto parser = std::make_unique<ChunkParser>(mode_);
            std::vector<Match> steps;
            for (;;) {
                std::size_t c;
                ParsedChunk* slot;
                {
                    // Chunks are taken and read in order. Its slot is free: the coder
                    // is done with the chunk that held it before.
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] {
                        return stop_ || failure_ || next_ >= ChunkCount(size_) || next_ < released_ + slots_.size();
                    });
                    if (stop_ || failure_ || next_ >= ChunkCount(size_))
                        return;
                    c = next_++;
                    slot = &slots_[c % slots_.size()];
                    // A failure of the source is recorded before the lock is let go,
                    // so that no other worker asks the source for more once it has failed.
                    try {
                        Load(slot->Input, c);
                    } catch (...) {
                        failure_ = std::current_exception();
                        throw;
                    }
                }
                parser->Parse(slot->Input, c * ChunkSize, std::min(size_, (c + 1) * ChunkSize), steps);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    slot->Steps.swap(steps);
                    slot->Chunk = c;
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_)
                    failure_ = std::current_exception();  // the first failure is the one reported
            }
            changed_.notify_all();
        }
    }

    InputReader input_;
    std::size_t size_;
    ParseMode mode_;
    std::unique_ptr<ChunkParser> inline_;
    std::vector<ParsedChunk> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the next chunk a worker takes
    std::size_t released_ = 0;  // the chunks before it are coded
    bool stop_ = false;
    std::exception_ptr failure_;
};

class Encoder {
public:
    explicit Encoder(const StreamSink& sink) : out_(sink) {}

    // literal: the input byte where the step starts
    void Code(const Match& step, std::uint8_t literal)
    {
        const int symbol = SymbolOf(step, literal);
        code_.Put(symbol, out_);
        code_.Count(symbol);
        if (step.Length > 1)
            Positions.Put(step.Distance - 1, out_);
    }

    void Finish() { out_.Finish(); }

private:
    AdaptiveCode code_;
    BitWriter out_;
};

constexpr std::size_t ProgressStep = 1 << 16;

}  // namespace

void LzhCompress(const InputSource& source, std::size_t size, const CompressOptions& options, const StreamSink& sink,
                 const CompressProgress& progress)
{
    ChunkPipeline chunks(source, size, options);
    Encoder encoder(sink);
    std::size_t pos = 0;
    std::size_t nextReport = ProgressStep;
    for (std::size_t c = 0; c < ChunkCount(size); ++c) {
        const ParsedChunk& chunk = chunks.Take(c);
        for (const Match& step : chunk.Steps) {
            encoder.Code(step, chunk.Input.At(pos));
            pos += step.Length;
            if (progress && pos >= nextReport) {
                progress(pos);
                nextReport = pos + ProgressStep;
            }
        }
    }
    encoder.Finish();
    if (progress)
        progress(size);
}

void LzhCompress(const std::uint8_t* data, std::size_t size, const CompressOptions& options, const StreamSink& sink,
                 const CompressProgress& progress)
{
    std::size_t read = 0;
    const InputSource source = [data, &read](std::uint8_t* bytes, std::size_t count) {
        std::memcpy(bytes, data + read, count);
        read += count;
    };
    LzhCompress(source, size, options, sink, progress);
}

std::vector<std::uint8_t> LzhCompress(const std::uint8_t* data, std::size_t size, const CompressOptions& options,
                                      const CompressProgress& progress)
{
    std::vector<std::uint8_t> stream;
    LzhCompress(
        data, size, options,
        [&stream](const std::uint8_t* bytes, std::size_t count) { stream.insert(stream.end(), bytes, bytes + count); },
        progress);
    return stream;
}
