// Encrypted Office package fixtures for the tests: a small zip of stored entries, the
// agile (SHA-1/SHA-2 with AES-CBC) and standard (SHA-1 with AES-128-ECB) encryptors written
// from the format description with fixed salts and keys, and libgsf's compound-file writer
// that puts the two streams into an OLE2 file. A test that includes this header links
// libcrypto and libgsf-1 (PkgConfig::LIBCRYPTO and PkgConfig::GSF of the main build).
#pragma once

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace officefixture {

// Little-endian fields.
inline std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
    return s;
}
inline std::string Le16(uint16_t v) { return Le32(v).substr(0, 2); }
inline std::string Le64(uint64_t v) { return Le32(uint32_t(v)) + Le32(uint32_t(v >> 32)); }

// The zip CRC-32.
inline uint32_t Crc32(const std::string& Data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : Data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip of stored entries, in order.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& Entries) {
    std::string zip, central;
    for (const auto& [name, data] : Entries) {
        const std::string common = Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le16(0x21) + Le32(Crc32(data)) +
                                   Le32(uint32_t(data.size())) + Le32(uint32_t(data.size())) + Le16(uint16_t(name.size())) + Le16(0);
        central += Le32(0x02014b50) + Le16(20) + common + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(uint32_t(zip.size())) + name;
        zip += Le32(0x04034b50) + common + name + data;
    }
    const uint16_t count = uint16_t(Entries.size());
    return zip + central + Le32(0x06054b50) + Le16(0) + Le16(0) + Le16(count) + Le16(count) +
           Le32(uint32_t(central.size())) + Le32(uint32_t(zip.size())) + Le16(0);
}

// A zip shaped like a small workbook (not a complete one), larger than two 4096-byte
// segments of the agile scheme.
inline std::string WorkbookZip() {
    std::string sheet = "<worksheet><sheetData>";
    for (int r = 1; r <= 300; ++r) sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 7) + "</v></c></row>";
    sheet += "</sheetData></worksheet>";
    return MakeZip({{"[Content_Types].xml", "<Types/>"},
                    {"xl/workbook.xml", "<workbook><sheets><sheet name=\"Numbers\" sheetId=\"1\"/></sheets></workbook>"},
                    {"xl/worksheets/sheet1.xml", sheet}});
}

// n bytes of a fixed pattern (salts, keys, filler).
inline std::string Bytes(size_t n, unsigned char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(seed + 37 * i);
    return s;
}

// A password as the schemes hash it.
inline std::string Utf16Le(const std::u16string& s) {
    std::string out;
    for (const char16_t c : s) out += Le16(uint16_t(c));
    return out;
}
inline std::string AsciiUtf16Le(const std::string& s) { return Utf16Le(std::u16string(s.begin(), s.end())); }

