// Opening of password-encrypted Office packages (xlsx, docx and their kin). Such a file is
// an OLE2 compound file with two streams: "EncryptionInfo" says how the key is made from the
// password and checked, "EncryptedPackage" holds the encrypted zip (an 8-byte little-endian
// plain size, then the cipher text). Two schemes are opened:
//   - agile (EncryptionInfo version 4.4): an XML descriptor names the hash (SHA-1 or
//     SHA-2), the spin count and AES-CBC parameters; the password's iterated hash unlocks a
//     verifier pair and the package's own key; the package is decrypted in 4096-byte
//     segments, each with an IV made from the key salt and the segment number, and its HMAC
//     is checked when the descriptor carries one;
//   - standard (versions 2.2, 3.2, 4.2 with the AES flag): a SHA-1 key of 50,000 rounds,
//     a 16-byte verifier, the package in AES-ECB.
// RC4, extensible and certificate-only encryption are reported as unsupported.
//
// Every size, count and length found in the file is bounded before use (see the limits
// below); a wrong password is always told apart from a damaged file by the verifier, so no
// garbage is ever returned as a package. The password and every key made from it are wiped
// from memory after use and never logged.
#pragma once

#include <cstdint>
#include <string>

enum TOfficeDecryptResult { odrOk, odrNotEncrypted, odrWrongPassword, odrUnsupported };

// The largest spin count of a key derivation that is run (the format's own upper bound).
inline constexpr uint32_t OfficeCryptoMaxSpinCount = 10000000;
// The largest decrypted package handed out.
inline constexpr uint64_t OfficeCryptoMaxPackageSize = 256ull * 1024 * 1024;
// The largest "EncryptionInfo" stream read.
inline constexpr uint64_t OfficeCryptoMaxInfoSize = 1024 * 1024;

// True when Bytes is an OLE2 file holding an encrypted Office package.
bool IsEncryptedOfficePackage(const std::string& Bytes);

// Decrypts the package (the zip of an xlsx/docx) with Password (UTF-8); the password is
// never logged or kept. odrNotEncrypted: Bytes is no OLE2 file or has no encrypted package;
// odrWrongPassword: the password's verifier does not match; odrUnsupported: another
// encryption scheme, or a damaged or over-sized file. Package is set only on odrOk.
TOfficeDecryptResult DecryptOfficePackage(const std::string& Ole2Bytes, const std::string& Password, std::string& Package);

// The same over the two streams already read from the compound file.
TOfficeDecryptResult DecryptOfficeStreams(const std::string& EncryptionInfo, const std::string& EncryptedPackage,
                                          const std::string& Password, std::string& Package);
