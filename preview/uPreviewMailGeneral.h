// What every reader of the mail previewer shares: the in-memory model of a message, the
// MIME reader that turns one message's bytes into sender, recipients, subject, body and
// attachment list and fetches one attachment's decoded bytes, and the readers of single
// messages, the two mail-base formats and mailboxes.
//
// MIME is read by GMime, in uPreviewMailGeneral.cpp alone (its headers clash with Qt's
// keywords): this header names no GMime and no Qt type. Texts are UTF-8: the parts' character
// sets are decoded by GMime, header fields and attachment names by the program's own reader
// of encoded words and split parameters (uMailHeaders.h), which also bounds the message's
// header before GMime sees it; text in no declared character set that is not UTF-8 is read
// in the legacy code page of the interface language.
//
// A mail file too large to hold is read a window at a time (TMailSource): GMime is handed a
// stream over it and keeps every part's content as its place in the file, so a message's
// body and attachments are decoded from their places, a piece at a time, when shown or
// saved, never held whole.
//
// A store keeps an attachment's body in a file of its own on the computer that wrote it
// and leaves only an "X-Content-File:" line in the message. That path names a file on the
// original computer, and found data must never choose a file on this one: the reader keeps
// the reference to show it and never opens a local path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/uMailBases.h"

struct TMailHeader {
    std::string sFrom;   // the sender as decoded
    std::string sTo;     // the recipients joined into one text
    std::string sTheme;  // the subject
};

// Where a part's content lies in its message's bytes, and how it is encoded there. Start is
// -1 for a part whose content has no place of its own (a message attached whole).
struct TMailPlace {
    int64_t Start = -1;
    int64_t Size = 0;
    int Encoding = 0;     // GMime's content encoding
    std::string Charset;  // of a text part; empty when it declares none
};

// One part the body is made of: a text part, or a picture that stands between two of them.
struct TMailBodyPart {
    TMailPlace Place;     // its content (of a text part)
    bool IsHtml = false;  // HTML (or enriched text); else plain text
    bool Shown = true;    // plain text, HTML or enriched text; else another kind shown as plain text
    // Of a picture: the source the page names it by (MailPictureSource), and its Content-ID
    // (empty when none). A picture the body's HTML names by that ID is drawn there, not again.
    std::string Picture, PictureId;
};

// The body follows the message's structure: of an alternative the last part the view can
// show (HTML over plain), of a mixed or related part its first text part, with the further
// inline text parts after it in order (a mailing list's footer, the HTML pieces around a
// picture), and the inline pictures that stand between two of them in their places (the
// shape a mail program writes for a picture pasted into the text). Nothing of an attached
// message is the body.
struct TMailText {
    // The message text, trimmed: as much of it as the reader was asked to keep (all of it
    // for a message read from bytes in memory by the first form of ReadMail). Its parts
    // joined by a blank line; when any of them is HTML, or a picture, the whole is HTML, a
    // plain part's text escaped and a picture an <img> of its source.
    std::string Body;
    bool IsHtml = false;
    bool HasBody = false;              // the message has a text part
    std::vector<TMailBodyPart> Parts;  // the text parts of the body, in order
};

// The source an HTML body names a picture between its texts by: attachment Number (in
// TMailAttach::Names), or with Unnamed unnamed picture Number (in TMailAttach::Pictures).
std::string MailPictureSource(int Number, bool Unnamed);
// The picture such a source names; false for any other source.
bool ReadMailPictureSource(const std::string& Source, int& Number, bool& Unnamed);

struct TMailAttachName {
    // From the part's "X-Attachment-Id:" line, else its Content-ID without the angle
    // brackets; empty when none.
    std::string ID;
    // The attachment's file name as the message gives it. Of an attached message without
    // one: its subject (path separators written "_") and ".eml"; of another part sent as an
    // attachment without one: "attachment" and the extension of its type.
    std::string Text;
    std::string ContentFile;  // the "X-Content-File:" reference of a body kept outside the message
    // Its content in the message's bytes; of an attached message (message/rfc822, a
    // digest's message, named from its subject when it has no file name) the message as it
    // stands.
    TMailPlace Place;
};

struct TMailAttach {
    int64_t iStart = 0;  // where the message's text lies in its store
    int64_t iSize = 0;
    std::vector<TMailAttachName> Names;  // in part order
    // Pictures without a file name (and so no attachment) that an HTML body may name by
    // their Content-ID, or that stand between its texts: in part order, not listed.
    std::vector<TMailAttachName> Pictures;
};

struct TMail {
    TMailHeader Header;
    TMailText Text;
    TMailAttach Attach;
};
using TMails = std::vector<TMail>;

