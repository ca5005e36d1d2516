#pragma once
// The uninstall record: the CRC-32s (crc32.h) of the files an installation places,
// carried in the spare name bytes of the uninstaller's copy of the member table (the
// trailer qkpack appends to the uninstaller member, package_writer.h), so that the
// uninstaller removes a file only while its bytes are still those Setup placed.
//
// Layout (integers little-endian), in the copy only; the setup executable's trailer
// carries the integrity record instead (integrity_record.h). The anchor is the first
// FileRecord whose name leaves 8 spare bytes or more (L <= 11). Right after its name:
//
//   name bytes 1+L   .. 4+L   the mark: 13 51 4B C3
//   name bytes 5+L   .. 8+L   the CRC-32 of the anchor's file
//
// and right after the name of every other record whose name leaves 4 bytes (L <= 15):
// the CRC-32 of its file. A record's file is its member's Size bytes as Setup places
// them; but the uninstaller's own record, whose member holds this very copy and so
// cannot carry its own CRC, carries the CRC-32 of the main program as Setup leaves it
// (the bytes before the first member's Offset, which is its size). Every other spare
// byte is zero. A member whose name has 16 to 19 characters has no CRC (nor has the
// main program, if the uninstaller's name is that long), and a table whose names all
// have 12 characters or more has no record: the uninstaller cannot tell such a file
// from one changed after the installation, and keeps it. qkpack names such members.
//
// The mark is the integrity record's with another first byte, read in the same one
// place, so that an older copy (zeros) or another packer's bytes practically never
// read as a record; a CRC that is stale or garbled only makes the uninstaller keep a
// file it could have removed.

#include "package_format.h"

#include <cstdint>
#include <string>
#include <vector>

struct UninstallRecord {
    bool Present = false;
    std::uint32_t MainProgramCrc = 0;
    bool MainProgramCrcKnown = false;
    std::vector<std::uint32_t> MemberCrcs;  // in table order; the uninstaller's own is unknown
    std::vector<bool> MemberCrcKnown;
};

// The record a copy of the table carries (Present false when it carries none).
// uninstallerName: the uninstaller's member, letter case aside.
UninstallRecord ReadUninstallRecord(const FileTable& table, const std::string& uninstallerName);

// Writes the record into the table's Spare bytes (zeroing the others), as much of it
// as the names leave room for. memberCrcs: each member's CRC-32 in table order (the
// uninstaller's own is passed over). Returns the names of the files whose CRC has no
// room: members, and MainProgramName for the main program.
std::vector<std::string> WriteUninstallRecord(FileTable& table, const std::string& uninstallerName,
                                              std::uint32_t mainProgramCrc,
                                              const std::vector<std::uint32_t>& memberCrcs);

// Whether the file at path holds exactly size bytes whose CRC-32 is crc. Raises
// File::InOutError when it cannot be read.
bool HoldsBytesOf(const std::string& path, std::int64_t size, std::uint32_t crc);
