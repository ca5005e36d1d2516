/*
 * Puts CRC-32s of the expanded data into the spare bytes behind the names of a file table, reads
 * them back, and turns a mismatch into sentences that name files. Writer and reader both derive
 * the layout from the name lengths alone, through AnchorOf and HasMemberCrcRoom, so they agree on
 * every position without storing one. ExpandedChecksums computes the sums as the stream passes;
 * its part 0 is the main program and part i + 1 is member i. DamagedParts compares those parts
 * with the record, and MembersWithoutOwnCrc lists what that comparison leaves open.
 */
#include "integrity_record.h"

#include "crc32.h"
#include "file_names.h"
#include "product_names.h"

#include <algorithm>

namespace {

constexpr std::uint8_t StreamMark[IntegrityMarkSize] = {0x11, 0x51, 0x4B, 0xC3};
constexpr std::uint8_t MembersMark[IntegrityMarkSize] = {0x12, 0x51, 0x4B, 0xC3};

std::size_t SpareRoom(const FileEntry& entry)
{
    // A name of full length or longer gives 0; the bare subtraction would wrap around to a huge
    // unsigned number.
    return entry.Name.size() < MaxNameLength ? MaxNameLength - entry.Name.size() : 0;
}

bool StartsWith(const std::string& spare, std::size_t at, const std::uint8_t (&mark)[IntegrityMarkSize])
{
    // The length is tested first, so a short or empty spare is simply no match. The bytes are
    // compared unsigned, since 0xC3 in a signed char would be negative and never equal the mark.
    return spare.size() >= at + IntegrityMarkSize &&
           std::equal(mark, mark + IntegrityMarkSize, reinterpret_cast<const std::uint8_t*>(spare.data()) + at);
}

std::uint32_t Read32(const std::string& spare, std::size_t at)
{
    std::uint32_t value = 0;
    // Goes from the highest byte down, so the bytes 78 56 34 12 give 0x12345678. The caller makes
    // sure that four bytes stand at this position. Without the cast a byte from 0x80 up could be
    // sign-extended and overwrite the higher bits.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(spare[at + i]);
    return value;
}

void Put(std::string& spare, const std::uint8_t* bytes, std::size_t size)
{
    spare.append(reinterpret_cast<const char*>(bytes), size);
}

void Put32(std::string& spare, std::uint32_t value)
{
    // Lowest byte first, the order Read32 expects.
    for (int shift = 0; shift < 32; shift += 8)
        spare.push_back(static_cast<char>(value >> shift & 0xFF));
}

int AnchorOf(const FileTable& table)
{
    // The first fit counts, not the roomiest: with names of 12, 10 and 5 characters the anchor is
    // index 1. Changing a name's length can therefore move the anchor, and a record written before
    // is then looked for in the wrong place.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (SpareRoom(table[i]) >= StreamCrcRoom)
            return static_cast<int>(i);
    return -1;
}

// Where the member's own CRC goes in its spare bytes: in the anchor after the
// stream's CRC.
std::size_t MemberCrcAt(int index, int anchor)
{
    return index == anchor ? StreamCrcRoom : 0;
}

bool HasMemberCrcRoom(const FileTable& table, int index, int anchor)
{
    // For the anchor this asks for 8 + 4 = 12 spare bytes, for any other record 4. A 10-character
    // anchor name leaves 9, enough for the stream's CRC but not for its own.
    return SpareRoom(table[index]) >= MemberCrcAt(index, anchor) + MemberCrcSize;
}

// Every record but the anchor must hold its member's CRC; the anchor holds its own
// when its name leaves the room.
bool EveryMemberCrcFits(const FileTable& table, int anchor)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<int>(i) != anchor && !HasMemberCrcRoom(table, static_cast<int>(i), anchor))
            return false;
    return true;
}

}  // namespace

IntegrityRoom IntegrityRoomOf(const FileTable& table)
{
    const int anchor = AnchorOf(table);
    if (anchor < 0)
        return IntegrityRoom::None;
    return EveryMemberCrcFits(table, anchor) ? IntegrityRoom::StreamAndMembers : IntegrityRoom::StreamOnly;
}

