#include "lzh_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>

namespace {

constexpr int RingSize = 4096;
constexpr int LookAhead = 60;                 // longest match
constexpr int MinMatch = 3;                   // shortest match
constexpr int PreFill = RingSize - LookAhead; // spaces in the ring before the first byte
constexpr int SymbolCount = 314;              // 256 literals, then lengths 3..60
constexpr int NodeCount = 2 * SymbolCount - 1;
constexpr int RootNode = NodeCount - 1;
constexpr int LeafBase = NodeCount;           // a child value of 627 + s is the leaf of s
constexpr std::uint16_t MaxFrequency = 0x8000;
constexpr int LengthSymbolBase = 256 - MinMatch;
constexpr int PositionLowBits = 6;
constexpr int PositionGroups = RingSize >> PositionLowBits;

// Bits go out most significant first; the last byte is padded with zero bits,
// which is also what the decoder reads past the end of the stream.
class BitWriter {
public:
    // count is at most 32
    void Put(std::uint32_t bits, int count)
    {
        pending_ = (pending_ << count) | bits;
        pendingCount_ += count;
        while (pendingCount_ >= 8) {
            pendingCount_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(pending_ >> pendingCount_));
        }
    }

    std::vector<std::uint8_t> Finish()
    {
        if (pendingCount_ > 0)
            out_.push_back(static_cast<std::uint8_t>(pending_ << (8 - pendingCount_)));
        pendingCount_ = 0;
        return std::move(out_);
    }

private:
    std::vector<std::uint8_t> out_;
    std::uint64_t pending_ = 0;
    int pendingCount_ = 0;
};

