// Header text of a mail as its writer meant it, read by the program itself rather than by the
// MIME library: encoded words (=?charset?B|Q?text?=) and the split, charset-tagged parameters
// of a structured field (name*0*=utf-8''..., name*1*=...). Mail programs cut a long subject
// or file name into several adjacent encoded words, each of whole characters or not, each
// padded or not; they are read as one text. Everything read here is found text: every length
// is bounded and every loop ends in time linear in the input.
//
// A message's own header is read within bounds before the MIME library sees it: a field
// holds at most kMaxMailHeaderField bytes and the header at most kMaxMailHeaderBlock bytes
// (a subject of many megabytes, or a recipient list of 200,000 addresses, is cut there, and
// the reader says so); the rest of the message is read where it stands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class TMailSource;

constexpr int64_t kMaxMailHeaderField = 128 * 1024;
constexpr int64_t kMaxMailHeaderBlock = 1024 * 1024;

// The header of a message as the reader is given it, when it had to be cut.
struct TMailHead {
    std::string Text;   // the header's fields as given (cut ones shortened), with its blank line
    int64_t End = 0;    // where the header ends in the message (past its blank line)
    // The fields that were cut or left out: their names (lower case) and the bytes they held
    // (the largest of a name that came more than once).
    std::map<std::string, int64_t> Cut;
    // The addresses the sender and recipient fields hold, counted over their whole text:
    // names "from" and "to", every field of a name counted.
    std::map<std::string, int64_t> Addresses;
};

// Reads the header of Message (up to its first empty line) within bounds. True when some
// field had to be cut or left out: Head then holds what the reader is to be given in its
// place; false (Head empty) when the header is within bounds and is read as it stands.
bool BoundMailHead(const TMailSource& Message, TMailHead& Head);

// A header field's value with its folding taken out and its encoded words decoded, UTF-8:
// adjacent encoded words are one text (the blanks between them go; bytes of one character
// set are joined before they are converted, so a character or a Base64 group cut between two
// words is read whole); a word's padding ends its group but not the text; Q and B, any
// character set the system knows (one it does not is read as found text). Text outside
// encoded words that is not UTF-8 is read in the legacy code page.
std::string DecodeMailHeaderText(std::string_view Raw);

// The same value with each run of adjacent encoded words given as one UTF-8 encoded word,
// everything else as it stands: for the MIME library's address reader, which then reads
// the names whole.
std::string MergeMailHeaderWords(std::string_view Raw);

// Parameter Name (any case) of a structured field's value (Content-Type, Content-Disposition):
// its split, charset-tagged form (Name*=, Name*0*=, Name*1=, ...) joined in the order of the
// numbers and decoded, else its plain form, quoted or not, with encoded words decoded. Empty
// when the value has no such parameter.
std::string MailHeaderParameter(std::string_view Value, std::string_view Name);

// The name iconv knows a mail character set label by ("x-mac-cyrillic", "cp-1251", ...; the
// label as it stands, lower case, where it has no other); empty for a label that names no
// set (ASCII, "unknown-8bit"): such text is judged as found text.
std::string MailIconvName(std::string_view Charset);

// Bytes in the named character set as UTF-8; a byte that does not decode becomes U+FFFD. A
// set the system does not know is read as found text.
std::string MailCharsetToUtf8(std::string_view Bytes, std::string_view Charset);

// The message's text with its header replaced by Head's (the rest where it stands), for the
// MIME library. A place in it lies Head.End - Head.Text.size() bytes later in the message.
TMailSource MailTextWithHead(const TMailSource& Message, const TMailHead& Head);

// A header's text as a message record keeps it (sender, recipients, subject, an attachment's
// name): at most this many bytes.
constexpr size_t kMaxKeptMailHeader = 4096;
// Text cut to at most Max bytes, at the start of a character; true when it was cut.
bool CutMailText(std::string& Text, size_t Max);
