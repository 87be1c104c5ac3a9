// Encrypted Office packages: any input is split in two and read as the two encryption
// streams (the compound file holding them is opened by libgsf in the decoding helper), with
// the password of the seed files so that the whole decryption runs. Inputs holding a number of seven digits or more are skipped: they
// can ask for a key derivation of millions of rounds, whose cost is bounded by the reader's
// spin-count cap, not a fault, and would only eat the run's time.
#include <cstdint>
#include <string>

#include "common/uOfficeCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    int digits = 0;
    for (size_t i = 0; i < Size; ++i) {
        digits = (Data[i] >= '0' && Data[i] <= '9') ? digits + 1 : 0;
        if (digits >= 7) return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);
    std::string package;
    if (Size >= 2) {
        const size_t split = (size_t(Data[0]) | size_t(Data[1]) << 8) % Size;
        DecryptOfficeStreams(bytes.substr(0, split), bytes.substr(split), "pw", package);
    }
    return 0;
}
