// The signer's subject that qkunpack reads from a certificate table, on PKCS#7 data
// built by hand: the sound case, and the damage a hostile table can carry.

#include "tools/qkunpack/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A DER element of definite length (short or long form).
Bytes Tlv(std::uint8_t tag, const Bytes& content)
{
    Bytes out{tag};
    const std::size_t size = content.size();
    if (size < 0x80) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        out.push_back(static_cast<std::uint8_t>(size));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A Name of one RDN per attribute: CN (2.5.4.3) and O (2.5.4.10), and one of a type
// without a short name (2.5.4.97).
Bytes Name(const std::string& common, const std::string& organisation)
{
    const auto rdn = [](std::uint8_t type, std::uint8_t stringTag, const std::string& value) {
        return Tlv(0x31, Tlv(0x30, Join({Tlv(0x06, {0x55, 0x04, type}), Tlv(stringTag, Text(value))})));
    };
    return Tlv(0x30, Join({rdn(0x03, 0x0C, common), rdn(0x0A, 0x13, organisation), rdn(0x61, 0x0C, "X")}));
}

Bytes Certificate(const Bytes& serial, const Bytes& issuer, const Bytes& subject)
{
    const Bytes tbs = Tlv(
        0x30, Join({Tlv(0xA0, Tlv(0x02, {0x02})), Tlv(0x02, serial), Tlv(0x30, {}), issuer, Tlv(0x30, {}), subject}));
    return Tlv(0x30, Join({tbs, Tlv(0x30, {}), Tlv(0x03, {0x00})}));
}

// WIN_CERTIFICATE (revision 2.0, PKCS#7 signed data) around a ContentInfo whose
// SignerInfo names the issuer and serial number given, with a decoy certificate
// first.
Bytes Table(const Bytes& signerSerial, std::uint16_t type = 2)
{
    const Bytes issuer = Name("Quillmark Test CA", "Quillmark Software");
    const Bytes certificates = Tlv(0xA0, Join({Certificate({0x07}, issuer, Name("Someone Else", "Elsewhere")),
                                               Certificate({0x2A}, issuer, Name("Publisher", "Quillmark"))}));
    const Bytes signerInfo = Tlv(0x30, Join({Tlv(0x02, {0x01}), Tlv(0x30, Join({issuer, Tlv(0x02, signerSerial)}))}));
    const Bytes signedData =
        Tlv(0x30, Join({Tlv(0x02, {0x01}), Tlv(0x31, {}), Tlv(0x30, {}), certificates, Tlv(0x31, signerInfo)}));
    const Bytes info =
        Tlv(0x30, Join({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}), Tlv(0xA0, signedData)}));
    const std::uint32_t length = static_cast<std::uint32_t>(8 + info.size());
    Bytes table{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0, 0x00, 0x02,
                static_cast<std::uint8_t>(type),   static_cast<std::uint8_t>(type >> 8)};
    table.insert(table.end(), info.begin(), info.end());
    table.resize((table.size() + 7) / 8 * 8);  // aligned, as signing tools leave it
    return table;
}

}  // namespace

TEST(SignerSubject, ReadsTheSignersCertificateAndNothingOfADamagedTable)
{
    const Bytes sound = Table({0x2A});
    Bytes cutShort(sound.begin(), sound.begin() + 200);
    cutShort[0] = 200;  // the entry's own length agrees, the DER runs past it
    Bytes indefinite = sound;
    indefinite[9] = 0x80;  // the ContentInfo's length: indefinite, which DER does not allow
    Bytes overlong = sound;
    overlong[0] = 0xFF;  // the entry claims more bytes than the table has
    const struct {
        const char* What;
        Bytes Table;
        std::string Subject;
    } cases[] = {
        {"sound", sound, "CN=Publisher, O=Quillmark, 2.5.4.97=X"},
        {"no certificate for the signer", Table({0x2B}), ""},
        {"an entry that is no PKCS#7 data", Table({0x2A}, 1), ""},
        {"DER cut short", cutShort, ""},
        {"an indefinite length", indefinite, ""},
        {"an entry longer than the table", overlong, ""},
        {"fewer bytes than the entry's header", Bytes{8, 0, 0}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignerSubject(c.Table), c.Subject) << c.What;
}
