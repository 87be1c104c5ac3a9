// The readers of single messages, header bases, message bases and mailboxes over the
// store splitter (common/uMailBases) and the MIME reader. Each store's bytes are one
// memory copy; a message is handed to the MIME reader as a view of its bytes.
#include <algorithm>

#include "preview/uPreviewMailGeneral.h"
#include "engine/e_uFailures.h"

namespace {

TMailBytes View(std::string_view Bytes) {
    return TMailBytes{reinterpret_cast<const uint8_t*>(Bytes.data()), int64_t(Bytes.size())};
}

// The bytes of a message inside its store, bounded by the store.
std::string_view Slice(std::string_view Bytes, int64_t Start, int64_t Size) {
    if (Start < 0 || Size <= 0 || Start >= int64_t(Bytes.size())) return {};
    return Bytes.substr(size_t(Start), size_t(std::min<int64_t>(Size, int64_t(Bytes.size()) - Start)));
}

// The lines of a text, split at CR, LF or CR LF; no empty last line.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\r' && Text[i] != '\n') continue;
        out.push_back(Text.substr(start, i - start));
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < Text.size()) out.push_back(Text.substr(start));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------

void TPreviewMailSingle::PreviewFile(std::string_view Bytes, TMails& Mails) {
    TPreviewMailGeneral::ReadMail(Bytes, Mails, 0, int64_t(Bytes.size()));
}

bool TPreviewMailSingle::GetThumbnail(std::string_view Bytes, TMail& Mail) { return TPreviewMailGeneral::ReadMail(Bytes, Mail); }

std::string TPreviewMailSingle::GetAttach(std::string_view Bytes, int Number) {
    return TPreviewMailGeneral::GetAttachFromMail(Bytes, Number, false);
}

// ---------------------------------------------------------------------------

void TPreviewMailTBN::FieldsToMail(const std::vector<TTbnField>& Fields, TMail& Mail) {
    TPreviewMailGeneral::ClearMail(Mail);
    for (const TTbnField& f : Fields) {
        switch (f.Type) {
        case 1:
            for (const std::string& line : Lines(TPreviewMailGeneral::DecodeHeaderWords(f.Text)))
                Mail.Attach.Names.push_back({std::string(), line, std::string()});
            break;
        case 6: Mail.Header.sFrom = TPreviewMailGeneral::DecodeHeaderWords(f.Text); break;
        case 13: Mail.Header.sTheme = TPreviewMailGeneral::DecodeHeaderWords(f.Text); break;
        case 15: Mail.Header.sTo = TPreviewMailGeneral::DecodeHeaderWords(f.Text); break;
        default: break;
        }
    }
}

void TPreviewMailTBN::PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump) {
    try {
        const TMailBytes b = View(Bytes);
        const int64_t n = TbnRecordCount(b);
        std::vector<TTbnField> fields;
        for (int64_t i = 0; i < n; ++i) {
            if (!TbnReadRecord(b, TbnRecordOffset(b, i), fields, Pump)) continue;
            TMail mail;
            FieldsToMail(fields, mail);
            Mails[size_t(TPreviewMailGeneral::AddMail(Mails))] = std::move(mail);
        }
    } catch (...) {
        NoteCaughtException("mail base");
    }
}

bool TPreviewMailTBN::GetThumbnail(std::string_view Bytes, TMail& Mail) {
    try {
        const TMailBytes b = View(Bytes);
        const int64_t n = TbnRecordCount(b);
        if (n <= 0) return false;
        std::vector<TTbnField> fields;
        if (!TbnReadRecord(b, TbnRecordOffset(b, n - 1), fields)) return false;
        FieldsToMail(fields, Mail);
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

// ---------------------------------------------------------------------------

void TPreviewMailTBB::PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump) {
    try {
        const TMailBytes b = View(Bytes);
        if (!TbbHasSignature(b)) return;
        int64_t r = TbbFirstRecord(b);
        for (int64_t step = 0; step < kTbbMaxRecords; ++step) {
            int64_t start = 0, size = 0;
            bool valid = false;
            if (!TbbReadRecordAt(b, r, start, size, valid) || !valid) break;
            if (!TPreviewMailGeneral::ReadMail(Slice(Bytes, start, size), Mails, start, size)) break;
            if (Pump) Pump();
        }
    } catch (...) {
        NoteCaughtException("mail base");
    }
}

bool TPreviewMailTBB::GetThumbnail(std::string_view Bytes, TMail& Mail, const TMailPump& Pump) {
    try {
        const TMailBytes b = View(Bytes);
        if (!TbbHasSignature(b)) return false;
        int64_t r = TbbFirstRecord(b);
        int64_t lastStart = 0, lastSize = 0;
        bool any = false;
        for (int64_t step = 0; step < kTbbMaxRecords; ++step) {
            int64_t start = 0, size = 0;
            bool valid = false;
            if (!TbbReadRecordAt(b, r, start, size, valid) || !valid) break;
            lastStart = start;
            lastSize = size;
            any = true;
            if (Pump) Pump();
        }
        if (!any || !TPreviewMailGeneral::ReadMail(Slice(Bytes, lastStart, lastSize), Mail)) return false;
        Mail.Attach.iStart = lastStart;
        Mail.Attach.iSize = lastSize;
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

std::string TPreviewMailTBB::GetAttach(std::string_view Bytes, int64_t iStart, int64_t iSize, int Number) {
    return TPreviewMailGeneral::GetAttachFromMail(Slice(Bytes, iStart, iSize), Number, true);
}

// ---------------------------------------------------------------------------

void TPreviewMailThunderbird::PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump) {
    try {
        for (const TMailPiece& p : MboxPieces(View(Bytes), Pump)) {
            TPreviewMailGeneral::ReadMail(Slice(Bytes, p.Start, p.Size), Mails, p.Start, p.Size);
            if (Pump) Pump();
        }
    } catch (...) {
        NoteCaughtException("mail box");
    }
}

bool TPreviewMailThunderbird::GetThumbnail(std::string_view Bytes, TMail& Mail, const TMailPump& Pump) {
    try {
        const std::vector<TMailPiece> pieces = MboxPieces(View(Bytes), Pump);
        if (pieces.empty()) return false;
        const TMailPiece& p = pieces.back();
        if (!TPreviewMailGeneral::ReadMail(Slice(Bytes, p.Start, p.Size), Mail)) return false;
        Mail.Attach.iStart = p.Start;
        Mail.Attach.iSize = p.Size;
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

std::string TPreviewMailThunderbird::GetAttach(std::string_view Bytes, int64_t iStart, int64_t iSize, int Number) {
    return TPreviewMailGeneral::GetAttachFromMail(Slice(Bytes, iStart, iSize), Number, false);
}
