// The mail stores the mail previewer lists, cut into messages without reading any MIME:
// the header base and the message base of the first mail program, and mailboxes that keep
// a folder's messages one after another. The previewer hands each message's bytes to the
// MIME reader; this module only finds where the messages lie.
//
// Every structure is found data. All numbers are unsigned little-endian and are read
// through MailGetData, which counts bytes past the end of the file as 0; every offset and
// length read from the file is checked against the bytes that remain before it is used, a
// length is never allocated as it stands, and every walk is bounded by a step count and by
// the file, so a damaged or hostile store ends a walk, never the program.
//
// Header base ("tbn"):
//   0    6  signature FF 01 42 20 34 03
//   280  4  record count N (signed; negative: none; at most 65,536 are read)
//   284  4  offset D of a descriptor;  D + 16: 4-byte offset T of the index table
//   T + 64 i: index record i, whose first 7 bytes are the offset P of its header block
//   P:  4 total size S of the field list, 8 not read, then fields from P + 12:
//       4 type (0 invalid), 4 length L (0 invalid), L bytes of text
// Message base ("tbb"):
//   0    4  signature 20 06 79 19;  4  4  offset R0 of the first record
//   R:   8  mark 21 09 70 19 30 00 00 00, 28 not read, 36: length L (the 12 bytes 36..47,
//        bytes 44..47 without weight), 48: L bytes of one MIME message; next at R + 48 + L
// Mailbox: a file whose first "From" (case-sensitive, anywhere) lies within its first 8,192
//   bytes. The first piece starts at that "From"; a piece ends where the next separator line
//   begins: a line that starts with "From " at the file's start or after a line end (LF, or
//   CR for a file whose lines end in CR alone). A "From" elsewhere (">From ", "Sent From",
//   a "From:" header or a quoted one) is a message's own text and cuts nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The store: the whole of it in memory (Data), or, for one too large to hold, read a piece
// at a time through Read (Data null): Read answers the bytes from Start, at most Size of
// them (fewer, or none, where they cannot be read).
struct TMailBytes {
    const uint8_t* Data = nullptr;
    int64_t Size = 0;
    std::function<std::string(int64_t Start, int64_t Size)> Read;
};

// Lets pending window messages be handled during a long walk; may be empty.
using TMailPump = std::function<void()>;

// Up to Size bytes from Start: the bytes that lie in the file (none for a negative Start or
// one past the end). The count is bounded by what remains, so a found length is never
// allocated as it stands.
std::string MailGetBytes(const TMailBytes& Bytes, int64_t Start, int64_t Size);
// Count bytes at Start as one unsigned little-endian number; bytes past the end count as 0,
// bytes after the eighth carry no weight; 0 for Count 0 or less.
uint64_t MailGetData(const TMailBytes& Bytes, int64_t Start, int64_t Count);

// ---- Header base
constexpr int64_t kTbnMaxRecords = 65536;

// One field of a header block: its type and its raw text bytes.
struct TTbnField {
    uint32_t Type = 0;
    std::string Text;
};

bool TbnHasSignature(const TMailBytes& Bytes);
// How many index records a walk reads: min(N, 65536), 0 for a negative N or no signature.
int64_t TbnRecordCount(const TMailBytes& Bytes);
// The offset of index record i (T + 64 i).
int64_t TbnRecordOffset(const TMailBytes& Bytes, int64_t Index);
// Reads the header block of the index record at R into Fields (in file order). False when
// the record or its block lies outside the file or the first field's type is 0 or 256 or
// more; a field that does not read ends the list, and the fields before it stay.
bool TbnReadRecord(const TMailBytes& Bytes, int64_t R, std::vector<TTbnField>& Fields, const TMailPump& Pump = {});

// ---- Message base
constexpr int64_t kTbbMaxRecords = 65537;

bool TbbHasSignature(const TMailBytes& Bytes);
// The offset R0 of the first record.
int64_t TbbFirstRecord(const TMailBytes& Bytes);
// The message record at R: false, R kept, when its mark is wrong. Otherwise Start and Size
// of its text (Size bounded by the bytes that remain after Start) and R moved past the
// record (to the end of the file when its length runs past it). Valid tells whether the
// record holds a text at all (non-zero start and length).
bool TbbReadRecordAt(const TMailBytes& Bytes, int64_t& R, int64_t& Start, int64_t& Size, bool& Valid);

// ---- Mailbox
constexpr int64_t kMboxWindow = 0x20000;
constexpr int64_t kMboxMaxFirstFrom = 8192;

// The offset of the first Pattern at or after From, or -1. Searched in 128 KiB windows that
// overlap by the pattern's length; Pump runs after every window.
int64_t MailFindBytes(const TMailBytes& Bytes, const std::string& Pattern, int64_t From, const TMailPump& Pump = {});
// The offset of the first separator line ("From " at the file's start or after LF or CR)
// that begins at or after From, or -1. Searched as MailFindBytes searches.
int64_t MboxFindSeparator(const TMailBytes& Bytes, int64_t From, const TMailPump& Pump = {});
// True when the first "From" lies within the first 8,192 bytes.
bool MboxIsMailbox(const TMailBytes& Bytes);

struct TMailPiece {
    int64_t Start = 0;
    int64_t Size = 0;
};
// Every piece of a mailbox in file order; empty when the file is not a mailbox.
std::vector<TMailPiece> MboxPieces(const TMailBytes& Bytes, const TMailPump& Pump = {});
