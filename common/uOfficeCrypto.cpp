#include "common/uOfficeCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/uCompoundFile.h"

namespace {

constexpr size_t kAesBlock = 16;
constexpr size_t kAgileSegment = 4096;
constexpr uint32_t kStandardSpinCount = 50000;
constexpr size_t kMaxSaltSize = 1024;
constexpr size_t kMaxPasswordUnits = 4096;
constexpr const char* kPasswordEncryptorUri = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// The block keys that tell the agile scheme's derived keys and IVs apart.
constexpr unsigned char kBlockVerifierInput[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr unsigned char kBlockVerifierValue[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr unsigned char kBlockKeyValue[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
constexpr unsigned char kBlockHmacKey[8] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
constexpr unsigned char kBlockHmacValue[8] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

constexpr unsigned char kOle2Magic[8] = {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1};

// Bytes that hold a secret (a password, a hash of it, a key): wiped when they go. The size
// is fixed at creation, so no copy is ever left behind by a reallocation.
class TSecret {
public:
    TSecret() = default;
    explicit TSecret(size_t Size) : b_(Size, 0) {}
    ~TSecret() { Wipe(); }
    TSecret(const TSecret&) = delete;
    TSecret& operator=(const TSecret&) = delete;
    TSecret(TSecret&& Other) noexcept : b_(std::move(Other.b_)) {}
    TSecret& operator=(TSecret&& Other) noexcept {
        Wipe();
        b_ = std::move(Other.b_);
        return *this;
    }
    unsigned char* data() { return b_.data(); }
    const unsigned char* data() const { return b_.data(); }
    size_t size() const { return b_.size(); }

private:
    void Wipe() {
        if (!b_.empty()) OPENSSL_cleanse(b_.data(), b_.size());
        b_.clear();
    }
    std::vector<unsigned char> b_;
};

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

uint32_t Le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }
void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
size_t RoundUpToBlock(size_t n) { return (n + kAesBlock - 1) / kAesBlock * kAesBlock; }

// The password as UTF-16LE, the form both schemes hash. Malformed UTF-8 becomes U+FFFD
// (such a password simply does not match). False for a password longer than any writer
// accepts.
bool PasswordUtf16(const std::string& Password, TSecret& Out) {
    std::vector<uint16_t> units;
    units.reserve(Password.size());
    const size_t n = Password.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(Password[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
            len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            uint32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            bool ok = i + len <= n;
            for (size_t k = 1; ok && k < len; ++k) {
                const unsigned char d = static_cast<unsigned char>(Password[i + k]);
                ok = (d & 0xC0) == 0x80;
                v = v << 6 | (d & 0x3F);
            }
            const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            if (ok && v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) cp = v;
            else len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            units.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(uint16_t(cp));
        }
    }
    const bool fits = units.size() <= kMaxPasswordUnits;
    if (fits) {
        Out = TSecret(units.size() * 2);
        for (size_t i = 0; i < units.size(); ++i) {
            Out.data()[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
            Out.data()[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
        }
    }
    if (!units.empty()) OPENSSL_cleanse(units.data(), units.size() * sizeof(uint16_t));
    return fits;
}

// ---------------------------------------------------------------------------
// Hashes and ciphers (OpenSSL EVP).

struct THash {
    const EVP_MD* Md = nullptr;
    size_t Size = 0;
};

// The hash the descriptor names; false for any other name.
bool HashByName(const std::string& Name, THash& Hash) {
    static const std::map<std::string, const EVP_MD* (*)()> known = {
        {"SHA1", EVP_sha1},     {"SHA-1", EVP_sha1},     {"SHA256", EVP_sha256}, {"SHA-256", EVP_sha256},
        {"SHA384", EVP_sha384}, {"SHA-384", EVP_sha384}, {"SHA512", EVP_sha512}, {"SHA-512", EVP_sha512}};
    const auto it = known.find(Name);
    if (it == known.end()) return false;
    Hash.Md = it->second();
    Hash.Size = size_t(EVP_MD_get_size(Hash.Md));
    return Hash.Md && Hash.Size > 0 && Hash.Size <= EVP_MAX_MD_SIZE;
}

struct TDigestCtx {
    EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
    ~TDigestCtx() { EVP_MD_CTX_free(Ctx); }
};

struct TPart {
    const unsigned char* Data;
    size_t Size;
};

// Out (Hash.Size bytes) := the hash of the parts in order; false when OpenSSL fails.
bool Digest(EVP_MD_CTX* Ctx, const THash& Hash, std::initializer_list<TPart> Parts, unsigned char* Out) {
    if (!Ctx || EVP_DigestInit_ex(Ctx, Hash.Md, nullptr) != 1) return false;
    for (const TPart& p : Parts)
        if (p.Size && EVP_DigestUpdate(Ctx, p.Data, p.Size) != 1) return false;
    unsigned int n = 0;
    return EVP_DigestFinal_ex(Ctx, Out, &n) == 1 && n == Hash.Size;
}

bool Digest(const THash& Hash, std::initializer_list<TPart> Parts, unsigned char* Out) {
    TDigestCtx ctx;
    return Digest(ctx.Ctx, Hash, Parts, Out);
}

// H0 = hash(salt + password), then Spin rounds of hash(round number + previous hash).
bool IteratedHash(const THash& Hash, const unsigned char* Salt, size_t SaltSize, const TSecret& Password, uint32_t Spin,
                  TSecret& Out) {
    Out = TSecret(Hash.Size);
    TDigestCtx ctx;
    if (!Digest(ctx.Ctx, Hash, {{Salt, SaltSize}, {Password.data(), Password.size()}}, Out.data())) return false;
    unsigned char round[4];
    for (uint32_t i = 0; i < Spin; ++i) {
        PutLe32(round, i);
        if (!Digest(ctx.Ctx, Hash, {{round, 4}, {Out.data(), Out.size()}}, Out.data())) return false;
    }
    return true;
}

// The first Size bytes of Data, filled up with 0x36 when Data is shorter (the format's rule
// for keys and IVs made from hashes).
TSecret FitTo(const unsigned char* Data, size_t DataSize, size_t Size) {
    TSecret out(Size);
    std::memset(out.data(), 0x36, Size);
    std::memcpy(out.data(), Data, std::min(DataSize, Size));
    return out;
}

const EVP_CIPHER* AesCipher(size_t KeyBytes, bool Cbc) {
    switch (KeyBytes) {
        case 16: return Cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
        case 24: return Cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
        case 32: return Cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
        default: return nullptr;
    }
}

// Decrypts Size bytes (a whole number of AES blocks, no padding) of In into Out with AES
// of Key's size, CBC when Iv is given, ECB otherwise; false when OpenSSL fails.
bool AesDecrypt(const TSecret& Key, const unsigned char* Iv, const unsigned char* In, size_t Size, unsigned char* Out) {
    const EVP_CIPHER* cipher = AesCipher(Key.size(), Iv != nullptr);
    if (!cipher || Size % kAesBlock) return false;
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, Key.data(), Iv) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    constexpr size_t kChunk = 1 << 20;
    for (size_t done = 0; done < Size;) {
        const size_t n = std::min(kChunk, Size - done);
        int outLen = 0;
        if (EVP_DecryptUpdate(ctx.get(), Out + done, &outLen, In + done, int(n)) != 1 || size_t(outLen) != n) return false;
        done += n;
    }
    int tail = 0;
    return EVP_DecryptFinal_ex(ctx.get(), Out + Size, &tail) == 1 && tail == 0;
}

// Decrypts the first Size bytes of Cipher (rounded up to whole blocks, which Cipher must
// hold) into a secret of Size bytes.
bool DecryptField(const TSecret& Key, const unsigned char* Iv, const std::string& Cipher, size_t Size, TSecret& Out) {
    const size_t whole = RoundUpToBlock(Size);
    if (Size == 0 || Cipher.size() < whole) return false;
    TSecret plain(whole);
    if (!AesDecrypt(Key, Iv, Bytes(Cipher), whole, plain.data())) return false;
    Out = FitTo(plain.data(), whole, Size);
    return true;
}

// The plain size at the head of the "EncryptedPackage" stream, checked against the cap and
// against the cipher text present (whole AES blocks); false when it does not fit.
bool PackageSize(const std::string& Stream, uint64_t& Size) {
    if (Stream.size() < 8) return false;
    Size = Le64(Bytes(Stream));
    const uint64_t present = Stream.size() - 8;
    return Size <= OfficeCryptoMaxPackageSize && RoundUpToBlock(size_t(Size)) <= present;
}

// ---------------------------------------------------------------------------
// The agile descriptor: a bounded reader of start tags and their attributes. Nothing is
// expanded: a document type declaration refuses the descriptor, and attribute values are
// taken as written (the values read here are numbers, names and Base64).

struct TXmlTag {
    std::string Name;  // local name, without a namespace prefix
    std::map<std::string, std::string> Attributes;
};

std::string LocalName(const std::string& Name) {
    const size_t colon = Name.find(':');
    return colon == std::string::npos ? Name : Name.substr(colon + 1);
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsXmlNameEnd(char c) { return IsXmlSpace(c) || c == '/' || c == '>' || c == '='; }

// The next start tag from Pos on: 1 read into Tag, 0 none left, -1 malformed or refused.
int NextStartTag(const std::string& Xml, size_t& Pos, TXmlTag& Tag) {
    constexpr size_t kMaxAttributes = 64;
    const size_t n = Xml.size();
    for (;;) {
        const size_t lt = Xml.find('<', Pos);
        if (lt == std::string::npos) return 0;
        if (Xml.compare(lt, 4, "<!--") == 0) {
            const size_t end = Xml.find("-->", lt + 4);
            if (end == std::string::npos) return -1;
            Pos = end + 3;
            continue;
        }
        if (lt + 1 < n && Xml[lt + 1] == '!') return -1;  // DOCTYPE, ENTITY or CDATA
        if (lt + 1 < n && (Xml[lt + 1] == '?' || Xml[lt + 1] == '/')) {
            const size_t end = Xml.find('>', lt + 1);
            if (end == std::string::npos) return -1;
            Pos = end + 1;
            continue;
        }
        size_t i = lt + 1;
        while (i < n && !IsXmlNameEnd(Xml[i])) ++i;
        if (i == lt + 1) return -1;
        Tag.Name = LocalName(Xml.substr(lt + 1, i - lt - 1));
        Tag.Attributes.clear();
        for (;;) {
            while (i < n && IsXmlSpace(Xml[i])) ++i;
            if (i >= n) return -1;
            if (Xml[i] == '>' || Xml[i] == '/') {
                const size_t end = Xml.find('>', i);
                if (end == std::string::npos) return -1;
                Pos = end + 1;
                return 1;
            }
            const size_t nameStart = i;
            while (i < n && !IsXmlNameEnd(Xml[i])) ++i;
            const std::string name = Xml.substr(nameStart, i - nameStart);
            while (i < n && IsXmlSpace(Xml[i])) ++i;
            if (name.empty() || i >= n || Xml[i] != '=') return -1;
            ++i;
            while (i < n && IsXmlSpace(Xml[i])) ++i;
            if (i >= n || (Xml[i] != '"' && Xml[i] != '\'')) return -1;
            const size_t close = Xml.find(Xml[i], i + 1);
            if (close == std::string::npos) return -1;
            if (Tag.Attributes.size() >= kMaxAttributes) return -1;
            Tag.Attributes[name.rfind("xmlns", 0) == 0 ? name : LocalName(name)] = Xml.substr(i + 1, close - i - 1);
            i = close + 1;
        }
    }
}

// Strict Base64 (white space allowed); false on any other character or a bad length.
bool DecodeBase64(const std::string& Text, std::string& Out) {
    Out.clear();
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (const char c : Text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') { ++pad; continue; }
        else if (IsXmlSpace(c)) continue;
        else return false;
        if (pad) return false;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            Out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return pad <= 2 && bits < 6;
}

// A decimal attribute no larger than Max; false when absent or malformed.
bool UIntAttribute(const TXmlTag& Tag, const char* Name, uint64_t Max, uint64_t& Value) {
    const auto it = Tag.Attributes.find(Name);
    if (it == Tag.Attributes.end() || it->second.empty() || it->second.size() > 12) return false;
    Value = 0;
    for (const char c : it->second) {
        if (c < '0' || c > '9') return false;
        Value = Value * 10 + uint64_t(c - '0');
    }
    return Value <= Max;
}

bool Base64Attribute(const TXmlTag& Tag, const char* Name, std::string& Value) {
    const auto it = Tag.Attributes.find(Name);
    return it != Tag.Attributes.end() && DecodeBase64(it->second, Value) && !Value.empty();
}

std::string TextAttribute(const TXmlTag& Tag, const char* Name) {
    const auto it = Tag.Attributes.find(Name);
    return it == Tag.Attributes.end() ? std::string() : it->second;
}

// The cipher and hash of a "keyData" or password "encryptedKey" element.
struct TAgileCipher {
    THash Hash;
    size_t KeyBytes = 0;
    std::string Salt;
};

// Reads the cipher parameters: AES in CBC mode with 16-byte blocks and 128, 192 or 256-bit
// keys, a SHA-1 or SHA-2 hash of its declared size, a salt of its declared size.
bool ReadAgileCipher(const TXmlTag& Tag, TAgileCipher& Cipher) {
    uint64_t saltSize = 0, blockSize = 0, keyBits = 0, hashSize = 0;
    if (!UIntAttribute(Tag, "saltSize", kMaxSaltSize, saltSize) || saltSize == 0) return false;
    if (!UIntAttribute(Tag, "blockSize", 4096, blockSize) || blockSize != kAesBlock) return false;
    if (!UIntAttribute(Tag, "keyBits", 1024, keyBits) || (keyBits != 128 && keyBits != 192 && keyBits != 256)) return false;
    if (!UIntAttribute(Tag, "hashSize", 1024, hashSize)) return false;
    if (TextAttribute(Tag, "cipherAlgorithm") != "AES" || TextAttribute(Tag, "cipherChaining") != "ChainingModeCBC")
        return false;
    if (!HashByName(TextAttribute(Tag, "hashAlgorithm"), Cipher.Hash) || Cipher.Hash.Size != hashSize) return false;
    if (!Base64Attribute(Tag, "saltValue", Cipher.Salt) || Cipher.Salt.size() != saltSize) return false;
    Cipher.KeyBytes = size_t(keyBits / 8);
    return true;
}

struct TAgileInfo {
    TAgileCipher KeyData;
    bool HasIntegrity = false;
    std::string EncryptedHmacKey, EncryptedHmacValue;
    TAgileCipher Password;
    uint32_t SpinCount = 0;
    std::string EncryptedVerifierHashInput, EncryptedVerifierHashValue, EncryptedKeyValue;
};

// Reads the descriptor; false when it is malformed, out of bounds, or has no password key.
bool ReadAgileInfo(const std::string& Xml, TAgileInfo& Info) {
    bool haveKeyData = false, havePassword = false, inPasswordEncryptor = false;
    TXmlTag tag;
    size_t pos = 0;
    int r;
    while ((r = NextStartTag(Xml, pos, tag)) == 1) {
        if (tag.Name == "keyData" && !haveKeyData) {
            if (!ReadAgileCipher(tag, Info.KeyData)) return false;
            haveKeyData = true;
        } else if (tag.Name == "dataIntegrity" && !Info.HasIntegrity) {
            if (!Base64Attribute(tag, "encryptedHmacKey", Info.EncryptedHmacKey) ||
                !Base64Attribute(tag, "encryptedHmacValue", Info.EncryptedHmacValue))
                return false;
            Info.HasIntegrity = true;
        } else if (tag.Name == "keyEncryptor") {
            inPasswordEncryptor = TextAttribute(tag, "uri") == kPasswordEncryptorUri;
        } else if (tag.Name == "encryptedKey" && inPasswordEncryptor && !havePassword) {
            uint64_t spin = 0;
            if (!ReadAgileCipher(tag, Info.Password) || !UIntAttribute(tag, "spinCount", OfficeCryptoMaxSpinCount, spin) ||
                !Base64Attribute(tag, "encryptedVerifierHashInput", Info.EncryptedVerifierHashInput) ||
                !Base64Attribute(tag, "encryptedVerifierHashValue", Info.EncryptedVerifierHashValue) ||
                !Base64Attribute(tag, "encryptedKeyValue", Info.EncryptedKeyValue))
                return false;
            Info.SpinCount = uint32_t(spin);
            havePassword = true;
        }
    }
    return r == 0 && haveKeyData && havePassword;
}

// The agile scheme (see the file note of the header).
TOfficeDecryptResult DecryptAgile(const std::string& Descriptor, const std::string& Stream, const TSecret& Password,
                                  std::string& Package) {
    TAgileInfo info;
    if (!ReadAgileInfo(Descriptor, info)) return odrUnsupported;
    const TAgileCipher& pw = info.Password;
    const TAgileCipher& kd = info.KeyData;
    uint64_t size = 0;
    if (!PackageSize(Stream, size)) return odrUnsupported;

    TSecret h;
    if (!IteratedHash(pw.Hash, Bytes(pw.Salt), pw.Salt.size(), Password, info.SpinCount, h)) return odrUnsupported;
    // Each key is hash(H + block key), cut or filled to the key size.
    auto keyFor = [&](const unsigned char* Block, TSecret& Key) {
        TSecret full(pw.Hash.Size);
        if (!Digest(pw.Hash, {{h.data(), h.size()}, {Block, 8}}, full.data())) return false;
        Key = FitTo(full.data(), full.size(), pw.KeyBytes);
        return true;
    };
    const TSecret pwIv = FitTo(Bytes(pw.Salt), pw.Salt.size(), kAesBlock);
    TSecret key, verifierInput, verifierValue, verifierHash(pw.Hash.Size);
    if (!keyFor(kBlockVerifierInput, key) || !DecryptField(key, pwIv.data(), info.EncryptedVerifierHashInput, pw.Salt.size(), verifierInput))
        return odrUnsupported;
    if (!keyFor(kBlockVerifierValue, key) ||
        !DecryptField(key, pwIv.data(), info.EncryptedVerifierHashValue, pw.Hash.Size, verifierValue))
        return odrUnsupported;
    if (!Digest(pw.Hash, {{verifierInput.data(), verifierInput.size()}}, verifierHash.data())) return odrUnsupported;
    if (CRYPTO_memcmp(verifierHash.data(), verifierValue.data(), pw.Hash.Size) != 0) return odrWrongPassword;

    TSecret secret;
    if (!keyFor(kBlockKeyValue, key) || !DecryptField(key, pwIv.data(), info.EncryptedKeyValue, kd.KeyBytes, secret))
        return odrUnsupported;

    // An IV made from the key salt and a block key or segment number.
    auto ivFor = [&](const unsigned char* Block, size_t BlockSize) {
        std::vector<unsigned char> full(kd.Hash.Size);
        if (!Digest(kd.Hash, {{Bytes(kd.Salt), kd.Salt.size()}, {Block, BlockSize}}, full.data())) return TSecret();
        return FitTo(full.data(), full.size(), kAesBlock);
    };
    if (info.HasIntegrity) {
        const TSecret ivKey = ivFor(kBlockHmacKey, 8), ivValue = ivFor(kBlockHmacValue, 8);
        TSecret hmacKey, hmacValue;
        if (!ivKey.size() || !ivValue.size() ||
            !DecryptField(secret, ivKey.data(), info.EncryptedHmacKey, kd.Hash.Size, hmacKey) ||
            !DecryptField(secret, ivValue.data(), info.EncryptedHmacValue, kd.Hash.Size, hmacValue))
            return odrUnsupported;
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int macSize = 0;
        if (!HMAC(kd.Hash.Md, hmacKey.data(), int(hmacKey.size()), Bytes(Stream), Stream.size(), mac, &macSize) ||
            macSize != kd.Hash.Size || CRYPTO_memcmp(mac, hmacValue.data(), macSize) != 0)
            return odrUnsupported;  // the package was changed or damaged after it was written
    }

    std::string plain(size_t(size), '\0');
    unsigned char segment[kAgileSegment];
    for (uint64_t offset = 0, index = 0; offset < size; offset += kAgileSegment, ++index) {
        const size_t want = size_t(std::min<uint64_t>(kAgileSegment, size - offset));
        unsigned char number[4];
        PutLe32(number, uint32_t(index));
        const TSecret iv = ivFor(number, 4);
        if (!iv.size() || !AesDecrypt(secret, iv.data(), Bytes(Stream) + 8 + offset, RoundUpToBlock(want), segment))
            return odrUnsupported;
        std::memcpy(plain.data() + offset, segment, want);
    }
    Package = std::move(plain);
    return odrOk;
}

// ---------------------------------------------------------------------------
// The standard scheme.

constexpr uint32_t kFlagCryptoApi = 0x04, kFlagExternal = 0x10, kFlagAes = 0x20;
constexpr size_t kStandardHeaderMin = 32;
constexpr size_t kStandardVerifierSize = 4 + 16 + 16 + 4 + 32;

TOfficeDecryptResult DecryptStandard(const std::string& Info, const std::string& Stream, const TSecret& Password,
                                     std::string& Package) {
    const unsigned char* p = Bytes(Info);
    if (Info.size() < 12) return odrUnsupported;
    const uint32_t headerSize = Le32(p + 8);
    if (headerSize < kStandardHeaderMin || headerSize > Info.size() - 12 ||
        Info.size() - 12 - headerSize < kStandardVerifierSize)
        return odrUnsupported;
    const unsigned char* header = p + 12;
    const uint32_t flags = Le32(header), algId = Le32(header + 8), algIdHash = Le32(header + 12), keyBits = Le32(header + 16);
    if (!(flags & kFlagCryptoApi) || !(flags & kFlagAes) || (flags & kFlagExternal)) return odrUnsupported;
    if (algIdHash != 0 && algIdHash != 0x8004) return odrUnsupported;
    size_t keyBytes = 0;
    switch (algId) {
        case 0: case 0x660E: keyBytes = 16; break;
        case 0x660F: keyBytes = 24; break;
        case 0x6610: keyBytes = 32; break;
        default: return odrUnsupported;
    }
    if (keyBits != keyBytes * 8) return odrUnsupported;
    const unsigned char* verifier = header + headerSize;
    if (Le32(verifier) != 16 || Le32(verifier + 36) != 20) return odrUnsupported;
    const unsigned char* salt = verifier + 4;
    const unsigned char* encryptedVerifier = verifier + 20;
    const unsigned char* encryptedVerifierHash = verifier + 40;
    uint64_t size = 0;
    if (!PackageSize(Stream, size)) return odrUnsupported;

    THash sha1;
    HashByName("SHA1", sha1);
    TSecret h, hFinal(sha1.Size);
    if (!IteratedHash(sha1, salt, 16, Password, kStandardSpinCount, h)) return odrUnsupported;
    const unsigned char block0[4] = {0, 0, 0, 0};
    if (!Digest(sha1, {{h.data(), h.size()}, {block0, 4}}, hFinal.data())) return odrUnsupported;
    // The key is the first bytes of hash(0x36 pad ^ H) + hash(0x5C pad ^ H).
    TSecret pad(64), derived(2 * sha1.Size);
    for (int half = 0; half < 2; ++half) {
        std::memset(pad.data(), half ? 0x5C : 0x36, 64);
        for (size_t i = 0; i < sha1.Size; ++i) pad.data()[i] ^= hFinal.data()[i];
        if (!Digest(sha1, {{pad.data(), 64}}, derived.data() + half * sha1.Size)) return odrUnsupported;
    }
    const TSecret key = FitTo(derived.data(), derived.size(), keyBytes);

    TSecret plainVerifier(16), plainHash(32), verifierHash(sha1.Size);
    if (!AesDecrypt(key, nullptr, encryptedVerifier, 16, plainVerifier.data()) ||
        !AesDecrypt(key, nullptr, encryptedVerifierHash, 32, plainHash.data()) ||
        !Digest(sha1, {{plainVerifier.data(), 16}}, verifierHash.data()))
        return odrUnsupported;
    if (CRYPTO_memcmp(verifierHash.data(), plainHash.data(), sha1.Size) != 0) return odrWrongPassword;

    std::string plain(RoundUpToBlock(size_t(size)), '\0');
    if (!AesDecrypt(key, nullptr, Bytes(Stream) + 8, plain.size(), reinterpret_cast<unsigned char*>(plain.data())))
        return odrUnsupported;
    plain.resize(size_t(size));
    Package = std::move(plain);
    return odrOk;
}

// ---------------------------------------------------------------------------
// The compound file (libgsf, in the decoding helper).

enum class TStreams { Read, NotEncrypted, Damaged };

// Opens Bytes as a compound file and reads its two encryption streams (either pointer may
// be null when its stream is not wanted).
TStreams ReadEncryptedStreams(const std::string& Bytes, std::string* Info, std::string* Package) {
    if (Bytes.size() < 512 || std::memcmp(Bytes.data(), kOle2Magic, sizeof kOle2Magic) != 0) return TStreams::NotEncrypted;
    const uint64_t packageMax = OfficeCryptoMaxPackageSize + 8 + kAgileSegment;
    TCompoundFile ole = ReadCompoundFile(Bytes.data(), Bytes.size(), {"EncryptionInfo", "EncryptedPackage"},
                                         std::max(packageMax, OfficeCryptoMaxInfoSize), false);
    if (ole.Status != dsOk) return TStreams::Damaged;
    const auto info = ole.Streams.find("EncryptionInfo");
    const auto package = ole.Streams.find("EncryptedPackage");
    if (info == ole.Streams.end() || package == ole.Streams.end()) return TStreams::NotEncrypted;
    if (info->second.size() > OfficeCryptoMaxInfoSize || package->second.size() > packageMax) return TStreams::Damaged;
    if (Info) *Info = std::move(info->second);
    if (Package) *Package = std::move(package->second);
    return TStreams::Read;
}

}  // namespace

bool IsEncryptedOfficePackage(const std::string& Bytes) {
    return ReadEncryptedStreams(Bytes, nullptr, nullptr) == TStreams::Read;
}

TOfficeDecryptResult DecryptOfficeStreams(const std::string& EncryptionInfo, const std::string& EncryptedPackage,
                                          const std::string& Password, std::string& Package) {
    if (EncryptionInfo.size() < 8 || EncryptionInfo.size() > OfficeCryptoMaxInfoSize) return odrUnsupported;
    const unsigned char* p = Bytes(EncryptionInfo);
    const uint32_t major = uint32_t(p[0]) | uint32_t(p[1]) << 8, minor = uint32_t(p[2]) | uint32_t(p[3]) << 8;
    const bool agile = major == 4 && minor == 4;
    const bool standard = (major == 2 || major == 3 || major == 4) && minor == 2;
    if (!agile && !standard) return odrUnsupported;  // extensible or unknown
    try {
        TSecret password;
        if (!PasswordUtf16(Password, password)) return odrWrongPassword;
        return agile ? DecryptAgile(EncryptionInfo.substr(8), EncryptedPackage, password, Package)
                     : DecryptStandard(EncryptionInfo, EncryptedPackage, password, Package);
    } catch (const std::bad_alloc&) {
        return odrUnsupported;
    }
}

TOfficeDecryptResult DecryptOfficePackage(const std::string& Ole2Bytes, const std::string& Password, std::string& Package) {
    std::string info, stream;
    switch (ReadEncryptedStreams(Ole2Bytes, &info, &stream)) {
        case TStreams::NotEncrypted: return odrNotEncrypted;
        case TStreams::Damaged: return odrUnsupported;
        case TStreams::Read: break;
    }
    return DecryptOfficeStreams(info, stream, Password, Package);
}
