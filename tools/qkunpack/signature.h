#pragma once
// What qkunpack tells of a setup executable's Authenticode signature without
// checking its cryptography (that is osslsigncode verify's work): whether the PE
// security directory names a certificate table, its size, whether the trailer lies
// inside the signed range, and the signer's subject, read from the PKCS#7 data of
// the table's first certificate entry by a minimal DER reader.

#include "package/package_format.h"
#include "package/pe_signature.h"

#include <cstdint>
#include <string>
#include <vector>

struct SignatureReport {
    bool Present = false;  // the security directory names a certificate table
    std::int64_t TableOffset = 0;
    std::int64_t TableSize = 0;
    bool EndsFile = false;       // the table ends where the file ends
    bool TrailerSigned = false;  // the trailer lies inside the signed range: before a table that ends the file
    std::int64_t Padding = 0;    // zero bytes between the trailer and the table
    std::string Signer;          // the signer certificate's subject ("CN=..., O=..."); empty when unreadable
};

// Reads the signature of the open setup executable whose trailer was found at place
// (hasTrailer false: it has none). File failures raise File::InOutError.
SignatureReport ReadSignature(File::Handle& file, const TrailerPlace& place, bool hasTrailer);

// The subject of the signer's certificate in the bytes of a certificate table
// (WIN_CERTIFICATE entries holding PKCS#7 SignedData); empty when it cannot be read.
std::string SignerSubject(const std::vector<std::uint8_t>& table);
