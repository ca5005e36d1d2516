#pragma once
// The integrity record: CRC-32s (crc32.h) of the expanded stream, carried in the
// spare name bytes of the trailer's FileRecords (package_format.h): the 19 - L bytes
// after a name of L characters, which the format leaves undefined and every reader
// ignores. A medium with the record is a medium of the same format; readers that know
// the record verify the expanded data before they place any file.
//
// Layout (integers little-endian). The anchor is the first FileRecord whose name
// leaves 8 spare bytes or more (L <= 11). Right after its name:
//
//   name bytes 1+L   .. 4+L   the mark: 11 51 4B C3 (the stream's CRC)
//                              or       12 51 4B C3 (the stream's CRC and each member's)
//   name bytes 5+L   .. 8+L   the CRC-32 of the whole ExpandedStream (ExpandedSize bytes)
//
// With the second mark each member's CRC-32 (of its Size bytes) follows its own name:
// in every record but the anchor at name byte 1+L (L <= 15); in the anchor right after
// the stream's CRC when its name leaves the room (L <= 7; an 8.3 name rarely does, and
// then the anchor's member has no CRC of its own). Every other spare byte is zero. The
// packer writes the second mark when every other name leaves that room, the first when
// only the anchor's 8 bytes fit, and no record when no name has L <= 11.
//
// Readers look at the anchor alone. An independent packer's spare bytes practically
// never read as a record: the mark is not zero (zero-filled names), starts with a
// control character that no member name may hold (leftovers of an older, longer name),
// and random bytes match one of the two marks once in 2^31. A member CRC that its
// name cuts short (a name of a second-mark table longer than the layout allows, as a
// tool that edits names without knowing the record would leave it) is never read:
// the members' CRCs then count as absent, and the stream's CRC, always whole in the
// anchor, still counts. The members' CRCs only tell which file is damaged once the
// stream's CRC has failed, so stale ones can never refuse a sound medium.

#include "package_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int IntegrityMarkSize = 4;
constexpr int StreamCrcRoom = 8;  // the mark and the stream's CRC
constexpr int MemberCrcSize = 4;

struct IntegrityRecord {
    bool Present = false;  // the anchor carries a mark
    std::uint32_t StreamCrc = 0;
    bool MemberCrcsPresent = false;  // each member's CRC, in table order
    std::vector<std::uint32_t> MemberCrcs;
    std::vector<bool> MemberCrcKnown;  // false for an anchor without the room for its own
    int Anchor = -1;                   // the record holding the mark
};

// The record a table carries in its spare bytes (Present false when it carries none).
IntegrityRecord ReadIntegrityRecord(const FileTable& table);

// What the table's names leave room for.
enum class IntegrityRoom { None, StreamOnly, StreamAndMembers };
IntegrityRoom IntegrityRoomOf(const FileTable& table);

// Writes the record into the table's Spare bytes (zeroing the others), as much of it
// as the names leave room for; memberCrcs in table order. Returns what was written.
IntegrityRoom WriteIntegrityRecord(FileTable& table, std::uint32_t streamCrc,
                                   const std::vector<std::uint32_t>& memberCrcs);

// The CRC-32s of an expanded stream fed in order, a block at a time: of the whole
// stream, of the main program and of each member. The main program and members are
// cut where a sound table puts them (FindPackageFaults empty); for any other table
// only the stream's CRC is kept. One CRC pass over the bytes: the stream's CRC is
// combined from the parts'.
class ExpandedChecksums {
public:
    explicit ExpandedChecksums(const FileTable& table, std::int32_t expandedSize);
    void Add(const std::uint8_t* bytes, std::size_t size);
    std::uint32_t StreamCrc() const;
    // After the whole stream: the main program's CRC, then each member's.
    const std::vector<std::uint32_t>& PartCrcs() const { return parts_; }

private:
    void FinishPart();

    std::vector<std::int64_t> partEnds_;  // where the main program and each member end
    std::vector<std::uint32_t> parts_;
    std::int64_t position_ = 0;
    std::int64_t partStart_ = 0;
    std::uint32_t partCrc_ = 0;
    std::uint32_t combined_ = 0;  // of the finished parts
};

// The report of a mismatch, by Setup.exe and qkunpack alike: "The installation package
// is damaged: its data does not match its checksum".
std::string ChecksumMismatchFault();

// The members the record carries no CRC-32 of their own for, by index: all of them
// without the members' CRCs, else those whose names leave no room. The main program
// never has one of its own.
std::vector<std::size_t> MembersWithoutOwnCrc(const FileTable& table, const IntegrityRecord& record);

// Which files carry a CRC-32 of their own, for people: "each member carries a CRC-32
// of its own too but member 1 \"README.TXT\", whose name leaves no room, and the main
// program".
std::string OwnCrcCoverage(const FileTable& table, const IntegrityRecord& record);

// For qkunpack: after a mismatch of the stream's CRC, sentences naming each member
// whose own CRC fails, and the files the check cannot clear for want of their own.
std::vector<std::string> DamagedParts(const FileTable& table, const IntegrityRecord& record,
                                      const std::vector<std::uint32_t>& partCrcs);
