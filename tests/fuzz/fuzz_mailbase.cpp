// Mail stores from memory: the input is walked as a header base, a message base and a
// mailbox, and read as a vCard file, exactly as the mail and contact previewers walk them.
#include <cstddef>
#include <cstdint>

#include "common/uMailBases.h"
#include "common/uVCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const TMailBytes b{Data, int64_t(Size), {}};
    std::vector<TTbnField> fields;
    for (int64_t i = 0; i < TbnRecordCount(b); ++i) TbnReadRecord(b, TbnRecordOffset(b, i), fields);
    int64_t r = TbbFirstRecord(b);
    for (int64_t step = 0; TbbHasSignature(b) && step < kTbbMaxRecords; ++step) {
        int64_t start = 0, size = 0;
        bool valid = false;
        if (!TbbReadRecordAt(b, r, start, size, valid) || !valid) break;
        MailGetBytes(b, start, size);
    }
    for (const TMailPiece& p : MboxPieces(b)) MailGetBytes(b, p.Start, p.Size);
    TContactInfos contacts;
    int cards = 0;
    ReadVCards(Data, Size, contacts, cards);
    return 0;
}
