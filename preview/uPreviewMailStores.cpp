// The readers of single messages, header bases, message bases and mailboxes over the
// store splitter (common/uMailBases) and the MIME reader, and the sources they read: a
// store's bytes in memory, or read where they lie a window at a time; a message is handed
// to the MIME reader as a slice of its store.
#include <algorithm>
#include <cstring>

#include "preview/uPreviewMailGeneral.h"
#include "engine/e_uFailures.h"

// ---------------------------------------------------------------------------
// Sources

// The window of a read source: the last bytes read, at At.
struct TMailSource::TWindow {
    // Called with a position counted from the start of the whole store, not of a slice, and a byte
    // count; it may give fewer bytes than asked.
    TReader Read;
    std::string Data;
    // Minus one marks a window that holds nothing, so the next Copy has to read before it can take
    // bytes.
    int64_t At = -1;
};

namespace {
// A read source reads this much at a time.
constexpr int64_t kMailWindow = 256 * 1024;
}  // namespace

// The bytes are only viewed: the caller keeps them alive as long as this source, its copies and
// its slices are read.
TMailSource::TMailSource(std::string_view Bytes) : FHeld(Bytes), FSize(int64_t(Bytes.size())) {}

// FOwned keeps the string alive for each copy and slice that views it; a null pointer gives an
// empty source. FHeld is computed from FOwned and FSize from FHeld, so the class has to declare
// them in that order.
TMailSource::TMailSource(std::shared_ptr<const std::string> Bytes)
    : FOwned(std::move(Bytes)), FHeld(FOwned ? std::string_view(*FOwned) : std::string_view()), FSize(int64_t(FHeld.size())) {}

// The window is held by a shared pointer, so copies and slices of this source move one common
// window; Detached gives one of its own. A negative size counts as zero.
TMailSource::TMailSource(int64_t Size, TReader Read) : FWindow(std::make_shared<TWindow>()), FSize(std::max<int64_t>(0, Size)) {
    FWindow->Read = std::move(Read);
}

// Returns how many bytes were copied, which is less than Count at the end of the source or after a
// short read. With FSize 100, Start 90 and Count 20, ten bytes are copied.
int64_t TMailSource::Copy(int64_t Start, char* Buffer, int64_t Count) const {
    if (Start < 0 || Count <= 0 || Start >= FSize) return 0;
    Count = std::min(Count, FSize - Start);
    if (!FWindow) {
        std::memcpy(Buffer, FHeld.data() + Start, size_t(Count));
        return Count;
    }
    int64_t done = 0;
    while (done < Count) {
        // Window positions are counted in the store and not in the slice, so slices with different
        // FBase can share one window without mixing up their bytes.
        const int64_t at = FBase + Start + done;
        TWindow& w = *FWindow;
        if (w.At < 0 || at < w.At || at >= w.At + int64_t(w.Data.size())) {
            // A request larger than the window is read as it stands, the window kept.
            const int64_t want = Count - done;
            if (want >= kMailWindow) {
                const std::string piece = w.Read(at, want);
                const int64_t n = std::min<int64_t>(want, int64_t(piece.size()));
                std::memcpy(Buffer + done, piece.data(), size_t(n));
                // A short piece ends the copy here; the missing rest is not asked for again.
                return done + n;
            }
            // The window starts at the wanted byte, which suits reading forwards; a step back
            // before At reads anew. The full window is asked for even where fewer bytes remain.
            w.Data = w.Read(at, kMailWindow);
            // Set only after the read has come back: a reader that throws leaves the old bytes and
            // their old position together.
            w.At = at;
            if (w.Data.empty()) {
                // What cannot be read ends the bytes given.
                w.At = -1;
                return done;
            }
        }
        // Takes what the window still holds from here on. With At 1000, 500 bytes of data and at
        // 1400, that is at most 100 bytes, and the loop reads a new window for the rest.
        const int64_t n = std::min(Count - done, w.At + int64_t(w.Data.size()) - at);
        std::memcpy(Buffer + done, w.Data.data() + (at - w.At), size_t(n));
        done += n;
    }
    return done;
}

// The count is cut to the source before the string is allocated, so a huge Count costs no more
// memory than the source has bytes. A short read shortens the string.
std::string TMailSource::Get(int64_t Start, int64_t Count) const {
    if (Start < 0 || Count <= 0 || Start >= FSize) return {};
    std::string r(size_t(std::min(Count, FSize - Start)), '\0');
    r.resize(size_t(Copy(Start, r.data(), int64_t(r.size()))));
    return r;
}

