// Damaged and hostile encrypted Office packages, under AddressSanitizer: every broken copy
// of a good fixture is refused without a crash and without a long key derivation, and no
// change anywhere in a file ever yields a package other than the one that was encrypted.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "OfficeCryptoFixture.h"
#include "common/uOfficeCrypto.h"

namespace {

using namespace officefixture;

// The fixtures are encrypted with the UTF-16LE form of this same password, while the decryptor is
// given the plain string, so a refusal in these tests comes from the damage and not from a wrong
// password.
const std::string kPassword = "Secret-7";

// Empties Package first, so a result left by an earlier call can't pass for output of this one.
TOfficeDecryptResult Decrypt(const std::string& File, std::string& Package) {
    Package.clear();
    return DecryptOfficePackage(File, kPassword, Package);
}

// Text with its first From replaced by To (a fixture that lacks From fails the test).
std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
    const size_t at = Text.find(From);
    // A non-fatal check, because the fatal ASSERT form needs a function returning void. The text
    // then goes back unchanged, and the guard below keeps replace() from throwing on npos.
    EXPECT_NE(at, std::string::npos) << From;
    if (at != std::string::npos) Text.replace(at, From.size(), To);
    return Text;
}

// One way to damage a package. Apply edits the streams in place, or assigns a whole new package
// when the case needs the standard scheme.
struct TBreak {
    const char* Name;
    std::function<void(TEncrypted&)> Apply;
};

TEST(OfficeCryptoDamaged, BrokenCopiesAreRefusedAsUnsupported) {
    const std::string zip = WorkbookZip();
    const std::string password16 = AsciiUtf16Le(kPassword);
    // The table's search strings depend on these parameters: 32 key bytes appear as keyBits="256",
    // and 1000 rounds as spinCount="1000". Change one and the matching replacements no longer find
    // their text.
    const TEncrypted good = EncryptAgile(zip, password16, {"SHA512", EVP_sha512(), 32, 1000});
    auto info = [](const std::string& From, const std::string& To) {
        // From and To are captured by value, since the arguments are temporaries that are gone by
        // the time the break is applied.
        return [From, To](TEncrypted& e) { e.Info = Replaced(e.Info, From, To); };
    };
    // The closing quote is left off here and in the replacement, so the one already in the
    // descriptor still ends the attribute.
    const std::string passwordUri = "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password";
    const TBreak breaks[] = {
        {"spin count over the limit", info("spinCount=\"1000\"", "spinCount=\"4000000000\"")},
        {"spin count one past the limit", info("spinCount=\"1000\"", "spinCount=\"10000001\"")},
        {"declared size past the stream", [](TEncrypted& e) { e.Package.replace(0, 8, Le64(e.Package.size())); }},
        {"declared size of 2^64-1", [](TEncrypted& e) { e.Package.replace(0, 8, std::string(8, '\xff')); }},
        {"package stream cut short", [](TEncrypted& e) { e.Package.resize(e.Package.size() / 2); }},
        {"package stream of 4 bytes", [](TEncrypted& e) { e.Package.resize(4); }},
        {"one cipher byte changed", [](TEncrypted& e) { e.Package[5000] ^= 1; }},
        {"descriptor garbage", [](TEncrypted& e) { e.Info = e.Info.substr(0, 8) + Bytes(3000, 17); }},
        {"descriptor cut in a tag", [](TEncrypted& e) { e.Info.resize(e.Info.find("<p:encryptedKey") + 30); }},
        {"descriptor with an entity declaration", info("<encryption ", "<!DOCTYPE e [<!ENTITY a \"aaaa\">]><encryption ")},
        {"salt size not the salt's", info("saltSize=\"16\"", "saltSize=\"4096\"")},
        {"key of 64 bits", info("keyBits=\"256\"", "keyBits=\"64\"")},
        {"hash size not the hash's", info("hashSize=\"64\"", "hashSize=\"20\"")},
        {"unknown hash", info("hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"MD5\"")},
        {"CFB chaining", info("ChainingModeCBC", "ChainingModeCFB")},
        {"verifier field too short", info("encryptedVerifierHashValue=\"", "encryptedVerifierHashValue=\"AAAA\" x=\"")},
        {"salt not Base64", info("saltValue=\"", "saltValue=\"%")},
        {"certificate key only", info(passwordUri, "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate")},
        {"extensible version 4.3", [](TEncrypted& e) { e.Info[2] = 3; }},
        {"unknown version 9.9", [](TEncrypted& e) { e.Info.replace(0, 4, Le16(9) + Le16(9)); }},
        {"info of 6 bytes", [](TEncrypted& e) { e.Info.resize(6); }},
        {"standard with RC4 (no AES flag)", [&](TEncrypted& e) { e = EncryptStandard(zip, password16, 0x04); }},
        {"standard header size past the stream",
         [&](TEncrypted& e) {
             e = EncryptStandard(zip, password16);
             // The size is so close to 2^32 that adding 16 to it in 32 bits would wrap to 0, so a
             // bounds check has to survive the overflow.
             e.Info.replace(8, 4, Le32(0xFFFFFFF0u));
         }},
        {"standard verifier cut off",
         [&](TEncrypted& e) {
             e = EncryptStandard(zip, password16);
             e.Info.resize(e.Info.size() - 10);
         }},
        {"standard declared size past the stream",
         [&](TEncrypted& e) {
             e = EncryptStandard(zip, password16);
             // The stream's length includes the 8-byte size field itself, so the declared size is
             // just 8 more than the bytes that follow it.
             e.Package.replace(0, 8, Le64(e.Package.size()));
         }},
    };
    for (const TBreak& b : breaks) {
        SCOPED_TRACE(b.Name);
        // Each case starts from a fresh copy, so damage doesn't add up from one case to the next.
        TEncrypted broken = good;
        b.Apply(broken);
        std::string package;
        EXPECT_EQ(Decrypt(MakeOle2(broken), package), odrUnsupported);
        EXPECT_TRUE(package.empty());
        // The same streams again without the compound file around them, which shows that the
        // refusal doesn't depend on the container.
        EXPECT_EQ(DecryptOfficeStreams(broken.Info, broken.Package, kPassword, package), odrUnsupported);
    }
}

// Any byte of the file changed, or the file cut anywhere: never a crash, and never a
// package other than the one encrypted.
TEST(OfficeCryptoDamaged, ChangedOrCutFilesNeverGiveAnotherPackage) {
    const std::string zip = WorkbookZip();
    // Only 100 rounds, because the loop below may derive the key twice for every 61 bytes of the
    // file.
    const std::string file = MakeOle2(EncryptAgile(zip, AsciiUtf16Le(kPassword), {"SHA512", EVP_sha512(), 32, 100}));
    int opened = 0, refused = 0;
    // 61 is odd, so the steps drift through the power-of-two sectors instead of hitting the same
    // offset in each.
    for (size_t at = 0; at < file.size(); at += 61) {
        for (const bool cut : {false, true}) {
            std::string copy = cut ? file.substr(0, at) : file;
            // XOR with a nonzero value guarantees that the byte really changes.
            if (!cut) copy[at] = char(copy[at] ^ 0x5A);
            std::string package;
            if (Decrypt(copy, package) == odrOk) {
                ++opened;
                // Compared inside EXPECT_TRUE so that a failure prints the offset and not two
                // binary packages.
                EXPECT_TRUE(package == zip) << "changed at " << at;
            } else {
                ++refused;
            }
        }
    }
    EXPECT_GT(opened, 0);  // changes in unused parts of the compound file do not matter
    EXPECT_GT(refused, 0);
}

}  // namespace