// The bytes of a mail file or of one message in it: held in memory, or read from where they
// lie a window at a time. Copies and slices share one window of the read bytes; a source is
// used by one thread at a time.
class TMailSource {
public:
    using TReader = std::function<std::string(int64_t Start, int64_t Size)>;
    TMailSource() = default;
    // Held, not copied: the bytes outlive the source and its copies.
    explicit TMailSource(std::string_view Bytes);
    // Held and kept alive by the source.
    explicit TMailSource(std::shared_ptr<const std::string> Bytes);
    // Read: Read answers up to Size bytes from Start (fewer, or none, where they cannot be read).
    TMailSource(int64_t Size, TReader Read);
    int64_t Size() const { return FSize; }
    // Up to Count bytes from Start, within the source.
    std::string Get(int64_t Start, int64_t Count) const;
    // Copies up to Count bytes from Start into Buffer and answers how many.
    int64_t Copy(int64_t Start, char* Buffer, int64_t Count) const;
    // Count bytes from Start (bounded by the source) as a source of their own.
    TMailSource Slice(int64_t Start, int64_t Count) const;
    // The store walkers' view of the source.
    TMailBytes Bytes() const;
    // A copy with a window of its own, to be read on another thread than this one.
    TMailSource Detached() const;

private:
    struct TWindow;
    std::shared_ptr<TWindow> FWindow;  // read sources
    std::shared_ptr<const std::string> FOwned;
    std::string_view FHeld;            // held sources
    int64_t FBase = 0, FSize = 0;
};

// Receives decoded bytes a piece at a time; false stops the decoding.
using TMailSink = std::function<bool(const char* Data, size_t Size)>;

class TPreviewMailGeneral {
public:
    static void ClearMail(TMail& Mail);
    // Appends a cleared message and answers its index; 0 when anything fails.
    static int AddMail(TMails& Mails);
    // Reads the bytes as one message. False (Mail left cleared) when it has no sender, no
    // recipient and no subject, or cannot be parsed.
    static bool ReadMail(std::string_view Bytes, TMail& Mail);
    // The same from a source, keeping at most BodyHead bytes of the body's text in Body
    // (its place is kept whatever its size).
    static bool ReadMail(const TMailSource& Message, TMail& Mail, size_t BodyHead);
    // The same into a fresh message appended to Mails with iStart and iSize; false leaves
    // Mails unchanged.
    static bool ReadMail(const TMailSource& Message, TMails& Mails, int64_t iStart, int64_t iSize);
    // The text of a message's body as Body holds it (UTF-8, lines ended by CR LF, trimmed),
    // decoded from its place in the message's bytes and given to Sink a piece at a time.
    // False when the message has no body, a read failed or Sink stopped it.
    static bool ReadBody(const TMailSource& Message, const TMailText& Text, const TMailSink& Sink);
    // The decoded bytes of attachment Number, described by Name, given to Sink a piece at a
    // time; false when there is no such attachment, a read failed or Sink stopped it. An
    // unnamed picture (TMailAttach::Pictures) is read by its Name alone (Number -1).
    static bool ReadAttach(const TMailSource& Message, int Number, const TMailAttachName& Name, const TMailSink& Sink);
    // The decoded bytes of attachment Number (counted from 0 in the order of Names); empty
    // when there is no such attachment. A part whose body is kept outside the message
    // (ForTheBat) gives nothing: its reference is in Names.
    static std::string GetAttachFromMail(std::string_view Bytes, int Number, bool ForTheBat);
    // The addresses joined left to right by the list format of the language file, in time
    // linear in the text; past MaxBytes of text the addresses left out are counted instead.
    // Total: how many the field holds in all, when more than Addresses (a field cut before
    // it was read).
    static std::string JoinAddressList(const std::vector<std::string>& Addresses, size_t MaxBytes = std::string::npos,
                                       size_t Total = 0);
    // Header text with RFC 2047 encoded words decoded to UTF-8, line by line (its line ends
    // kept); 8-bit text that is not UTF-8 is read in the legacy code page.
    static std::string DecodeHeaderWords(const std::string& Raw);
};

// Single-message files ("eml", "mbs", "msg": all read as MIME message text).
class TPreviewMailSingle {
public:
    static void PreviewFile(std::string_view Bytes, TMails& Mails);
    static void PreviewFile(const TMailSource& File, TMails& Mails);
    static bool GetThumbnail(const TMailSource& File, TMail& Mail, size_t BodyHead);
    static std::string GetAttach(std::string_view Bytes, int Number);
};

// Header bases: headers only, no text and no attachments to fetch.
class TPreviewMailTBN {
public:
    static void PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump = {});
    static void PreviewFile(const TMailSource& File, TMails& Mails, const TMailPump& Pump = {});
    static bool GetThumbnail(const TMailSource& File, TMail& Mail);
    // The fields of one header block as a message.
    static void FieldsToMail(const std::vector<TTbnField>& Fields, TMail& Mail);
};

// Message bases.
class TPreviewMailTBB {
public:
    static void PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump = {});
    static void PreviewFile(const TMailSource& File, TMails& Mails, const TMailPump& Pump = {});
    // The last message, keeping BodyHead bytes of its body.
    static bool GetThumbnail(const TMailSource& File, TMail& Mail, size_t BodyHead, const TMailPump& Pump = {});
    static std::string GetAttach(std::string_view Bytes, int64_t iStart, int64_t iSize, int Number);
};

// Mailboxes (files without an extension).
class TPreviewMailThunderbird {
public:
    static void PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump = {});
    static void PreviewFile(const TMailSource& File, TMails& Mails, const TMailPump& Pump = {});
    // The last message, keeping BodyHead bytes of its body.
    static bool GetThumbnail(const TMailSource& File, TMail& Mail, size_t BodyHead, const TMailPump& Pump = {});
    static std::string GetAttach(std::string_view Bytes, int64_t iStart, int64_t iSize, int Number);
};
