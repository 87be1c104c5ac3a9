// Encrypted Office packages: the right password gives the zip back exactly, a wrong one is
// told as such, plain files are not taken for encrypted ones. The fixtures are made by the
// test's own encryptor (OfficeCryptoFixture.h) and written with libgsf's compound-file
// writer; where Debian's msoffcrypto module is installed it decrypts the same fixtures,
// which shows that they are what an Office writer makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OfficeCryptoFixture.h"
#include "TestSupport.h"
#include "common/uOfficeCrypto.h"

namespace {

using namespace officefixture;

// Also pasted unquoted into the shell command of the reference check below, so it must hold no
// blanks or shell characters, and only ASCII because AsciiUtf16Le converts it.
const std::string kPassword = "Secret-7";

// Clears Package before the call, so a zip left by an earlier successful round cannot pass for the
// result of this one.
TOfficeDecryptResult Decrypt(const std::string& File, const std::string& Password, std::string& Package) {
    Package.clear();
    return DecryptOfficePackage(File, Password, Package);
}

// One way of encrypting: Encrypt takes the password already in UTF-16LE and returns the streams
// that MakeOle2 then wraps into a compound file.
struct TSchemeCase {
    const char* Name;
    std::function<TEncrypted(const std::string& Zip, const std::string& Password16)> Encrypt;
    bool CrossCheck;  // the reference module reads it (it compares SHA-1 verifiers wrongly)
};

const TSchemeCase kSchemes[] = {
    {"agile SHA-512 AES-256", [](const std::string& z, const std::string& p) { return EncryptAgile(z, p, {}); }, true},
    {"agile SHA-1 AES-128",
     [](const std::string& z, const std::string& p) { return EncryptAgile(z, p, {"SHA1", EVP_sha1(), 16, 50000}); }, false},
    {"standard AES-128", [](const std::string& z, const std::string& p) { return EncryptStandard(z, p); }, true},
};

TEST(OfficeCrypto, RightPasswordGivesTheZipAndWrongOneIsRefused) {
    const std::string zip = WorkbookZip();
    for (const TSchemeCase& c : kSchemes) {
        SCOPED_TRACE(c.Name);
        const std::string file = MakeOle2(c.Encrypt(zip, AsciiUtf16Le(kPassword)));
        EXPECT_TRUE(IsEncryptedOfficePackage(file));
        std::string package;
        EXPECT_EQ(Decrypt(file, kPassword, package), odrOk);
        EXPECT_TRUE(package == zip);
        // Near misses: another case of the first letter, nothing at all, a trailing blank that
        // must not be trimmed, and a password of 5000 characters.
        for (const std::string& wrong : {std::string("secret-7"), std::string(), std::string("Secret-7 "), std::string(5000, 'x')}) {
            EXPECT_EQ(Decrypt(file, wrong, package), odrWrongPassword) << '"' << wrong.substr(0, 20) << '"';
            EXPECT_TRUE(package.empty());
        }
    }
}

TEST(OfficeCrypto, NonAsciiPasswordIsHashedAsUtf16) {
    const std::string zip = WorkbookZip();
    // "pässwörd€" and "p😀" (a surrogate pair) in UTF-8.
    const std::string utf8[] = {"p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC", "p\xF0\x9F\x98\x80"};
    // The same two passwords in the same order as utf8. U+1F600 is four bytes in UTF-8 but two
    // UTF-16 units, D83D DE00, so a conversion that handles only single units fails on the second
    // one.
    const std::u16string utf16[] = {u"p\u00E4ssw\u00F6rd\u20AC", u"p\U0001F600"};
    for (int i = 0; i < 2; ++i) {
        const std::string file = EncryptedOfficeFile(zip, utf16[i], 1000);
        std::string package;
        EXPECT_EQ(Decrypt(file, utf8[i], package), odrOk) << i;
        EXPECT_TRUE(package == zip);
        // Without its last byte the text ends in an incomplete sequence (E2 82 or F0 9F 98). That
        // must count as a wrong password, not match and not give some other error.
        EXPECT_EQ(Decrypt(file, utf8[i].substr(0, utf8[i].size() - 1), package), odrWrongPassword) << i;
    }
}

TEST(OfficeCrypto, ReferenceModuleDecryptsTheFixturesToTheSameZip) {
    if (testsupport::Run("/usr/bin/python3 -c 'import msoffcrypto' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the msoffcrypto module of /usr/bin/python3 is not installed (python3-msoffcrypto-tool)";
    testsupport::TempDir dir;
    // Arguments: the encrypted file, the output, the password. Integrity is verified for agile
    // files only, as the standard scheme stores no integrity data. An exception ends Python with a
    // non-zero status, which the caller tests.
    const std::string script =
        "import msoffcrypto, sys\n"
        "f = msoffcrypto.OfficeFile(open(sys.argv[1], 'rb'))\n"
        "f.load_key(password=sys.argv[3], verify_password=True)\n"
        "kw = {'verify_integrity': True} if f.type == 'agile' else {}\n"
        "f.decrypt(open(sys.argv[2], 'wb'), **kw)\n";
    ASSERT_TRUE(testsupport::WriteFile(dir.file("check.py"), script));
    const std::string zip = WorkbookZip();
    for (const TSchemeCase& c : kSchemes) {
        if (!c.CrossCheck) continue;
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(testsupport::WriteFile(dir.file("book.xlsx"), MakeOle2(c.Encrypt(zip, AsciiUtf16Le(kPassword)))));
        // Has to be an ASSERT: every round writes the same out.zip from the same zip, so after a
        // failed run the previous round's output would still compare equal.
        ASSERT_EQ(testsupport::Run("/usr/bin/python3 " + dir.file("check.py") + " " + dir.file("book.xlsx") + " " +
                                   dir.file("out.zip") + " " + kPassword),
                  0);
        const std::vector<uint8_t> out = testsupport::ReadFile(dir.file("out.zip"));
        EXPECT_TRUE(std::string(out.begin(), out.end()) == zip);
    }
}

TEST(OfficeCrypto, FilesWithoutAnEncryptedPackageAreNotEncrypted) {
    const std::string zip = WorkbookZip();
    const std::string plainOle = MakeOle2({{"Workbook", Bytes(6000, 1)}, {"\x05SummaryInformation", Bytes(200, 2)}});
    // Has the key information but no encrypted package stream, so finding EncryptionInfo alone is
    // not enough.
    const std::string onlyInfo = MakeOle2({{"EncryptionInfo", EncryptStandard(zip, AsciiUtf16Le(kPassword)).Info}});
    for (const std::string& file : {zip, plainOle, onlyInfo, std::string(), Bytes(100000, 9)}) {
        EXPECT_FALSE(IsEncryptedOfficePackage(file));
        std::string package;
        // The answer must be odrNotEncrypted rather than odrWrongPassword, even though a password
        // is given and the input may be empty or no container at all.
        EXPECT_EQ(Decrypt(file, kPassword, package), odrNotEncrypted);
    }
}

}  // namespace