// The digest of Data.
inline std::string Hash(const EVP_MD* Md, const std::string& Data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(Data.data(), Data.size(), out, &n, Md, nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

// A hash cut or filled with 0x36 to a key or IV size.
inline std::string Fit(std::string s, size_t n) {
    s.resize(n, '\x36');
    return s;
}

// AES encryption without padding (Data is zero-filled to whole blocks); CBC when Iv is set.
inline std::string AesEncrypt(const std::string& Key, const std::string& Iv, std::string Data) {
    Data.resize((Data.size() + 15) / 16 * 16, '\0');
    const EVP_CIPHER* c = Key.size() == 16 ? (Iv.empty() ? EVP_aes_128_ecb() : EVP_aes_128_cbc())
                                           : (Iv.empty() ? EVP_aes_256_ecb() : EVP_aes_256_cbc());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(Key.data()),
                       Iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(Iv.data()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(Data.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, reinterpret_cast<const unsigned char*>(Data.data()), int(Data.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + tail));
    return out;
}

// Base64 as the agile descriptor holds it.
inline std::string Base64(const std::string& s) {
    std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()), int(s.size()));
    out.resize(size_t(n));
    return out;
}

// hash(salt + password), then Spin rounds of hash(round + previous).
inline std::string IteratedHash(const EVP_MD* Md, const std::string& Salt, const std::string& Password16, uint32_t Spin) {
    std::string h = Hash(Md, Salt + Password16);
    for (uint32_t i = 0; i < Spin; ++i) h = Hash(Md, Le32(i) + h);
    return h;
}

// The two streams of an encrypted package.
struct TEncrypted {
    std::string Info, Package;
};

// The hash, key size and spin count of an agile fixture.
struct TAgileParams {
    const char* HashName = "SHA512";
    const EVP_MD* Md = EVP_sha512();
    size_t KeyBytes = 32;
    uint32_t Spin = 100000;
};

// The agile scheme, written from the format description with known salts and keys.
inline TEncrypted EncryptAgile(const std::string& Zip, const std::string& Password16, const TAgileParams& P) {
    const std::string pwSalt = Bytes(16, 3), kdSalt = Bytes(16, 11), secret = Bytes(P.KeyBytes, 19);
    const std::string verifierInput = Bytes(16, 29), hmacKey = Bytes(Hash(P.Md, "").size(), 41);
    const std::string h = IteratedHash(P.Md, pwSalt, Password16, P.Spin);
    auto key = [&](const char* block) { return Fit(Hash(P.Md, h + std::string(block, 8)), P.KeyBytes); };
    auto iv = [&](const std::string& block) { return Fit(Hash(P.Md, kdSalt + block), 16); };

    TEncrypted e;
    e.Package = Le64(Zip.size());
    for (size_t off = 0, i = 0; off < Zip.size(); off += 4096, ++i) e.Package += AesEncrypt(secret, iv(Le32(uint32_t(i))), Zip.substr(off, 4096));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    HMAC(P.Md, hmacKey.data(), int(hmacKey.size()), reinterpret_cast<const unsigned char*>(e.Package.data()), e.Package.size(), mac, &macSize);
    const std::string hmacValue(reinterpret_cast<char*>(mac), macSize);

    const std::string hashSize = std::to_string(Hash(P.Md, "").size()), keyBits = std::to_string(P.KeyBytes * 8);
    const std::string cipher = "blockSize=\"16\" keyBits=\"" + keyBits + "\" hashSize=\"" + hashSize +
                               "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + P.HashName + "\"";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
        "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
        "<keyData saltSize=\"16\" " + cipher + " saltValue=\"" + Base64(kdSalt) + "\"/>"
        "<dataIntegrity encryptedHmacKey=\"" + Base64(AesEncrypt(secret, iv("\x5f\xb2\xad\x01\x0c\xb9\xe1\xf6"), hmacKey)) +
        "\" encryptedHmacValue=\"" + Base64(AesEncrypt(secret, iv("\xa0\x67\x7f\x02\xb2\x2c\x84\x33"), hmacValue)) + "\"/>"
        "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
        "<p:encryptedKey spinCount=\"" + std::to_string(P.Spin) + "\" saltSize=\"16\" " + cipher + " saltValue=\"" + Base64(pwSalt) +
        "\" encryptedVerifierHashInput=\"" + Base64(AesEncrypt(key("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79"), pwSalt, verifierInput)) +
        "\" encryptedVerifierHashValue=\"" + Base64(AesEncrypt(key("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e"), pwSalt, Hash(P.Md, verifierInput))) +
        "\" encryptedKeyValue=\"" + Base64(AesEncrypt(key("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6"), pwSalt, secret)) +
        "\"/></keyEncryptor></keyEncryptors></encryption>";
    e.Info = Le16(4) + Le16(4) + Le32(0x40) + xml;
    return e;
}

// The standard scheme: AES-128-ECB, SHA-1 with 50,000 rounds.
inline TEncrypted EncryptStandard(const std::string& Zip, const std::string& Password16, uint32_t Flags = 0x24) {
    const std::string salt = Bytes(16, 5), verifier = Bytes(16, 77);
    const std::string hFinal = Hash(EVP_sha1(), IteratedHash(EVP_sha1(), salt, Password16, 50000) + Le32(0));
    std::string pad(64, '\x36');
    for (size_t i = 0; i < 20; ++i) pad[i] ^= hFinal[i];
    const std::string key = Hash(EVP_sha1(), pad).substr(0, 16);
    std::string csp = AsciiUtf16Le("Microsoft Enhanced RSA and AES Cryptographic Provider") + Le16(0);
    const std::string header = Le32(Flags) + Le32(0) + Le32(0x660E) + Le32(0x8004) + Le32(128) + Le32(0x18) + Le32(0) + Le32(0) + csp;
    TEncrypted e;
    e.Info = Le16(4) + Le16(2) + Le32(Flags) + Le32(uint32_t(header.size())) + header + Le32(16) + salt +
             AesEncrypt(key, "", verifier) + Le32(20) + AesEncrypt(key, "", Hash(EVP_sha1(), verifier));
    e.Package = Le64(Zip.size()) + AesEncrypt(key, "", Zip);
    return e;
}

// A compound file with the named streams, written by libgsf.
inline std::string MakeOle2(const std::vector<std::pair<std::string, std::string>>& Streams) {
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    for (const auto& [name, data] : Streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const std::string bytes(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
                            size_t(gsf_output_size(memory)));
    g_object_unref(memory);
    return bytes;
}

inline std::string MakeOle2(const TEncrypted& E) { return MakeOle2({{"EncryptionInfo", E.Info}, {"EncryptedPackage", E.Package}}); }

// An encrypted xlsx/docx file holding Zip, locked by Password (UTF-16), agile SHA-512/AES-256.
inline std::string EncryptedOfficeFile(const std::string& Zip, const std::u16string& Password, uint32_t Spin = 100000) {
    return MakeOle2(EncryptAgile(Zip, Utf16Le(Password), {"SHA512", EVP_sha512(), 32, Spin}));
}

}  // namespace officefixture
