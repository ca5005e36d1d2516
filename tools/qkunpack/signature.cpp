/*
 * Reports whether an executable carries an Authenticode certificate table, how that lies to the
 * trailer, and who signed. ReadSignature finds the table through the PE fields and, if it is of
 * reasonable size and inside the file, hands its bytes to SignerSubject, which walks the DER
 * structure down to the first signer and the certificate it names. The parsing works on views into
 * the table's bytes and copies text only at the end. Malformed data gives an empty signer, not an
 * error, and no signature is verified.
 */
#include "signature.h"

#include <algorithm>
#include <cstring>

namespace {

// A DER element's contents, and what is left after it.
struct Der {
    // Points into the table's buffer and owns nothing, so a Der, and an Element or Certificate
    // holding one, must not outlive that buffer.
    const std::uint8_t* Bytes = nullptr;
    std::size_t Size = 0;

    bool Empty() const { return Size == 0; }
    bool operator==(const Der& other) const { return Size == other.Size && std::memcmp(Bytes, other.Bytes, Size) == 0; }
};

struct Element {
    std::uint8_t Tag = 0;
    Der Content;
};

// Takes the next element of definite length off the front of in.
bool Next(Der& in, Element& element)
{
    // On failure in stays where it was, so what could not be parsed is still there for the caller
    // to notice. On success it moves past the whole element; nested elements are read from a copy
    // of Content.
    if (in.Size < 2)
        return false;
    element.Tag = in.Bytes[0];
    std::size_t length = in.Bytes[1];
    std::size_t header = 2;
    // Long form: the low seven bits give the number of length bytes, which follow with the highest
    // first. 82 01 0A has a width of 2, a length of 0x010A = 266 and a header of 4 bytes.
    if (length & 0x80) {
        const std::size_t width = length & 0x7F;
        if (width == 0 || width > 4 || in.Size < 2 + width)
            return false;  // indefinite, or too long for a signature
        length = 0;
        for (std::size_t i = 0; i < width; ++i)
            length = length << 8 | in.Bytes[2 + i];
        header += width;
    }
    // header is at most in.Size here, so the subtraction cannot wrap, whereas header + length
    // could where size_t has 32 bits.
    if (length > in.Size - header)
        return false;
    element.Content = {in.Bytes + header, length};
    in.Bytes += header + length;
    in.Size -= header + length;
    return true;
}

// The next element, which must have the tag.
bool Expect(Der& in, std::uint8_t tag, Element& element)
{
    // An element with another tag is consumed all the same, so where several tags are allowed, use
    // Next and look at Tag, as ReadCertificate does.
    return Next(in, element) && element.Tag == tag;
}

constexpr std::uint8_t Sequence = 0x30, Set = 0x31, Integer = 0x02, Oid = 0x06, Explicit0 = 0xA0;

struct AttributeName {
    std::vector<std::uint8_t> Oid;
    const char* Name;
};

const AttributeName Attributes[] = {
    {{0x55, 0x04, 0x03}, "CN"},
    {{0x55, 0x04, 0x06}, "C"},
    {{0x55, 0x04, 0x07}, "L"},
    {{0x55, 0x04, 0x08}, "ST"},
    {{0x55, 0x04, 0x0A}, "O"},
    {{0x55, 0x04, 0x0B}, "OU"},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, "emailAddress"},
};

std::string AttributeText(const Der& oid)
{
    for (const AttributeName& attribute : Attributes)
        if (oid.Size == attribute.Oid.size() && std::memcmp(oid.Bytes, attribute.Oid.data(), oid.Size) == 0)
            return attribute.Name;
    std::string dotted;  // an attribute without a short name, as its number
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < oid.Size; ++i) {
        // Numbers are stored seven bits to a byte, the high bit meaning that more follow: 86 48
        // gives 6 * 128 + 72 = 840.
        value = value << 7 | (oid.Bytes[i] & 0x7F);
        if (oid.Bytes[i] & 0x80)
            continue;
        if (dotted.empty()) {  // the first number holds the first two arcs
            // The first arc is at most 2, and only under 2 may the second exceed 39, hence the
            // cap: 42 gives "1.2", 85 gives "2.5" and 120 gives "2.40".
            const std::uint64_t arc = std::min<std::uint64_t>(value / 40, 2);
            dotted = std::to_string(arc) + "." + std::to_string(value - 40 * arc);
        } else {
            dotted += "." + std::to_string(value);
        }
        value = 0;
    }
    return dotted;
}

