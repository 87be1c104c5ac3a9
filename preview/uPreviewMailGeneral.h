// What every reader of the mail previewer shares: the in-memory model of a message, the
// MIME reader that turns one message's bytes into sender, recipients, subject, body and
// attachment list and fetches one attachment's decoded bytes, and the readers of single
// messages, the two mail-base formats and mailboxes.
//
// MIME is read by GMime, in uPreviewMailGeneral.cpp alone (its headers clash with Qt's
// keywords): this header names no GMime and no Qt type. Texts are UTF-8: encoded words and
// the parts' character sets are decoded by GMime; text in no declared character set that is
// not UTF-8 is read in the legacy code page of the interface language.
//
// A store keeps an attachment's body in a file of its own on the computer that wrote it
// and leaves only an "X-Content-File:" line in the message. That path names a file on the
// original computer, and found data must never choose a file on this one: the reader keeps
// the reference to show it and never opens a local path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/uMailBases.h"

struct TMailHeader {
    std::string sFrom;   // the sender as decoded
    std::string sTo;     // the recipients joined into one text
    std::string sTheme;  // the subject
};

struct TMailText {
    std::string Body;  // the message text, trimmed
    bool IsHtml = false;
};

struct TMailAttachName {
    std::string ID;           // from the part's "X-Attachment-Id:" line; empty when none
    std::string Text;         // the attachment's file name as the message gives it
    std::string ContentFile;  // the "X-Content-File:" reference of a body kept outside the message
};

struct TMailAttach {
    int64_t iStart = 0;  // where the message's text lies in its store
    int64_t iSize = 0;
    std::vector<TMailAttachName> Names;  // in part order
};

struct TMail {
    TMailHeader Header;
    TMailText Text;
    TMailAttach Attach;
};
using TMails = std::vector<TMail>;

class TPreviewMailGeneral {
public:
    static void ClearMail(TMail& Mail);
    // Appends a cleared message and answers its index; 0 when anything fails.
    static int AddMail(TMails& Mails);
    // Reads the bytes as one message. False (Mail left cleared) when it has no sender, no
    // recipient and no subject, or cannot be parsed.
    static bool ReadMail(std::string_view Bytes, TMail& Mail);
    // The same into a fresh message appended to Mails with iStart and iSize; false leaves
    // Mails unchanged.
    static bool ReadMail(std::string_view Bytes, TMails& Mails, int64_t iStart, int64_t iSize);
    // The decoded bytes of attachment Number (counted from 0 in the order of Names); empty
    // when there is no such attachment. A part whose body is kept outside the message
    // (ForTheBat) gives nothing: its reference is in Names.
    static std::string GetAttachFromMail(std::string_view Bytes, int Number, bool ForTheBat);
    // The addresses joined left to right by the list format of the language file.
    static std::string JoinAddressList(const std::vector<std::string>& Addresses);
    // Header text with RFC 2047 encoded words decoded to UTF-8; 8-bit text that is not
    // UTF-8 is read in the legacy code page.
    static std::string DecodeHeaderWords(const std::string& Raw);
};

// Single-message files ("eml", "mbs", "msg": all read as MIME message text).
class TPreviewMailSingle {
public:
    static void PreviewFile(std::string_view Bytes, TMails& Mails);
    static bool GetThumbnail(std::string_view Bytes, TMail& Mail);
    static std::string GetAttach(std::string_view Bytes, int Number);
};

// Header bases: headers only, no text and no attachments to fetch.
class TPreviewMailTBN {
public:
    static void PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump = {});
    static bool GetThumbnail(std::string_view Bytes, TMail& Mail);
    // The fields of one header block as a message.
    static void FieldsToMail(const std::vector<TTbnField>& Fields, TMail& Mail);
};

// Message bases.
class TPreviewMailTBB {
public:
    static void PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump = {});
    static bool GetThumbnail(std::string_view Bytes, TMail& Mail, const TMailPump& Pump = {});
    static std::string GetAttach(std::string_view Bytes, int64_t iStart, int64_t iSize, int Number);
};

// Mailboxes (files without an extension).
class TPreviewMailThunderbird {
public:
    static void PreviewFile(std::string_view Bytes, TMails& Mails, const TMailPump& Pump = {});
    static bool GetThumbnail(std::string_view Bytes, TMail& Mail, const TMailPump& Pump = {});
    static std::string GetAttach(std::string_view Bytes, int64_t iStart, int64_t iSize, int Number);
};