IntegrityRecord ReadIntegrityRecord(const FileTable& table)
{
    IntegrityRecord record;
    const int anchor = AnchorOf(table);
    if (anchor < 0)
        return record;
    const std::string& spare = table[anchor].Spare;
    const bool withMembers = StartsWith(spare, 0, MembersMark);
    if (!withMembers && !StartsWith(spare, 0, StreamMark))
        return record;
    record.Present = true;
    record.Anchor = anchor;
    record.StreamCrc = Read32(spare, IntegrityMarkSize);
    // The stream's CRC is already in the record here, so leaving early gives up the members' CRCs
    // only.
    if (!withMembers || !EveryMemberCrcFits(table, anchor))
        return record;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int index = static_cast<int>(i);
        const bool present = HasMemberCrcRoom(table, index, anchor);
        // An anchor without room still gets an entry, so that both vectors keep the table's
        // indexes. MemberCrcKnown tells this filler 0 from a CRC that really is 0.
        record.MemberCrcs.push_back(present ? Read32(table[i].Spare, MemberCrcAt(index, anchor)) : 0);
        record.MemberCrcKnown.push_back(present);
    }
    record.MemberCrcsPresent = true;
    return record;
}

IntegrityRoom WriteIntegrityRecord(FileTable& table, std::uint32_t streamCrc,
                                   const std::vector<std::uint32_t>& memberCrcs)
{
    const IntegrityRoom room = IntegrityRoomOf(table);
    // A list of CRCs that does not match the table in length is not used at all; the record then
    // falls back to the stream's CRC.
    const bool withMembers = room == IntegrityRoom::StreamAndMembers && memberCrcs.size() == table.size();
    const int anchor = AnchorOf(table);
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::string& spare = table[i].Spare;
        // Put and Put32 append, so old contents must go first. Without an anchor every spare ends
        // up as zeros only, which also wipes an earlier record.
        spare.clear();
        if (static_cast<int>(i) == anchor) {
            Put(spare, withMembers ? MembersMark : StreamMark, IntegrityMarkSize);
            Put32(spare, streamCrc);
        }
        if (withMembers && HasMemberCrcRoom(table, static_cast<int>(i), anchor))
            Put32(spare, memberCrcs[i]);
        // Fills up to the full room with zeros, so that the name and its spare bytes together keep
        // their fixed length.
        spare.resize(SpareRoom(table[i]), '\0');
    }
    return room == IntegrityRoom::StreamAndMembers && !withMembers ? IntegrityRoom::StreamOnly : room;
}

ExpandedChecksums::ExpandedChecksums(const FileTable& table, std::int32_t expandedSize)
{
    if (!FindPackageFaults(table, expandedSize).empty())
        return;
    // The main program ends where the first member starts. With a first Offset of 1000 and sizes 0
    // and 200 the ends are 1000, 1000 and 1200. The sums are made in 64 bits, so Offset + Size
    // cannot overflow.
    partEnds_.push_back(table.front().Offset);
    for (const FileEntry& entry : table)
        partEnds_.push_back(std::int64_t(entry.Offset) + entry.Size);
}

void ExpandedChecksums::FinishPart()
{
    parts_.push_back(partCrc_);
    // Combining needs the length of the appended part, so this must come before partStart_ moves
    // on.
    combined_ = Crc32Combine(combined_, partCrc_, position_ - partStart_);
    partStart_ = position_;
    partCrc_ = 0;
}

void ExpandedChecksums::Add(const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        // Empty members end where they start: finish every part that ends here.
        while (parts_.size() < partEnds_.size() && partEnds_[parts_.size()] == position_)
            FinishPart();
        // The next end now lies beyond position_, so each round takes at least one byte and the
        // loop ends. Past the last end, or with no ends at all, the rest of the block goes into
        // the open part.
        const std::int64_t partEnd =
            parts_.size() < partEnds_.size() ? partEnds_[parts_.size()] : position_ + std::int64_t(size);
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(partEnd - position_, size));
        partCrc_ = Crc32Update(partCrc_, bytes, take);
        position_ += static_cast<std::int64_t>(take);
        bytes += take;
        size -= take;
    }
    // Closes parts that end exactly with the block, as the last one does, so PartCrcs is complete
    // after the final Add without a closing call.
    while (parts_.size() < partEnds_.size() && partEnds_[parts_.size()] == position_)
        FinishPart();
}

