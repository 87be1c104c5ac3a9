// Encrypted Office packages: the two encryption streams (the compound file holding them is
// opened by libgsf in the decoding helper), decrypted with the password of the seed files so
// that the whole decryption runs. The input is a 32-bit little-endian length, then that many
// bytes of the "EncryptionInfo" stream (fewer when the input is shorter), then the
// "EncryptedPackage" stream: the length is a field of its own, so that the stream's version
// and flags are free to change. The seeds are an agile package with SHA-512 and one with
// SHA-1 (spin count 10) and a standard one, made with tests/support/OfficeCryptoFixture.h
// and the password "pw". Inputs holding a number of seven digits or more are skipped: they
// can ask for a key derivation of millions of rounds, whose cost is bounded by the reader's
// spin-count cap, not a fault, and would only eat the run's time.
#include <cstdint>
#include <string>

#include "common/uOfficeCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 4) return 0;
    int digits = 0;
    for (size_t i = 0; i < Size; ++i) {
        digits = (Data[i] >= '0' && Data[i] <= '9') ? digits + 1 : 0;
        if (digits >= 7) return 0;
    }
    const size_t infoSize = std::min<size_t>(uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 |
                                                 uint32_t(Data[3]) << 24,
                                             Size - 4);
    const std::string info(reinterpret_cast<const char*>(Data) + 4, infoSize);
    const std::string package(reinterpret_cast<const char*>(Data) + 4 + infoSize, Size - 4 - infoSize);
    std::string plain;
    DecryptOfficeStreams(info, package, "pw", plain);
    return 0;
}