// The fixed code of a match position p (0-4095): a prefix for the upper six bits,
// then the lower six bits plain. The prefixes are the inverse of the decoder's
// table pair: upper value u is decoded from the 256/2^len byte values that start
// with its prefix.
struct PositionCode {
    std::array<std::uint8_t, PositionGroups> prefix{};
    std::array<std::uint8_t, PositionGroups> prefixLength{};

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
                prefix[upper] = static_cast<std::uint8_t>(firstByte >> (8 - length));
                prefixLength[upper] = static_cast<std::uint8_t>(length);
            }
        }
    }

    int Bits(int position) const { return prefixLength[position >> PositionLowBits] + PositionLowBits; }

    void Put(int position, BitWriter& out) const
    {
        const int upper = position >> PositionLowBits;
        out.Put(std::uint32_t(prefix[upper]) << PositionLowBits | (position & 0x3F),
                prefixLength[upper] + PositionLowBits);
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

struct Match {
    int length;
    int distance;  // 1 to 4096: how far back the copy starts
};

// Finds matches in the bytes the decoder's ring holds: the 4036 spaces of its
// pre-fill followed by the input. Hash chains over three-byte prefixes, walked
// from the nearest position, a bounded number of steps.
class MatchFinder {
public:
    MatchFinder(const std::uint8_t* data, std::size_t size)
        : window_(PreFill + size), prev_(window_.size()), head_(HashSize, -1), size_(size)
    {
        std::memset(window_.data(), ' ', PreFill);
        if (size > 0)
            std::memcpy(window_.data() + PreFill, data, size);
        for (std::size_t j = 0; j < PreFill; ++j)
            Insert(j);
    }

    // The matches at input position pos: the nearest of each greater length, by
    // increasing length (the last is the longest). Then pos joins the chains.
    void Find(std::size_t pos, std::vector<Match>& out)
    {
        out.clear();
        const std::size_t j = PreFill + pos;
        const int limit = static_cast<int>(std::min<std::size_t>(LookAhead, size_ - pos));
        if (limit >= MinMatch) {
            const std::uint8_t* here = &window_[j];
            int best = MinMatch - 1;
            int steps = 0;
            for (std::int64_t c = head_[Hash(j)]; c >= 0 && j - c <= RingSize && steps < MaxChain;
                 c = prev_[c], ++steps) {
                const std::uint8_t* there = &window_[c];
                if (there[best] != here[best])
                    continue;
                int length = 0;
                while (length < limit && there[length] == here[length])
                    ++length;
                if (length > best) {
                    best = length;
                    out.push_back({length, static_cast<int>(j - c)});
                    if (length == limit)
                        break;
                }
            }
        }
        Insert(j);
    }

    void Skip(std::size_t pos) { Insert(PreFill + pos); }

private:
    static constexpr int HashBits = 16;
    static constexpr std::size_t HashSize = std::size_t(1) << HashBits;
    static constexpr int MaxChain = 192;

    std::uint32_t Hash(std::size_t j) const
    {
        const std::uint32_t key = std::uint32_t(window_[j]) << 16 | std::uint32_t(window_[j + 1]) << 8 |
                                  window_[j + 2];
        return (key * 2654435761u) >> (32 - HashBits);
    }

    void Insert(std::size_t j)
    {
        if (j + MinMatch > window_.size())
            return;
        const std::uint32_t h = Hash(j);
        prev_[j] = head_[h];
        head_[h] = static_cast<std::int64_t>(j);
    }

    std::vector<std::uint8_t> window_;
    std::vector<std::int64_t> prev_;
    std::vector<std::int64_t> head_;
    std::size_t size_;
};

class Encoder {
public:
    explicit Encoder(const std::uint8_t* data) : data_(data) {}

    void Literal(std::size_t pos)
    {
        code_.Put(data_[pos], out_);
        code_.Count(data_[pos]);
    }

    void Copy(const Match& match)
    {
        const int symbol = LengthSymbolBase + match.length;
        code_.Put(symbol, out_);
        code_.Count(symbol);
        Positions.Put(match.distance - 1, out_);
    }

    const AdaptiveCode& Code() const { return code_; }
    std::vector<std::uint8_t> Finish() { return out_.Finish(); }

private:
    const std::uint8_t* data_;
    AdaptiveCode code_;
    BitWriter out_;
};

constexpr std::size_t ProgressStep = 1 << 16;

std::vector<std::uint8_t> CompressGreedy(const std::uint8_t* data, std::size_t size,
                                         const CompressProgress& progress)
{
    MatchFinder finder(data, size);
    Encoder encoder(data);
    std::vector<Match> matches;
    std::size_t nextReport = ProgressStep;
    for (std::size_t pos = 0; pos < size;) {
        finder.Find(pos, matches);
        if (matches.empty()) {
            encoder.Literal(pos++);
        } else {
            const Match& longest = matches.back();
            encoder.Copy(longest);
            for (std::size_t k = 1; k < std::size_t(longest.length); ++k)
                finder.Skip(pos + k);
            pos += longest.length;
        }
        if (progress && pos >= nextReport) {
            progress(pos);
            nextReport = pos + ProgressStep;
        }
    }
    return encoder.Finish();
}

// The optimal parse works block by block: the cheapest way through a stretch of
// the input by the code lengths the adaptive code has at its start, of which the
// steps that cover the block are coded (which moves the code on for the next
// block). The stretch reaches one longest match beyond the block, so that no
// match is cut at the block's end.
constexpr std::size_t ParseBlock = 4096;

struct Step {
    std::uint32_t cost = std::numeric_limits<std::uint32_t>::max();
    Match from{1, 0};  // how this point was reached: a literal (length 1) or a match
};

struct CodeLengths {
    std::array<std::uint32_t, SymbolCount> symbol{};

    explicit CodeLengths(const AdaptiveCode& code)
    {
        for (int s = 0; s < SymbolCount; ++s)
            symbol[s] = static_cast<std::uint32_t>(code.Length(s));
    }

    std::uint32_t OfMatch(int length, int distance) const
    {
        return symbol[LengthSymbolBase + length] + Positions.Bits(distance - 1);
    }
};

// The matches of every input position, found once, in order, and kept while a
// parse may still use them.
class MatchLists {
public:
    MatchLists(const std::uint8_t* data, std::size_t size) : finder_(data, size) {}

    // Makes the lists of positions first to end - 1 available and drops earlier ones.
    void Cover(std::size_t first, std::size_t end)
    {
        for (; first_ < first; ++first_)
            lists_.pop_front();
        for (std::size_t pos = first_ + lists_.size(); pos < end; ++pos) {
            lists_.emplace_back();
            finder_.Find(pos, lists_.back());
        }
    }

    const std::vector<Match>& At(std::size_t pos) const { return lists_[pos - first_]; }

private:
    MatchFinder finder_;
    std::deque<std::vector<Match>> lists_;
    std::size_t first_ = 0;
};

// The cheapest parse of data[start, end), as a list of steps in order.
std::vector<Match> CheapestParse(const std::uint8_t* data, std::size_t start, std::size_t end,
                                 const MatchLists& lists, const CodeLengths& lengths)
{
    const std::size_t count = end - start;
    std::vector<Step> steps(count + 1);
    steps[0].cost = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t here = steps[k].cost;
        const std::uint32_t literal = here + lengths.symbol[data[start + k]];
        if (literal < steps[k + 1].cost)
            steps[k + 1] = {literal, {1, 0}};
        int length = MinMatch;
        const int room = static_cast<int>(std::min<std::size_t>(LookAhead, count - k));
        for (const Match& m : lists.At(start + k))
            for (; length <= m.length && length <= room; ++length) {
                const std::uint32_t cost = here + lengths.OfMatch(length, m.distance);
                Step& target = steps[k + length];
                if (cost < target.cost)
                    target = {cost, {length, m.distance}};
            }
    }
    std::vector<Match> parse;
    for (std::size_t k = count; k > 0; k -= steps[k].from.length)
        parse.push_back(steps[k].from);
    std::reverse(parse.begin(), parse.end());
    return parse;
}