std::uint32_t ExpandedChecksums::StreamCrc() const
{
    // Includes the part still open, so it holds after any Add and changes nothing.
    return Crc32Combine(combined_, partCrc_, position_ - partStart_);
}

std::string ChecksumMismatchFault()
{
    return "its data does not match its checksum";
}

static bool CarriesOwnCrc(const IntegrityRecord& record, std::size_t member)
{
    return record.MemberCrcsPresent && member < record.MemberCrcKnown.size() && record.MemberCrcKnown[member];
}

static std::string MemberText(const FileTable& table, std::size_t i)
{
    return "member " + std::to_string(i + 1) + " " + QuotedName(table[i].Name);
}

// "a", "a and b", "a, b and c"; with "or" for "and" as asked.
static std::string ListText(const std::vector<std::string>& items, const char* last = " and ")
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    return text;
}

std::vector<std::size_t> MembersWithoutOwnCrc(const FileTable& table, const IntegrityRecord& record)
{
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!CarriesOwnCrc(record, i))
            members.push_back(i);
    return members;
}

std::string OwnCrcCoverage(const FileTable& table, const IntegrityRecord& record)
{
    const std::vector<std::size_t> without = MembersWithoutOwnCrc(table, record);
    if (!record.MemberCrcsPresent)
        return "no member carries a CRC-32 of its own (a name of more than 15 characters leaves no room for "
               "them), nor does the main program";
    if (without.empty())
        return "each member carries a CRC-32 of its own too; the main program does not";
    std::vector<std::string> names;
    for (std::size_t i : without)
        names.push_back(MemberText(table, i));
    if (without.size() == table.size())
        return ListText(names) + " and the main program carry no CRC-32 of their own (no name leaves room)";
    return "each member carries a CRC-32 of its own too but " + ListText(names) + ", whose name" +
           (without.size() == 1 ? " leaves" : "s leave") + " no room, and the main program";
}

std::vector<std::string> DamagedParts(const FileTable& table, const IntegrityRecord& record,
                                      const std::vector<std::uint32_t>& partCrcs)
{
    std::vector<std::string> damaged;
    // One CRC for the main program and one per member are needed; an ExpandedChecksums that got an
    // unsound table has none, and nothing can be said.
    if (partCrcs.size() != table.size() + 1)
        return damaged;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (CarriesOwnCrc(record, i) && partCrcs[i + 1] != record.MemberCrcs[i])
            damaged.push_back(MemberText(table, i) + " is damaged: its bytes do not match its CRC-32");
    // The main program always starts the list, as no record holds a CRC for it. The caller must
    // already know that the stream's CRC failed: the last two cases below find the culprit by
    // elimination and would blame a sound file otherwise.
    std::vector<std::string> uncleared{"the main program " + QuotedName(MainProgramName)};
    for (std::size_t i : MembersWithoutOwnCrc(table, record))
        uncleared.push_back(MemberText(table, i));
    if (uncleared.size() == table.size() + 1)
        damaged.push_back("the check cannot tell which file is damaged, since no file carries a CRC-32 of its own");
    else if (!damaged.empty())
        damaged.push_back("the check cannot clear " + ListText(uncleared) + ", which carr" +
                          (uncleared.size() == 1 ? "ies no CRC-32 of its own" : "y no CRC-32 of their own") +
                          " (damage in the compressed data changes every file decoded after it, too)");
    else if (uncleared.size() == 1)
        damaged.push_back(uncleared.front() + " is damaged: every member matches its CRC-32");
    else
        damaged.push_back(ListText(uncleared, " or ") +
                          ", which carry no CRC-32 of their own, is damaged: every other member matches its CRC-32");
    return damaged;
}
