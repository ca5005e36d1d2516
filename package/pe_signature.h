#pragma once
// Where an Authenticode signature sits in a PE image. The optional header's security
// directory (data directory 4) gives the file position and size of the certificate
// table, which a signing tool appends at the end of the file, 8-byte aligned; the
// signed range is the whole file but the table itself, the header's CheckSum and the
// directory entry. Reading never trusts the header: a position or size that leaves
// the file, or a header cut short, reads as no table.

#include "runtime/file_layer.h"

#include <cstdint>

// A certificate table starts at a multiple of 8 bytes; a signing tool puts zero bytes
// before it when the file's length is not one.
constexpr std::int64_t CertificateTableAlignment = 8;

// The zero bytes that make size a multiple of the alignment.
constexpr std::int64_t AlignmentPadding(std::int64_t size)
{
    return (CertificateTableAlignment - size % CertificateTableAlignment) % CertificateTableAlignment;
}

struct PeSignatureFields {
    bool IsPeImage = false;               // MZ, a PE signature and a PE32 or PE32+ optional header
    std::int64_t CheckSumPosition = -1;   // of the optional header's 4-byte CheckSum
    std::int64_t DirectoryPosition = -1;  // of the security directory's 8 bytes; -1: the header has none
    std::int64_t TableOffset = 0;         // the certificate table as the directory gives it
    std::int64_t TableSize = 0;           // 0: no table
};

// Reads the fields from an open file. File failures raise File::InOutError; bytes that
// are no PE image give IsPeImage false.
PeSignatureFields ReadPeSignatureFields(File::Handle& file);

// Whether the directory names a table that lies inside the file and ends where the
// file ends: the only place a signature's table may be for the trailer to sit before it.
bool TableEndsFile(const PeSignatureFields& fields, std::int64_t fileSize);