// Reads nothing and copies no message bytes. Start is relative to this source, so slices nest:
// position 1000 in a slice whose FBase is 200 gives FBase 1200.
TMailSource TMailSource::Slice(int64_t Start, int64_t Count) const {
    TMailSource s = *this;
    if (Start < 0 || Count <= 0 || Start >= FSize) {
        s.FSize = 0;
        return s;
    }
    s.FSize = std::min(Count, FSize - Start);
    if (FWindow) s.FBase = FBase + Start;
    else s.FHeld = FHeld.substr(size_t(Start), size_t(s.FSize));
    return s;
}

// Needed before a source goes to another thread: the window is changed by each read that misses it
// and has no lock. The reader is copied along; bytes in memory are only read and stay shared.
TMailSource TMailSource::Detached() const {
    TMailSource s = *this;
    if (FWindow) {
        s.FWindow = std::make_shared<TWindow>();
        s.FWindow->Read = FWindow->Read;
    }
    return s;
}

TMailBytes TMailSource::Bytes() const {
    if (!FWindow) return TMailBytes{reinterpret_cast<const uint8_t*>(FHeld.data()), int64_t(FHeld.size()), {}};
    // The function holds its own copy of the source, so the result can be used after this object
    // is gone; it still shares the window.
    const TMailSource self = *this;
    return TMailBytes{nullptr, FSize, [self](int64_t Start, int64_t Size) { return self.Get(Start, Size); }};
}