// A value's characters; anything but printable ASCII and UTF-8 bytes shows as "?".
std::string ValueText(const Der& value)
{
    std::string text;
    for (std::size_t i = 0; i < value.Size; ++i) {
        const std::uint8_t c = value.Bytes[i];
        // The value's string type is not looked at, so text with two bytes to a character shows
        // its zero bytes: 00 41 becomes "?A".
        text += c >= 0x20 && c != 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

// A Name: RDNs, each a set of type and value, as "CN=..., O=...".
std::string NameText(Der name)
{
    std::string text;
    Element rdn;
    while (Expect(name, Set, rdn)) {
        Element pair, type, value;
        Der attributes = rdn.Content;
        while (Expect(attributes, Sequence, pair)) {
            Der fields = pair.Content;
            // The value may have any of several string tags, so Next takes it whatever its tag.
            if (!Expect(fields, Oid, type) || !Next(fields, value))
                return std::string();
            text += (text.empty() ? "" : ", ") + AttributeText(type.Content) + "=" + ValueText(value.Content);
        }
    }
    // Bytes that could not be parsed are still in name; then no text is given rather than part of
    // a subject.
    return name.Empty() ? text : std::string();
}

// The issuer, serial number and subject of an X.509 certificate.
struct Certificate {
    // Contents without tag and length, kept as raw bytes because the signer is matched byte for
    // byte.
    Der Issuer, Serial, Subject;
};

// certificate: the contents of a Certificate, whose first element is the TBSCertificate.
bool ReadCertificate(Der certificate, Certificate& out)
{
    Element tbs, field, issuer, subject, serial;
    if (!Expect(certificate, Sequence, tbs))
        return false;
    Der fields = tbs.Content;
    if (!Next(fields, field))
        return false;
    if (field.Tag == Explicit0 && !Next(fields, field))  // the version, when not 1
        return false;
    // field is now the serial number either way: the first element when the version is left out,
    // otherwise the one after it. The two reads into field below step over the signature algorithm
    // and the validity, which stand before the issuer and the subject.
    serial = field;
    if (serial.Tag != Integer || !Expect(fields, Sequence, field) || !Expect(fields, Sequence, issuer) ||
        !Expect(fields, Sequence, field) || !Expect(fields, Sequence, subject))
        return false;
    out = {issuer.Content, serial.Content, subject.Content};
    return true;
}

const std::uint8_t SignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

// PKCS#7 ContentInfo of SignedData: the certificate whose issuer and serial number
// the first SignerInfo names.
std::string SignerOfSignedData(Der data)
{
    Element info, oid, wrapped, signedData, element;
    if (!Expect(data, Sequence, info))
        return std::string();
    Der fields = info.Content;
    if (!Expect(fields, Oid, oid) || !(oid.Content == Der{SignedDataOid, sizeof SignedDataOid}) ||
        !Expect(fields, Explicit0, wrapped))
        return std::string();
    Der inner = wrapped.Content;
    if (!Expect(inner, Sequence, signedData))
        return std::string();
    Der body = signedData.Content;
    // Version, digest algorithms and content must be there in this order, but their values are not
    // used, so one element serves for all three.
    if (!Expect(body, Integer, element) || !Expect(body, Set, element) || !Expect(body, Sequence, element))
        return std::string();
    std::vector<Certificate> certificates;
    Element signerInfos;
    // Certificates and revocation lists are both optional, so the rest is sorted by tag, and
    // anything else is passed over.
    while (Next(body, element)) {
        if (element.Tag == Explicit0) {  // [0] IMPLICIT SET OF Certificate
            Der list = element.Content;
            Element one;
            while (Next(list, one)) {
                Certificate certificate;
                // A certificate that cannot be read is left out without giving up, as the signer's
                // may be another one.
                if (one.Tag == Sequence && ReadCertificate(one.Content, certificate))
                    certificates.push_back(certificate);
            }
        } else if (element.Tag == Set) {
            signerInfos = element;
        }
    }
    // If no set of signers was found, this is empty and the next Expect fails.
    Der infos = signerInfos.Content;
    Element signer, version, sid, issuer, serial;
    if (!Expect(infos, Sequence, signer))
        return std::string();
    Der signerFields = signer.Content;
    // The signer must be named by issuer and serial number, a SEQUENCE; one named by a key
    // identifier has another tag and gives no text.
    if (!Expect(signerFields, Integer, version) || !Expect(signerFields, Sequence, sid))
        return std::string();
    Der issuerAndSerial = sid.Content;
    if (!Expect(issuerAndSerial, Sequence, issuer) || !Expect(issuerAndSerial, Integer, serial))
        return std::string();
    // The table may hold the issuers' certificates as well. A serial number is unique only within
    // its issuer, so both must agree.
    for (const Certificate& certificate : certificates)
        if (certificate.Issuer == issuer.Content && certificate.Serial == serial.Content)
            return NameText(certificate.Subject);
    return std::string();
}

constexpr std::size_t WinCertificateHeader = 8;  // dwLength, wRevision, wCertificateType
constexpr std::uint16_t PkcsSignedData = 2;

}  // namespace

std::string SignerSubject(const std::vector<std::uint8_t>& table)
{
    if (table.size() < WinCertificateHeader)
        return std::string();
    // Little-endian, and the length includes the header: 08 05 00 00 is 1288, which leaves 1280
    // bytes of data. The top byte is widened first, as shifting it by 24 as an int could reach the
    // sign bit. Only the table's first entry is read.
    const std::size_t length = table[0] | table[1] << 8 | table[2] << 16 | std::size_t(table[3]) << 24;
    const std::uint16_t type = static_cast<std::uint16_t>(table[6] | table[7] << 8);
    // The lower bound keeps the subtraction below from wrapping, the upper one keeps the view
    // inside the table.
    if (type != PkcsSignedData || length < WinCertificateHeader || length > table.size())
        return std::string();
    return SignerOfSignedData({table.data() + WinCertificateHeader, length - WinCertificateHeader});
}

// A table larger than this is not read for its signer; Authenticode tables are a few KiB.
constexpr std::int64_t MaxTableRead = 1 << 20;

SignatureReport ReadSignature(File::Handle& file, const TrailerPlace& place, bool hasTrailer)
{
    SignatureReport report;
    const PeSignatureFields fields = ReadPeSignatureFields(file);
    // A size of zero means unsigned, and the report goes back as constructed.
    if (fields.TableSize == 0)
        return report;
    const std::int64_t size = File::Size(file);
    report.Present = true;
    report.TableOffset = fields.TableOffset;
    report.TableSize = fields.TableSize;
    report.EndsFile = TableEndsFile(fields, size);
    // place is taken to say something about a trailer only when one was found.
    report.TrailerSigned = hasTrailer && place.CertificateTable != 0;
    report.Padding = place.Padding;
    // A table that runs past the end of the file or exceeds 1 MiB is still reported as present,
    // only without a signer. Otherwise the read moves the file's position, so callers must seek
    // again before reading on.
    if (fields.TableOffset + fields.TableSize <= size && fields.TableSize <= MaxTableRead) {
        std::vector<std::uint8_t> table(static_cast<std::size_t>(fields.TableSize));
        File::Seek(file, fields.TableOffset);
        File::ReadExactly(file, table.data(), static_cast<std::uint32_t>(table.size()));
        report.Signer = SignerSubject(table);
    }
    return report;
}