// The longest match at every position of data[start, end), as a parse.
std::vector<Match> GreedyParse(std::size_t start, std::size_t end, const MatchLists& lists)
{
    std::vector<Match> parse;
    for (std::size_t pos = start; pos < end;) {
        const auto& matches = lists.At(pos);
        Match step{1, 0};
        if (!matches.empty() && matches.back().length >= MinMatch) {
            step = matches.back();
            step.length = static_cast<int>(std::min<std::size_t>(step.length, end - pos));
            if (step.length < MinMatch)
                step = {1, 0};
        }
        parse.push_back(step);
        pos += step.length;
    }
    return parse;
}

// The bits a parse of data from pos takes when coded with the given code, which
// moves on as the encoder's would.
std::uint64_t CodedBits(AdaptiveCode& code, const std::uint8_t* data, std::size_t pos,
                        const std::vector<Match>& parse)
{
    std::uint64_t bits = 0;
    for (const Match& step : parse) {
        const int symbol = step.length == 1 ? data[pos] : LengthSymbolBase + step.length;
        bits += code.Length(symbol);
        code.Count(symbol);
        if (step.length > 1)
            bits += Positions.Bits(step.distance - 1);
        pos += step.length;
    }
    return bits;
}

// The cheapest of a few parses of data[start, end): by the code lengths at the
// start, then twice by those the code would have after the previous candidate
// (which lets the parse follow the statistics of the stretch itself), and the
// greedy one; each measured by coding it.
std::vector<Match> ChooseParse(const std::uint8_t* data, std::size_t start, std::size_t end,
                               const MatchLists& lists, const AdaptiveCode& code)
{
    AdaptiveCode trial = code;
    std::vector<Match> best = GreedyParse(start, end, lists);
    std::uint64_t bestBits = CodedBits(trial, data, start, best);
    AdaptiveCode lengthsFrom = code;
    for (int round = 0; round < 3; ++round) {
        std::vector<Match> parse = CheapestParse(data, start, end, lists, CodeLengths(lengthsFrom));
        trial = code;
        const std::uint64_t bits = CodedBits(trial, data, start, parse);
        lengthsFrom = trial;
        if (bits < bestBits) {
            bestBits = bits;
            best = std::move(parse);
        }
    }
    return best;
}

std::vector<std::uint8_t> CompressOptimal(const std::uint8_t* data, std::size_t size,
                                          const CompressProgress& progress)
{
    MatchLists lists(data, size);
    Encoder encoder(data);
    std::size_t nextReport = ProgressStep;
    for (std::size_t pos = 0; pos < size;) {
        const std::size_t blockEnd = std::min(size, pos + ParseBlock);
        const std::size_t end = std::min(size, blockEnd + LookAhead);
        lists.Cover(pos, end);
        for (const Match& step : ChooseParse(data, pos, end, lists, encoder.Code())) {
            if (pos >= blockEnd)
                break;
            if (step.length == 1)
                encoder.Literal(pos);
            else
                encoder.Copy(step);
            pos += step.length;
        }
        if (progress && pos >= nextReport) {
            progress(pos);
            nextReport = pos + ProgressStep;
        }
    }
    return encoder.Finish();
}

}  // namespace

std::vector<std::uint8_t> LzhCompress(const std::uint8_t* data, std::size_t size, ParseMode mode,
                                      const CompressProgress& progress)
{
    std::vector<std::uint8_t> stream = CompressGreedy(data, size, mode == ParseMode::Greedy ? progress : nullptr);
    if (mode == ParseMode::Optimal) {
        // Where the parse has nothing to choose (long runs, incompressible data) the
        // block-wise cost estimate can lose a few bytes; the greedy stream is then kept.
        std::vector<std::uint8_t> optimal = CompressOptimal(data, size, progress);
        if (optimal.size() <= stream.size())
            stream = std::move(optimal);
    }
    if (progress)
        progress(size);
    return stream;
}

std::vector<std::uint8_t> LzhCompress(const std::uint8_t* data, std::size_t size, ParseMode mode)
{
    return LzhCompress(data, size, mode, CompressProgress());
}
