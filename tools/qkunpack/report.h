#pragma once
// The reports of "list" and "test", for people and as JSON for scripts. The text
// goes to out, but for the faults, which go to err, one line each ("qkunpack:
// MEDIUM: fault: ..."); out is flushed before them, so that a terminal shows each
// in its place.
//
// The JSON shape, one object (fields always present, in this order):
//   "command": "list" or "test",  "medium": path,  "executableSize": bytes,
//   "trailer": whether the file carries a readable trailer,
//   "expandedSize", "compressedSize": bytes,
//   "mainProgram": {"name", "offset", "size", "placement", "crc"} or null without a
//                  trailer ("crc" null: the main program has no CRC-32 of its own),
//   "members": [{"name", "offset", "size", "placement", "crc"}...] in table order,
//              "crc" the member's own CRC-32 as recorded ("0x1234ABCD"), or null,
//   "volumes": [{"name", "path", "present", "size"}...],
//   "integrity": {"record": whether the trailer carries the integrity record,
//                 "streamCrc": "0x1234ABCD" as recorded, or null, "memberCrcs": whether
//                 members' CRCs are recorded too, "withoutOwnCrc": the names of the
//                 files without a CRC-32 of their own (the main program first; empty
//                 without a record)},
//   "signature": {"present": whether the PE security directory names a certificate
//                 table, "certificateTableSize": bytes, "signer": the signer
//                 certificate's subject, or null when unreadable, "trailerSigned":
//                 whether the trailer lies inside the signed range, "padding": zero
//                 bytes between the trailer and the table}; the signature's
//                 cryptography is not checked (osslsigncode verify does that),
//   "stream": null unless decoded, else {"bytesUsed", "expandedBytes", "ranOut",
//             "overrun", "trailingBytes", "crc": the decoded bytes' CRC-32,
//             "crcMatches": whether it is the recorded one, null without a record},
//   "faults", "notes": arrays of sentences,  "sound": no faults.
// "placement" is "destination", "help" or "kept-if-present". Names (stored in
// Windows-1252) are given in UTF-8; control characters in strings are escaped
// (\u0000 to \u001F, \u007F, \u0080 to \u009F), so that no byte of the output
// drives a terminal.
//
// When the command fails (a file cannot be read, an interrupt), the object is
//   {"command", "medium", "error": {"exitCode", "message"}}.

#include "expansion.h"
#include "medium.h"

#include <ostream>

// technical: a CRC-32 column with each file's own CRC ("-" where it has none).
void WriteListText(std::ostream& out, std::ostream& err, const Medium& medium, bool technical);
void WriteTestText(std::ostream& out, std::ostream& err, const Medium& medium, const StreamReport* stream);
// The faults alone, on err.
void WriteFaultLines(std::ostream& err, const Medium& medium, const Findings& findings);

// stream is null for "list", and for "test" when the stream could not be decoded.
void WriteJson(std::ostream& out, const char* command, const Medium& medium, const StreamReport* stream);

void WriteJsonError(std::ostream& out, const std::string& command, const std::string& medium, int exitCode,
                    const std::string& message);