namespace {

// The bytes of a message inside its store, bounded by the store.
TMailSource Slice(const TMailSource& Bytes, int64_t Start, int64_t Size) { return Bytes.Slice(Start, Size); }

// The lines of a text, split at CR, LF or CR LF; no empty last line.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\r' && Text[i] != '\n') continue;
        out.push_back(Text.substr(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise give an extra empty line. An
        // empty line in the middle is kept: "a", CR LF, "b", LF, LF, "c" gives a, b, an empty line
        // and c.
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < Text.size()) out.push_back(Text.substr(start));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------

void TPreviewMailSingle::PreviewFile(std::string_view Bytes, TMails& Mails) { PreviewFile(TMailSource(Bytes), Mails); }

void TPreviewMailSingle::PreviewFile(const TMailSource& File, TMails& Mails) {
    TPreviewMailGeneral::ReadMail(File, Mails, 0, File.Size());
}

bool TPreviewMailSingle::GetThumbnail(const TMailSource& File, TMail& Mail, size_t BodyHead) {
    return TPreviewMailGeneral::ReadMail(File, Mail, BodyHead);
}

std::string TPreviewMailSingle::GetAttach(std::string_view Bytes, int Number) {
    return TPreviewMailGeneral::GetAttachFromMail(Bytes, Number, false);
}

// ---------------------------------------------------------------------------

void TPreviewMailTBN::FieldsToMail(const std::vector<TTbnField>& Fields, TMail& Mail) {
    // The thumbnail passes in the caller's mail, so what an absent field would leave from before
    // is cleared first.
    TPreviewMailGeneral::ClearMail(Mail);
    for (const TTbnField& f : Fields) {
        switch (f.Type) {
        case 1:
            // Decoded before it is split, so line breaks that come out of the decoding separate
            // names too. The place stays empty, as a record gives names only.
            for (const std::string& line : Lines(TPreviewMailGeneral::DecodeHeaderWords(f.Text)))
                Mail.Attach.Names.push_back({std::string(), line, std::string(), TMailPlace{}});
            break;
        case 6: Mail.Header.sFrom = TPreviewMailGeneral::DecodeHeaderWords(f.Text); break;
        case 13: Mail.Header.sTheme = TPreviewMailGeneral::DecodeHeaderWords(f.Text); break;
        case 15: Mail.Header.sTo = TPreviewMailGeneral::DecodeHeaderWords(f.Text); break;
        default: break;
        }
    }
}

void TPreviewMailTBN::PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump) {
    PreviewFile(TMailSource(Bytes), Mails, Pump);
}

void TPreviewMailTBN::PreviewFile(const TMailSource& File, TMails& Mails, const TMailPump& Pump) {
    try {
        const TMailBytes b = File.Bytes();
        const int64_t n = TbnRecordCount(b);
        std::vector<TTbnField> fields;
        for (int64_t i = 0; i < n; ++i) {
            // A record's offset follows from its index, so an unreadable one is skipped and the
            // next can still be found. No entry has been added for it yet.
            if (!TbnReadRecord(b, TbnRecordOffset(b, i), fields, Pump)) continue;
            TMail mail;
            FieldsToMail(fields, mail);
            Mails[size_t(TPreviewMailGeneral::AddMail(Mails))] = std::move(mail);
        }
    } catch (...) {
        // Messages added before the failure stay in the list. An exception thrown by Pump to end
        // the walk arrives here as well.
        NoteCaughtException("mail base");
    }
}

bool TPreviewMailTBN::GetThumbnail(const TMailSource& File, TMail& Mail) {
    try {
        const TMailBytes b = File.Bytes();
        const int64_t n = TbnRecordCount(b);
        if (n <= 0) return false;
        std::vector<TTbnField> fields;
        // Only the last record is tried; if it can't be read there is no thumbnail, even when
        // earlier ones are sound.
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
    PreviewFile(TMailSource(Bytes), Mails, Pump);
}

void TPreviewMailTBB::PreviewFile(const TMailSource& File, TMails& Mails, const TMailPump& Pump) {
    try {
        const TMailBytes b = File.Bytes();
        if (!TbbHasSignature(b)) return;
        int64_t r = TbbFirstRecord(b);
        // Nothing in the loop moves r itself: TbbReadRecordAt takes it on to the next record. The
        // step limit ends the walk even if the records never do.
        for (int64_t step = 0; step < kTbbMaxRecords; ++step) {
            int64_t start = 0, size = 0;
            bool valid = false;
            if (!TbbReadRecordAt(b, r, start, size, valid) || !valid) break;
            // The place goes along with the slice, because GetAttach later cuts the same message
            // out of the store by its start and size.
            if (!TPreviewMailGeneral::ReadMail(Slice(File, start, size), Mails, start, size)) break;
            if (Pump) Pump();
        }
    } catch (...) {
        NoteCaughtException("mail base");
    }
}

bool TPreviewMailTBB::GetThumbnail(const TMailSource& File, TMail& Mail, size_t BodyHead, const TMailPump& Pump) {
    try {
        const TMailBytes b = File.Bytes();
        if (!TbbHasSignature(b)) return false;
        int64_t r = TbbFirstRecord(b);
        int64_t lastStart = 0, lastSize = 0;
        bool any = false;
        // The walk only remembers the last valid place; a single message is parsed, after the
        // loop.
        for (int64_t step = 0; step < kTbbMaxRecords; ++step) {
            int64_t start = 0, size = 0;
            bool valid = false;
            if (!TbbReadRecordAt(b, r, start, size, valid) || !valid) break;
            lastStart = start;
            lastSize = size;
            any = true;
            if (Pump) Pump();
        }
        if (!any || !TPreviewMailGeneral::ReadMail(Slice(File, lastStart, lastSize), Mail, BodyHead)) return false;
        // This form of ReadMail is given no place in the store, so the message's place is filled
        // in here.
        Mail.Attach.iStart = lastStart;
        Mail.Attach.iSize = lastSize;
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

std::string TPreviewMailTBB::GetAttach(std::string_view Bytes, int64_t iStart, int64_t iSize, int Number) {
    // A start outside the store gives a slice of size zero, and the attachment is then looked for
    // in an empty text.
    const TMailSource slice = Slice(TMailSource(Bytes), iStart, iSize);
    return TPreviewMailGeneral::GetAttachFromMail(slice.Get(0, slice.Size()), Number, true);
}

// ---------------------------------------------------------------------------

void TPreviewMailThunderbird::PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump) {
    PreviewFile(TMailSource(Bytes), Mails, Pump);
}

void TPreviewMailThunderbird::PreviewFile(const TMailSource& File, TMails& Mails, const TMailPump& Pump) {
    try {
        // All pieces are found before the first message is read. Unlike the walk in
        // TPreviewMailTBB, a message that can't be read does not end this one.
        for (const TMailPiece& p : MboxPieces(File.Bytes(), Pump)) {
            TPreviewMailGeneral::ReadMail(Slice(File, p.Start, p.Size), Mails, p.Start, p.Size);
            if (Pump) Pump();
        }
    } catch (...) {
        NoteCaughtException("mail box");
    }
}

bool TPreviewMailThunderbird::GetThumbnail(const TMailSource& File, TMail& Mail, size_t BodyHead, const TMailPump& Pump) {
    try {
        const std::vector<TMailPiece> pieces = MboxPieces(File.Bytes(), Pump);
        if (pieces.empty()) return false;
        // Refers into pieces, which has to live until the place has been copied below.
        const TMailPiece& p = pieces.back();
        if (!TPreviewMailGeneral::ReadMail(Slice(File, p.Start, p.Size), Mail, BodyHead)) return false;
        Mail.Attach.iStart = p.Start;
        Mail.Attach.iSize = p.Size;
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

std::string TPreviewMailThunderbird::GetAttach(std::string_view Bytes, int64_t iStart, int64_t iSize, int Number) {
    const TMailSource slice = Slice(TMailSource(Bytes), iStart, iSize);
    return TPreviewMailGeneral::GetAttachFromMail(slice.Get(0, slice.Size()), Number, false);
}
