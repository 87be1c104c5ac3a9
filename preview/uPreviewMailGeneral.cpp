// The MIME reader over GMime. This file includes no Qt header: GMime's headers and Qt's
// keywords do not mix.
//
// Where this reader differs from a plain line reader over the message source: the
// "X-Attachment-Id:" and "X-Content-File:" lines are looked up among the part's headers
// (by name, in any case) rather than among all lines of the part's source, and text is
// decoded to UTF-8 from the part's character set instead of to a system code page.
#include "preview/uPreviewMailGeneral.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "common/e_uLanguage.h"
#include "platform/pCodePage.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uVCard.h"
#include "engine/e_uFailures.h"
#include "preview/uMailHeaders.h"

namespace {

// Parts nested deeper than this are not visited (hostile messages nest without end).
constexpr int kMaxDepth = 64;
// At most this many pictures between a multipart's texts are drawn.
constexpr size_t kMaxBodyPictures = 1000;

void InitGMime() {
    static bool done = false;
    if (!done) {
        g_mime_init();
        done = true;
    }
}

std::string TakeString(char* s) {
    if (!s) return {};
    std::string r(s);
    g_free(s);
    return r;
}

const char* LegacyCharset() { return IsRussianOrUkrainian() ? "windows-1251" : "windows-1252"; }

// Parser options: loose reading of damaged headers, 8-bit headers tried as UTF-8 and then
// in the legacy code page. Owned here for the program's run.
GMimeParserOptions* Options() {
    static GMimeParserOptions* options = nullptr;
    static std::string charset;
    if (!options || charset != LegacyCharset()) {
        if (options) g_mime_parser_options_free(options);
        options = g_mime_parser_options_new();
        charset = LegacyCharset();
        const char* charsets[] = {"UTF-8", charset.c_str(), nullptr};
        g_mime_parser_options_set_fallback_charsets(options, charsets);
        g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    }
    return options;
}

// A stream over a mail source for GMime: seekable, so that the parser keeps each part's
// content as a substream of it (its place) rather than a copy.
// A source whose lines end in CR alone (its first line does, EndsLinesWithCR) is given to
// the parser with each CR that no LF follows read as LF, byte for byte: the parser reads line
// by line, and a file of one endless line would be held whole in its line buffer.
struct TSourceStream {
    GMimeStream Parent;
    TMailSource* Source;
    bool LoneCR;
};
struct TSourceStreamClass {
    GMimeStreamClass Parent;
};

GType SourceStreamType();
TSourceStream* AsSource(GMimeStream* Stream) { return reinterpret_cast<TSourceStream*>(Stream); }

GMimeStream* NewSourceStream(const TMailSource& Source, gint64 Start, gint64 End, bool LoneCR) {
    auto* s = static_cast<TSourceStream*>(g_object_new(SourceStreamType(), nullptr));
    s->Source = new TMailSource(Source);
    s->LoneCR = LoneCR;
    g_mime_stream_construct(&s->Parent, Start, End);
    return &s->Parent;
}

gint64 SourceEnd(GMimeStream* Stream) {
    return Stream->bound_end == -1 ? AsSource(Stream)->Source->Size() : Stream->bound_end;
}

// Each CR of the Count bytes read into Buffer that no LF follows is read as LF, byte for
// byte; After is where the bytes after them lie in Source, which ends at End.
void LoneCRsToLF(char* Buffer, int64_t Count, const TMailSource& Source, int64_t After, int64_t End) {
    for (char* cr = static_cast<char*>(std::memchr(Buffer, '\r', size_t(Count))); cr;) {
        const int64_t i = cr - Buffer;
        char next = '\0';
        if (i + 1 < Count) next = Buffer[i + 1];
        else if (After < End) Source.Copy(After, &next, 1);
        if (next != '\n') *cr = '\n';
        cr = i + 1 < Count ? static_cast<char*>(std::memchr(cr + 1, '\r', size_t(Count - i - 1))) : nullptr;
    }
}

ssize_t SourceRead(GMimeStream* Stream, char* Buffer, size_t Length) {
    const gint64 end = SourceEnd(Stream);
    if (Stream->position >= end) return 0;
    const int64_t want = std::min<int64_t>(int64_t(Length), end - Stream->position);
    const int64_t got = AsSource(Stream)->Source->Copy(Stream->position, Buffer, want);
    // Bytes that cannot be read end the stream as an error, never as other bytes.
    if (got <= 0) return -1;
    if (AsSource(Stream)->LoneCR) LoneCRsToLF(Buffer, got, *AsSource(Stream)->Source, Stream->position + got, end);
    Stream->position += got;
    return ssize_t(got);
}

ssize_t SourceWrite(GMimeStream*, const char*, size_t) { return -1; }
int SourceFlush(GMimeStream*) { return 0; }
int SourceClose(GMimeStream*) { return 0; }
gboolean SourceEos(GMimeStream* Stream) { return Stream->position >= SourceEnd(Stream); }
int SourceReset(GMimeStream* Stream) {
    Stream->position = Stream->bound_start;
    return 0;
}

gint64 SourceSeek(GMimeStream* Stream, gint64 Offset, GMimeSeekWhence Whence) {
    gint64 at = Offset;
    if (Whence == GMIME_STREAM_SEEK_CUR) at = Stream->position + Offset;
    else if (Whence == GMIME_STREAM_SEEK_END) at = SourceEnd(Stream) + Offset;
    if (at < Stream->bound_start || at > SourceEnd(Stream)) return -1;
    Stream->position = at;
    return at;
}

gint64 SourceTell(GMimeStream* Stream) { return Stream->position; }
gint64 SourceLength(GMimeStream* Stream) { return SourceEnd(Stream) - Stream->bound_start; }
GMimeStream* SourceSubstream(GMimeStream* Stream, gint64 Start, gint64 End) {
    return NewSourceStream(*AsSource(Stream)->Source, Start, End, AsSource(Stream)->LoneCR);
}

void SourceFinalize(GObject* Object) {
    auto* s = reinterpret_cast<TSourceStream*>(Object);
    delete s->Source;
    s->Source = nullptr;
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(Object)))->finalize(Object);
}

void SourceClassInit(gpointer Class, gpointer) {
    auto* c = static_cast<GMimeStreamClass*>(Class);
    G_OBJECT_CLASS(Class)->finalize = SourceFinalize;
    c->read = SourceRead;
    c->write = SourceWrite;
    c->flush = SourceFlush;
    c->close = SourceClose;
    c->eos = SourceEos;
    c->reset = SourceReset;
    c->seek = SourceSeek;
    c->tell = SourceTell;
    c->length = SourceLength;
    c->substream = SourceSubstream;
}

GType SourceStreamType() {
    static GType type = 0;
    if (!type) {
        InitGMime();
        GTypeInfo info{};
        info.class_size = sizeof(TSourceStreamClass);
        info.class_init = SourceClassInit;
        info.instance_size = sizeof(TSourceStream);
        type = g_type_register_static(GMIME_TYPE_STREAM, "TDavensilMailSourceStream", &info, GTypeFlags(0));
    }
    return type;
}

bool IsSourceStream(GMimeStream* Stream) { return Stream && G_TYPE_CHECK_INSTANCE_TYPE(Stream, SourceStreamType()); }

// Messages in UTF-16 are turned into UTF-8 whole, up to this size; a larger one is read as
// it stands.
constexpr int64_t kMaxUtf16Message = 32 * 1024 * 1024;

// The bytes a message is parsed from: a UTF-8 byte-order mark is passed over; a UTF-16 one
// turns the text into UTF-8 first.
TMailSource MessageText(const TMailSource& Message) {
    const std::string head = Message.Get(0, 3);
    if (head.size() >= 3 && std::memcmp(head.data(), "\xEF\xBB\xBF", 3) == 0) return Message.Slice(3, Message.Size() - 3);
    if (head.size() >= 2 && (std::memcmp(head.data(), "\xFF\xFE", 2) == 0 || std::memcmp(head.data(), "\xFE\xFF", 2) == 0) &&
        Message.Size() <= kMaxUtf16Message) {
        const bool le = head[0] == '\xFF';
        const std::string bytes = Message.Get(2, Message.Size() - 2);
        gsize written = 0;
        char* u = g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", le ? "UTF-16LE" : "UTF-16BE", nullptr, &written, nullptr);
        if (u) {
            auto text = std::make_shared<const std::string>(u, written);
            g_free(u);
            return TMailSource(text);
        }
    }
    return Message;
}

// A message whose lines end in CR alone: its first line does (its headers are written so,
// whatever its body's lines end in), judged in its first part.
constexpr int64_t kLineEndJudged = 64 * 1024;
bool EndsLinesWithCR(const TMailSource& Message) {
    const std::string head = Message.Get(0, kLineEndJudged);
    const size_t end = head.find_first_of("\r\n");
    if (end == std::string::npos || head[end] != '\r') return false;
    const std::string next = end + 1 < head.size() ? head.substr(end + 1, 1) : Message.Get(int64_t(end) + 1, 1);
    return next != "\n";
}

// A parsed message, freed with its parser and stream. The parts' contents stay in the
// source: each is a substream of it.
class TParsed {
public:
    explicit TParsed(const TMailSource& Message) {
        InitGMime();
        const TMailSource text = MessageText(Message);
        FText = BoundedHead(text);
        FStream = NewSourceStream(FText, 0, -1, EndsLinesWithCR(text));
        FParser = g_mime_parser_new_with_stream(FStream);
        g_mime_parser_set_format(FParser, GMIME_FORMAT_MESSAGE);
        g_mime_parser_set_persist_stream(FParser, TRUE);
        FMessage = g_mime_parser_construct_message(FParser, Options());
    }
    ~TParsed() {
        if (FMessage) g_object_unref(FMessage);
        if (FParser) g_object_unref(FParser);
        if (FStream) g_object_unref(FStream);
    }
    TParsed(const TParsed&) = delete;
    TParsed& operator=(const TParsed&) = delete;
    GMimeMessage* Message() const { return FMessage; }
    // The message's own header when it had to be cut (Head().Cut empty when not).
    const TMailHead& Head() const { return FHead; }
    // How much later than the parser saw it a part's content lies in the message.
    int64_t Shift() const { return FShift; }
    // The bytes the parser read.
    const TMailSource& Text() const { return FText; }

private:
    TMailHead FHead;
    TMailSource FText;
    int64_t FShift = 0;
    // The text the parser is given: the message's, its header cut when it is past the bounds.
    TMailSource BoundedHead(const TMailSource& Text) {
        if (!BoundMailHead(Text, FHead)) return Text;
        FShift = FHead.End - int64_t(FHead.Text.size());
        return MailTextWithHead(Text, FHead);
    }
    GMimeStream* FStream = nullptr;
    GMimeParser* FParser = nullptr;
    GMimeMessage* FMessage = nullptr;
};

// A field's value as the message gives it (folded, encoded words not decoded); empty when
// the part has no such field.
std::string RawHeader(GMimeObject* Part, const char* Name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(Part);
    GMimeHeader* h = list ? g_mime_header_list_get_header(list, Name) : nullptr;
    const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
    return raw ? std::string(raw) : std::string();
}

// The part's file name: the disposition's filename parameter, else the content type's name,
// read whole (encoded words and split parameters); the library's reading where ours finds none.
std::string FileNameOf(GMimeObject* Part) {
    std::string found = MailHeaderParameter(RawHeader(Part, "Content-Disposition"), "filename");
    if (found.empty()) found = MailHeaderParameter(RawHeader(Part, "Content-Type"), "name");
    if (found.empty()) {
        const char* name = g_mime_object_get_content_disposition_parameter(Part, "filename");
        if (!name || !*name) name = g_mime_object_get_content_type_parameter(Part, "name");
        if (name) found = FoundTextToUtf8(name);
    }
    CutMailText(found, kMaxKeptMailHeader);
    return found;
}

std::string HeaderOf(GMimeObject* Part, const char* Name) {
    const char* v = g_mime_object_get_header(Part, Name);
    return v ? Trim(std::string(v)) : std::string();
}

// The part's decoded bytes: transfer encoding removed. A message part gives the message.
std::string DecodedBytes(GMimeObject* Part) {
    std::string out;
    GMimeStream* mem = g_mime_stream_mem_new();
    if (GMIME_IS_PART(Part)) {
        GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(Part));
        if (w) g_mime_data_wrapper_write_to_stream(w, mem);
    } else if (GMIME_IS_MESSAGE_PART(Part)) {
        GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(Part));
        if (m) g_mime_object_write_to_stream(GMIME_OBJECT(m), nullptr, mem);
    }
    GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    if (a && a->len) out.assign(reinterpret_cast<const char*>(a->data), a->len);
    g_object_unref(mem);
    return out;
}

// Where a part's content lies in the parsed source; Start -1 when it has no place there.
TMailPlace PlaceOf(GMimeObject* Part) {
    TMailPlace place;
    if (!GMIME_IS_PART(Part)) return place;
    GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(Part));
    GMimeStream* content = w ? g_mime_data_wrapper_get_stream(w) : nullptr;
    if (!IsSourceStream(content)) return place;
    place.Start = content->bound_start;
    place.Size = std::max<int64_t>(0, SourceEnd(content) - content->bound_start);
    place.Encoding = int(g_mime_data_wrapper_get_encoding(w));
    if (const char* charset = g_mime_object_get_content_type_parameter(Part, "charset")) place.Charset = charset;
    return place;
}

// Bytes are read from a place this much at a time.
constexpr int64_t kDecodePiece = 256 * 1024;

// Runs the bytes of Place in Message through Filters (in order, each fed what the one
// before gave) into Sink. False when a read failed or Sink stopped it.
bool DecodePlace(const TMailSource& Message, const TMailPlace& Place, const std::vector<GMimeFilter*>& Filters, const TMailSink& Sink) {
    const auto run = [&](const char* In, size_t Length, bool Last) {
        char* data = const_cast<char*>(In);
        size_t len = Length;
        for (GMimeFilter* f : Filters) {
            char* out = nullptr;
            size_t outLen = 0, outPre = 0;
            if (Last) g_mime_filter_complete(f, data, len, 0, &out, &outLen, &outPre);
            else g_mime_filter_filter(f, data, len, 0, &out, &outLen, &outPre);
            data = out;
            len = outLen;
        }
        return len == 0 || Sink(data, len);
    };
    // Quoted-printable and uuencoded text is read line by line: there a CR alone ends a line
    // as LF does (the soft breaks of a mail whose lines end in CR alone are "=" CR).
    const auto encoding = GMimeContentEncoding(Place.Encoding);
    const bool lines = encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE || encoding == GMIME_CONTENT_ENCODING_UUENCODE;
    std::string piece(size_t(std::min(kDecodePiece, std::max<int64_t>(Place.Size, 1))), '\0');
    for (int64_t at = 0; at < Place.Size;) {
        const int64_t want = std::min(kDecodePiece, Place.Size - at);
        const int64_t got = Message.Copy(Place.Start + at, piece.data(), want);
        if (got <= 0) return false;
        if (lines) LoneCRsToLF(piece.data(), got, Message, Place.Start + at + got, Message.Size());
        at += got;
        if (!run(piece.data(), size_t(got), false)) return false;
    }
    return run("", 0, true);
}

// The filter that takes a transfer encoding off; null for none.
GMimeFilter* TransferDecoder(int Encoding) {
    switch (GMimeContentEncoding(Encoding)) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE: return g_mime_filter_basic_new(GMimeContentEncoding(Encoding), FALSE);
    default: return nullptr;
    }
}

// The filters of one decoding, freed with it.
class TFilters {
public:
    ~TFilters() {
        for (GMimeFilter* f : List) g_object_unref(f);
    }
    void Add(GMimeFilter* Filter) {
        if (Filter) List.push_back(Filter);
    }
    std::vector<GMimeFilter*> List;
};

// A message text decoded in pieces: UTF-8, NULs dropped, every line ended by CR LF, trimmed.
// Text in a declared character set is that set's (converted to UTF-8 before); text in none
// (or in one not known) is judged on its first megabyte: read in the legacy code page when
// it holds more bytes that are no UTF-8 than UTF-8 sequences of more than one byte. Bytes
// that are no UTF-8 in a text read as UTF-8 are each shown as U+FFFD where they stand.
class TBodyText {
public:
    TBodyText(bool Undeclared, const TMailSink& Out) : FJudge(Undeclared), FOut(Out) {}
    bool Add(const char* Data, size_t Size) {
        if (!FJudge) return Normalize(Data, Size);
        FHead.append(Data, Size);
        return FHead.size() < kJudged || Judge();
    }
    bool Finish() {
        if (FJudge && !Judge()) return false;
        // A sequence the text ends inside is no character.
        return FCarry.empty() || Normalize("", 0, true);
    }

private:
    static constexpr size_t kJudged = 1024 * 1024;
    // Trailing space held back is given anyway past this much.
    static constexpr size_t kMaxHeldSpace = 1024 * 1024;
    bool FJudge;
    bool FLegacy = false;
    TMailSink FOut;
    std::string FHead, FSpace, FOutPiece;
    bool FBegun = false, FAfterCR = false;
    std::string FCarry;  // the start of a UTF-8 sequence the last piece cut

    bool Judge() {
        FJudge = false;
        // A multi-byte sequence cut at the end of the head is no fault of the text's.
        const auto* d = reinterpret_cast<const uint8_t*>(FHead.data());
        size_t invalid = 0, multi = 0;
        for (size_t i = 0; i < FHead.size();) {
            const int n = davensil::platform::Utf8SequenceAt(d + i, FHead.size() - i);
            if (n == 0) break;
            if (n < 0) {
                ++invalid;
                ++i;
                continue;
            }
            if (n > 1) ++multi;
            i += size_t(n);
        }
        FLegacy = invalid > multi;
        std::string head;
        head.swap(FHead);
        return Normalize(head.data(), head.size());
    }
    // Data as valid UTF-8: each byte that begins no sequence becomes U+FFFD; a sequence the
    // piece cuts waits for the next one (for the end: Last).
    void Mend(const char*& Data, size_t& Size, std::string& Mended, bool Last) {
        std::string in;
        in.reserve(FCarry.size() + Size);
        in.append(FCarry);
        in.append(Data, Size);
        FCarry.clear();
        Mended.clear();
        Mended.reserve(in.size());
        const auto* d = reinterpret_cast<const uint8_t*>(in.data());
        for (size_t i = 0; i < in.size();) {
            const int n = davensil::platform::Utf8SequenceAt(d + i, in.size() - i);
            if (n == 0 && !Last) {
                FCarry.assign(in, i, std::string::npos);
                break;
            }
            if (n <= 0) {
                Mended += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            Mended.append(in, i, size_t(n));
            i += size_t(n);
        }
        Data = Mended.data();
        Size = Mended.size();
    }
    bool Normalize(const char* Data, size_t Size, bool Last = false) {
        std::string legacy;
        if (FLegacy) {
            legacy = davensil::platform::CodePageToUtf8(reinterpret_cast<const uint8_t*>(Data), Size, IsRussianOrUkrainian() ? 1251 : 1252);
            Data = legacy.data();
            Size = legacy.size();
        } else {
            Mend(Data, Size, legacy, Last);
        }
        FOutPiece.clear();
        for (size_t i = 0; i < Size; ++i) {
            const char c = Data[i];
            if (c == '\0') continue;
            if (c == '\n' && FAfterCR) {
                FAfterCR = false;
                continue;
            }
            FAfterCR = c == '\r';
            if (uint8_t(c) <= ' ') {
                // Space before the first character goes; space after it waits for one more.
                if (!FBegun) continue;
                if (c == '\r' || c == '\n') FSpace += "\r\n";
                else FSpace += c;
                if (FSpace.size() > kMaxHeldSpace) {
                    FOutPiece += FSpace;
                    FSpace.clear();
                }
                continue;
            }
            FBegun = true;
            if (!FSpace.empty()) {
                FOutPiece += FSpace;
                FSpace.clear();
            }
            FOutPiece += c;
        }
        return FOutPiece.empty() || FOut(FOutPiece.data(), FOutPiece.size());
    }
};

// The character set MIME declares is none (or ASCII, which old mail programs wrote whatever
// they sent).
bool DeclaresNoCharset(const std::string& Charset) {
    return Charset.empty() || g_ascii_strcasecmp(Charset.c_str(), "us-ascii") == 0 || g_ascii_strcasecmp(Charset.c_str(), "ascii") == 0;
}

// The character set the first <meta> tag in Html that names one names (charset="..." or
// http-equiv's content="...; charset=..."); empty when none does. Labels as a browser reads
// them: a UTF-16 label on text that reads as ASCII is UTF-8, Latin-1 is windows-1252.
std::string MetaCharset(const std::string& Html) {
    constexpr size_t kMaxLabel = 40;
    std::string lower = Html;
    for (char& c : lower) c = char(g_ascii_tolower(c));
    for (size_t at = lower.find("<meta"); at != std::string::npos; at = lower.find("<meta", at + 5)) {
        const size_t close = std::min(lower.find('>', at), lower.size());
        for (size_t c = lower.find("charset", at); c < close; c = lower.find("charset", c + 7)) {
            size_t v = c + 7;
            while (v < close && (lower[v] == ' ' || lower[v] == '\t' || lower[v] == '\r' || lower[v] == '\n')) ++v;
            if (v >= close || lower[v] != '=') continue;
            ++v;
            while (v < close && (lower[v] == ' ' || lower[v] == '\t' || lower[v] == '"' || lower[v] == '\'')) ++v;
            size_t e = v;
            while (e < close && e - v <= kMaxLabel && (g_ascii_isalnum(lower[e]) || std::strchr("-_.:", lower[e]))) ++e;
            if (e == v || e - v > kMaxLabel) continue;
            const std::string label = lower.substr(v, e - v);
            if (label.rfind("utf-16", 0) == 0 || label.rfind("utf16", 0) == 0 || label == "unicode") return "utf-8";
            if (label == "iso-8859-1" || label == "iso8859-1" || label == "iso_8859-1" || label == "latin1" || label == "l1") return "windows-1252";
            return label;
        }
    }
    return {};
}

// The character set the <meta> tags of an HTML body name, read from the beginning of its text.
std::string HtmlBodyCharset(const TMailSource& Message, const TMailPlace& Place) {
    constexpr size_t kMetaScanned = 16 * 1024;
    TMailPlace head = Place;
    // Quoted-printable takes at most three bytes a character.
    head.Size = std::min<int64_t>(Place.Size, int64_t(3 * kMetaScanned));
    TFilters filters;
    filters.Add(TransferDecoder(Place.Encoding));
    std::string text;
    DecodePlace(Message, head, filters.List, [&text](const char* Data, size_t Size) {
        text.append(Data, std::min(Size, kMetaScanned - text.size()));
        return text.size() < kMetaScanned;
    });
    return MetaCharset(text);
}

// The body's text from its place, through TBodyText into Sink. An HTML body that MIME
// declares no character set for is read in the one its <meta> tags name.
bool DecodeBodyText(const TMailSource& Message, const TMailPlace& Place, bool IsHtml, const TMailSink& Sink) {
    TFilters filters;
    filters.Add(TransferDecoder(Place.Encoding));
    std::string charset = Place.Charset;
    if (IsHtml && DeclaresNoCharset(charset)) {
        const std::string named = HtmlBodyCharset(Message, Place);
        if (!named.empty()) charset = named;
    }
    // A declared set is trusted: only text in none, in one not known, or declared ASCII
    // (which old mail programs wrote whatever they sent) is judged.
    const char* set = charset.c_str();
    bool declared = false;
    if (g_ascii_strcasecmp(set, "utf-8") == 0 || g_ascii_strcasecmp(set, "utf8") == 0) {
        declared = true;
    } else if (!DeclaresNoCharset(charset)) {
        GMimeFilter* convert = g_mime_filter_charset_new(set, "UTF-8");
        // A label the library does not know may name a set iconv knows otherwise.
        if (const std::string known = convert ? std::string() : MailIconvName(charset); !known.empty())
            convert = g_mime_filter_charset_new(known.c_str(), "UTF-8");
        declared = convert != nullptr;
        filters.Add(convert);
    }
    TBodyText text(!declared, Sink);
    return DecodePlace(Message, Place, filters.List, [&text](const char* Data, size_t Size) { return text.Add(Data, Size); }) &&
           text.Finish();
}

std::string Lower(const char* s) {
    std::string r = s ? s : "";
    for (char& c : r) c = char(g_ascii_tolower(c));
    return r;
}

// The sub-parts of a part, in order.
std::vector<GMimeObject*> Children(GMimeObject* Part) {
    std::vector<GMimeObject*> kids;
    if (GMIME_IS_MULTIPART(Part)) {
        GMimeMultipart* mp = GMIME_MULTIPART(Part);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            if (GMimeObject* k = g_mime_multipart_get_part(mp, i)) kids.push_back(k);
    } else if (GMIME_IS_MESSAGE_PART(Part)) {
        GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(Part));
        if (m && g_mime_message_get_mime_part(m)) kids.push_back(g_mime_message_get_mime_part(m));
    }
    return kids;
}

// An attached message's name: its subject (or "message" when it has none) as a file of
// the kind mail programs save a message as.
constexpr size_t kMaxMessageName = 200;
std::string MessageName(GMimeObject* Part) {
    GMimeMessage* m = GMIME_IS_MESSAGE_PART(Part) ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(Part)) : nullptr;
    // Of a subject of any length only the beginning is read.
    std::string raw = m ? RawHeader(GMIME_OBJECT(m), "Subject") : std::string();
    CutMailText(raw, 64 * kMaxMessageName);
    std::string subject = Trim(DecodeMailHeaderText(raw));
    CutMailText(subject, kMaxMessageName);
    subject = Trim(subject);
    // All of the subject is the name: a path separator in it ("Report 2025/01") is no
    // folder, and a name shortened to its last path component would lose the rest.
    std::replace(subject.begin(), subject.end(), '/', '_');
    std::replace(subject.begin(), subject.end(), '\\', '_');
    return (subject.empty() ? std::string("message") : subject) + ".eml";
}

bool IsAttachmentDisposition(GMimeObject* Part) {
    const char* d = g_mime_object_get_disposition(Part);
    return d && g_ascii_strcasecmp(d, "attachment") == 0;
}

// The extension of a file of the part's content type; "bin" when there is none better.
std::string ExtensionOfType(GMimeObject* Part) {
    GMimeContentType* ct = g_mime_object_get_content_type(Part);
    const std::string type = ct ? Lower(g_mime_content_type_get_media_type(ct)) : std::string();
    const std::string subtype = ct ? Lower(g_mime_content_type_get_media_subtype(ct)) : std::string();
    static const std::pair<const char*, const char*> kKnown[] = {
        {"text/plain", "txt"},        {"text/html", "html"},          {"text/enriched", "txt"},   {"text/calendar", "ics"},
        {"text/csv", "csv"},          {"text/xml", "xml"},            {"text/rtf", "rtf"},        {"text/richtext", "rtx"},
        {"text/vcard", "vcf"},        {"text/x-vcard", "vcf"},        {"text/markdown", "md"},    {"text/css", "css"},
        {"text/x-diff", "diff"},      {"text/x-patch", "patch"},      {"image/jpeg", "jpg"},      {"image/png", "png"},
        {"image/gif", "gif"},         {"image/bmp", "bmp"},           {"image/tiff", "tif"},      {"image/webp", "webp"},
        {"application/pdf", "pdf"},   {"application/zip", "zip"},     {"application/ics", "ics"}, {"application/msword", "doc"},
        {"application/rtf", "rtf"},   {"application/xml", "xml"},     {"application/json", "json"},
    };
    const std::string full = type + "/" + subtype;
    for (const auto& [t, e] : kKnown)
        if (full == t) return e;
    return type == "text" ? "txt" : "bin";
}

// The name a part is listed under as an attachment: its file name; for an attached message
// one made from its subject; for another single part sent as an attachment without a name,
// one made from its type (Made tells these two). Empty for a part that is no attachment.
std::string ListedName(GMimeObject* Part, bool* Made = nullptr) {
    std::string name = FileNameOf(Part);
    if (Made) *Made = name.empty();
    if (!name.empty()) return name;
    if (GMIME_IS_MESSAGE_PART(Part)) return MessageName(Part);
    if (GMIME_IS_PART(Part) && IsAttachmentDisposition(Part)) return "attachment." + ExtensionOfType(Part);
    return {};
}

// The part's content identifier: its "X-Attachment-Id:" line, else its Content-ID without
// the angle brackets.
std::string AttachIdOf(GMimeObject* Part) {
    std::string id = HeaderOf(Part, "X-Attachment-Id");
    if (id.empty()) {
        id = HeaderOf(Part, "Content-ID");
        if (!id.empty() && id.front() == '<') id.erase(0, 1);
        if (!id.empty() && id.back() == '>') id.pop_back();
        id = Trim(id);
    }
    CutMailText(id, kMaxKeptMailHeader);
    return id;
}

// What the walk over a message's parts works with.
struct TCollect {
    TMail& Mail;
    const TMailSource& Text;  // the bytes the parser read
};

// Where an attached message lies as it stands in Text: from its first header line to the
// line end before the next boundary line of the multipart that holds it (Boundary; none:
// to the end). Start -1 when that is not known (its content is transfer-encoded, or it has
// no header).
TMailPlace MessagePlace(GMimeObject* Part, const TMailSource& Text, const std::string& Boundary) {
    TMailPlace place;
    const std::string encoding = HeaderOf(Part, "Content-Transfer-Encoding");
    const GMimeContentEncoding e = encoding.empty() ? GMIME_CONTENT_ENCODING_DEFAULT : g_mime_content_encoding_from_string(encoding.c_str());
    if (e == GMIME_CONTENT_ENCODING_BASE64 || e == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE || e == GMIME_CONTENT_ENCODING_UUENCODE) return place;
    GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(Part));
    GMimeHeaderList* list = m ? g_mime_object_get_header_list(GMIME_OBJECT(m)) : nullptr;
    GMimeHeader* first = list && g_mime_header_list_get_count(list) > 0 ? g_mime_header_list_get_header_at(list, 0) : nullptr;
    const int64_t start = first ? g_mime_header_get_offset(first) : -1;
    if (start < 0 || start >= Text.Size()) return place;
    int64_t end = Text.Size();
    if (!Boundary.empty()) {
        const TMailBytes bytes = Text.Bytes();
        for (const char* lineEnd : {"\n--", "\r--"}) {
            const int64_t at = MailFindBytes(bytes, lineEnd + Boundary, start);
            if (at >= 0 && at < end) end = at;
        }
        // The CR of a CR LF before the boundary line is the boundary's.
        if (end > start && end < Text.Size() && Text.Get(end - 1, 2) == "\r\n") --end;
    }
    place.Start = start;
    place.Size = std::max<int64_t>(0, end - start);
    return place;
}

bool IsShownTextType(const std::string& Subtype) { return Subtype == "plain" || Subtype == "html" || Subtype == "enriched"; }

// The picture a single part of a mixed or related part is, drawn where it stands between
// two of the body's texts: an image not sent as an attachment, listed (at Listed in the
// attachment names) or unnamed (at Unnamed in the unnamed pictures). None (empty Picture)
// for any other part.
TMailBodyPart InlinePicture(GMimeObject* Part, const TMail& Mail, size_t Listed, size_t Unnamed) {
    TMailBodyPart picture;
    GMimeContentType* ct = g_mime_object_get_content_type(Part);
    if (!GMIME_IS_PART(Part) || !ct || Lower(g_mime_content_type_get_media_type(ct)) != "image" || IsAttachmentDisposition(Part))
        return picture;
    if (Mail.Attach.Names.size() == Listed + 1) {
        picture.Picture = MailPictureSource(int(Listed), false);
        picture.PictureId = Mail.Attach.Names[Listed].ID;
    } else if (Mail.Attach.Pictures.size() == Unnamed + 1) {
        picture.Picture = MailPictureSource(int(Unnamed), true);
        picture.PictureId = Mail.Attach.Pictures[Unnamed].ID;
    }
    return picture;
}

// Lists the attachments (and unnamed pictures) of a part, depth first, the part before its
// sub-parts, and answers the text parts its body is made of (see TMailText): in an
// alternative (InAlternative) only plain text, HTML and enriched text count.
std::vector<TMailBodyPart> CollectParts(GMimeObject* Part, TCollect& C, int Depth, const std::string& Boundary, bool InAlternative) {
    std::vector<TMailBodyPart> body;
    if (!Part || Depth > kMaxDepth) return body;
    try {
        bool made = false;
        const std::string name = ListedName(Part, &made);
        GMimeContentType* ct = g_mime_object_get_content_type(Part);
        const std::string type = ct ? Lower(g_mime_content_type_get_media_type(ct)) : std::string();
        const std::string subtype = ct ? Lower(g_mime_content_type_get_media_subtype(ct)) : std::string();
        if (!name.empty()) {
            TMailAttachName a;
            a.Text = name;
            a.ID = AttachIdOf(Part);
            a.ContentFile = HeaderOf(Part, "X-Content-File");
            a.Place = GMIME_IS_MESSAGE_PART(Part) ? MessagePlace(Part, C.Text, Boundary) : PlaceOf(Part);
            C.Mail.Attach.Names.push_back(std::move(a));
            // An attached message is an attachment as a whole, named or not: neither its
            // text nor its own attachments are the message's. A text sent as an attachment
            // without a name is listed, and is still the body where it is the message's text.
            if (!GMIME_IS_MULTIPART(Part) && !(made && type == "text" && GMIME_IS_PART(Part))) return body;
        }
        if (GMIME_IS_MULTIPART(Part)) {
            const char* b = g_mime_multipart_get_boundary(GMIME_MULTIPART(Part));
            const std::string boundary = b ? b : "";
            const std::vector<GMimeObject*> kids = Children(Part);
            if (subtype == "alternative") {
                // The last part the view can show.
                for (GMimeObject* k : kids) {
                    std::vector<TMailBodyPart> shown = CollectParts(k, C, Depth + 1, boundary, true);
                    if (!shown.empty()) body = std::move(shown);
                }
                return body;
            }
            // A digest holds messages: they are listed, their text is no body.
            const bool digest = subtype == "digest";
            // Mixed, related and the rest: the first text is the body, inline text parts
            // after it follow it, and so do the inline pictures between them.
            std::vector<TMailBodyPart> pictures;  // met since the last text of the body
            for (GMimeObject* k : kids) {
                const size_t listed = C.Mail.Attach.Names.size(), unnamed = C.Mail.Attach.Pictures.size();
                std::vector<TMailBodyPart> text = CollectParts(k, C, Depth + 1, boundary, false);
                if (digest) continue;
                if (text.empty()) {
                    if (body.empty()) continue;
                    TMailBodyPart picture = InlinePicture(k, C.Mail, listed, unnamed);
                    if (!picture.Picture.empty() && pictures.size() < kMaxBodyPictures) pictures.push_back(std::move(picture));
                    continue;
                }
                if (body.empty()) {
                    body = std::move(text);
                    continue;
                }
                // Of a single part only plain text, HTML and enriched text shown inline.
                if (!GMIME_IS_MULTIPART(k) && (IsAttachmentDisposition(k) || !text.front().Shown)) continue;
                for (TMailBodyPart& p : pictures) body.push_back(std::move(p));
                pictures.clear();
                for (TMailBodyPart& t : text) body.push_back(std::move(t));
            }
            return body;
        }
        if (type == "text" && GMIME_IS_PART(Part)) {
            // Another kind of text (a calendar, a card) is shown as plain text where it is
            // the body, and never chosen over the body in an alternative.
            const bool shown = IsShownTextType(subtype);
            if (InAlternative && !shown) return body;
            // The text is read from its place afterwards, as much of it as is wanted.
            body.push_back({PlaceOf(Part), shown && subtype != "plain", shown, {}, {}});
            return body;
        }
        // A picture without a file name that a page names by its Content-ID, or that may
        // stand between the body's texts.
        if (GMIME_IS_PART(Part)) {
            std::string id = AttachIdOf(Part);
            if (!id.empty() || type == "image") {
                TMailAttachName a;
                a.ID = std::move(id);
                a.Place = PlaceOf(Part);
                C.Mail.Attach.Pictures.push_back(std::move(a));
            }
        }
    } catch (...) {
        NoteCaughtException("attachments of a message");
    }
    return body;
}

// Where Word first stands in Text at or after From, in any case of ASCII letters.
size_t FindNoCase(const std::string& Text, const char* Word, size_t From) {
    const size_t n = std::strlen(Word);
    for (size_t i = From; i + n <= Text.size(); ++i)
        if (g_ascii_strncasecmp(Text.data() + i, Word, n) == 0) return i;
    return std::string::npos;
}

// The Content-IDs the HTML texts of a body name as "cid:" sources, when the body holds a
// picture between its texts that has one (else none, and nothing is read).
std::set<std::string> PicturesNamedByBody(const TMailSource& Message, const TMailText& Text) {
    std::set<std::string> named;
    if (std::none_of(Text.Parts.begin(), Text.Parts.end(), [](const TMailBodyPart& p) { return !p.PictureId.empty(); })) return named;
    constexpr size_t kMaxNamed = 10000;
    for (const TMailBodyPart& p : Text.Parts) {
        if (!p.IsHtml || p.Place.Start < 0) continue;
        // Read a piece at a time; a reference the end of a piece cuts waits for the next.
        std::string carry;
        const auto scan = [&](bool Last) {
            size_t done = 0;
            for (size_t at = 0; (at = FindNoCase(carry, "cid:", at)) != std::string::npos;) {
                size_t end = at + 4;
                while (end < carry.size() && end - at <= kMaxKeptMailHeader && !std::strchr("\"'<> \t\r\n", carry[end])) ++end;
                if (end == carry.size() && !Last && end - at <= kMaxKeptMailHeader) break;
                const std::string id = carry.substr(at + 4, end - at - 4);
                if (named.size() < kMaxNamed) {
                    named.insert(id);
                    char* decoded = g_uri_unescape_string(id.c_str(), nullptr);
                    if (decoded) named.insert(TakeString(decoded));
                }
                done = at = end;
            }
            // Keep what may begin a reference.
            carry.erase(0, std::max(done, carry.size() > kMaxKeptMailHeader + 4 ? carry.size() - kMaxKeptMailHeader - 4 : size_t(0)));
        };
        DecodeBodyText(Message, p.Place, true, [&](const char* Data, size_t Size) {
            carry.append(Data, Size);
            scan(false);
            return true;
        });
        scan(true);
    }
    return named;
}

// Walks like CollectParts and counts the listed parts; the one numbered Number is Found.
bool FindAttachPart(GMimeObject* Part, int Number, int& Counter, GMimeObject*& Found, int Depth) {
    if (!Part || Depth > kMaxDepth) return false;
    if (!ListedName(Part).empty()) {
        if (Counter == Number) {
            Found = Part;
            return true;
        }
        ++Counter;
        if (GMIME_IS_MESSAGE_PART(Part)) return false;
    }
    for (GMimeObject* k : Children(Part))
        if (FindAttachPart(k, Number, Counter, Found, Depth + 1)) return true;
    return false;
}

bool IsField(const char* Name, const char* Wanted) { return Name && g_ascii_strcasecmp(Name, Wanted) == 0; }

// The addresses of a field's value, each as "name <address>", their names read whole.
void AddAddresses(const std::string& Raw, std::vector<std::string>& Addresses) {
    const std::string merged = MergeMailHeaderWords(Raw);
    InternetAddressList* list = internet_address_list_parse(Options(), merged.c_str());
    if (!list) return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        std::string t = a ? Trim(FoundTextToUtf8(TakeString(internet_address_to_string(a, nullptr, FALSE)))) : std::string();
        if (!t.empty()) Addresses.push_back(std::move(t));
    }
    g_object_unref(list);
}

// What is said after a field's text when the field was cut: the bytes it held.
std::string CutNote(int64_t Size) {
    return " " + Fmt(FormText(PreviewMail, 8, "\u2026 (cut: the field holds %s bytes)"), FormatNumber(Size));
}

// The size of a field that was cut before the parser saw it; 0 when it was read whole.
int64_t CutSize(const TMailHead& Head, const char* Name) {
    const auto it = Head.Cut.find(Name);
    return it == Head.Cut.end() ? 0 : it->second;
}

// Sender, recipients and subject of the message, read from its fields as found: encoded
// words read whole, each text kept within kMaxKeptMailHeader bytes and said to be cut where
// it was. False when the message has none of them.
bool ReadHeaderFields(GMimeMessage* Message, const TMailHead& Head, TMailHeader& Header) {
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(Message));
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    std::vector<std::string> from, to;
    std::string theme;
    int64_t themeSize = 0;
    bool haveTheme = false;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const char* name = h ? g_mime_header_get_name(h) : nullptr;
        const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
        if (!raw) continue;
        if (IsField(name, "From")) AddAddresses(raw, from);
        else if (IsField(name, "To")) AddAddresses(raw, to);
        else if (IsField(name, "Subject") && !haveTheme) {
            haveTheme = true;
            theme = DecodeMailHeaderText(raw);
            themeSize = int64_t(std::strlen(raw));
        }
    }
    if (from.empty() && to.empty() && theme.empty()) return false;
    // A field cut before the parser saw it holds more addresses than were read: those
    // counted over its whole text.
    const auto total = [&Head](const char* Name, const std::vector<std::string>& Read) {
        const auto it = Head.Addresses.find(Name);
        return CutSize(Head, Name) && it != Head.Addresses.end() ? std::max(Read.size(), size_t(it->second)) : Read.size();
    };
    Header.sFrom = TPreviewMailGeneral::JoinAddressList(from, kMaxKeptMailHeader, total("from", from));
    Header.sTo = TPreviewMailGeneral::JoinAddressList(to, kMaxKeptMailHeader, total("to", to));
    const int64_t themeCut = CutSize(Head, "subject");
    Header.sTheme = theme;
    if (CutMailText(Header.sTheme, kMaxKeptMailHeader) || themeCut) Header.sTheme += CutNote(std::max(themeSize, themeCut));
    if (const int64_t n = CutSize(Head, "from")) Header.sFrom += CutNote(n);
    if (const int64_t n = CutSize(Head, "to")) Header.sTo += CutNote(n);
    return true;
}

// Places the parser gave in the text it was given, moved to where they lie in the message.
void ShiftPlaces(TMail& Mail, int64_t Shift) {
    if (Shift == 0) return;
    const auto shift = [Shift](TMailPlace& Place) {
        if (Place.Start >= 0) Place.Start += Shift;
    };
    for (TMailBodyPart& p : Mail.Text.Parts) shift(p.Place);
    for (TMailAttachName& a : Mail.Attach.Names) shift(a.Place);
    for (TMailAttachName& a : Mail.Attach.Pictures) shift(a.Place);
}

// The format of the recipient list split around its two texts: Before + first + Between +
// second + After. The list format of the language file, or ", " when it is none such.
void ListFormat(std::string& Before, std::string& Between, std::string& After) {
    std::string format = Txt(s_PreviewMain, 50);
    if (format.empty()) format = "%s, %s";
    const std::string probe = Fmt(format, std::string("\x01"), std::string("\x02"));
    const size_t a = probe.find('\x01'), b = probe.find('\x02');
    if (a == std::string::npos || b == std::string::npos || b < a) {
        Before.clear();
        Between = ", ";
        After.clear();
        return;
    }
    Before = probe.substr(0, a);
    Between = probe.substr(a + 1, b - a - 1);
    After = probe.substr(b + 1);
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {
// The scheme of the sources of pictures between a body's texts: a listed picture, an unnamed one.
constexpr char kListedPicture[] = "mail-part:", kUnnamedPicture[] = "mail-picture:";
}  // namespace

std::string MailPictureSource(int Number, bool Unnamed) { return (Unnamed ? kUnnamedPicture : kListedPicture) + std::to_string(Number); }

bool ReadMailPictureSource(const std::string& Source, int& Number, bool& Unnamed) {
    for (const char* scheme : {kListedPicture, kUnnamedPicture}) {
        const size_t n = std::strlen(scheme);
        if (Source.compare(0, n, scheme) != 0) continue;
        const std::string digits = Source.substr(n);
        if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        Number = std::stoi(digits);
        Unnamed = scheme == kUnnamedPicture;
        return true;
    }
    return false;
}

void TPreviewMailGeneral::ClearMail(TMail& Mail) { Mail = TMail{}; }

int TPreviewMailGeneral::AddMail(TMails& Mails) {
    try {
        Mails.emplace_back();
        ClearMail(Mails.back());
        return int(Mails.size() - 1);
    } catch (...) {
        NoteCaughtException("adding a message");
        return 0;
    }
}

std::string TPreviewMailGeneral::JoinAddressList(const std::vector<std::string>& Addresses, size_t MaxBytes, size_t Total) {
    if (Addresses.empty()) return {};
    // Applying the format to the text so far and the next address, left to right, gives
    // Before once for every address after the first, then the first address, then Between,
    // the address and After for each further one: built so, in time linear in the text.
    std::string before, between, after;
    ListFormat(before, between, after);
    std::string tail = Addresses[0];
    if (MaxBytes != std::string::npos) CutMailText(tail, MaxBytes);
    size_t joined = 1;
    for (; joined < Addresses.size(); ++joined) {
        const std::string& next = Addresses[joined];
        if (MaxBytes != std::string::npos && tail.size() + between.size() + next.size() + after.size() > MaxBytes) break;
        tail += between;
        tail += next;
        tail += after;
    }
    std::string s;
    s.reserve(before.size() * (joined - 1) + tail.size());
    for (size_t i = 1; i < joined; ++i) s += before;
    s += tail;
    const size_t all = std::max(Total, Addresses.size());
    if (joined < all) s += " " + Fmt(FormText(PreviewMail, 9, "\u2026 and %s more"), FormatNumber(int64_t(all - joined)));
    return s;
}

bool TPreviewMailGeneral::ReadMail(std::string_view Bytes, TMail& Mail) {
    return ReadMail(TMailSource(Bytes), Mail, std::string::npos);
}

bool TPreviewMailGeneral::ReadMail(const TMailSource& Message, TMail& Mail, size_t BodyHead) {
    ClearMail(Mail);
    try {
        {
            const TParsed parsed(Message);
            GMimeMessage* m = parsed.Message();
            if (!m) return false;
            if (!ReadHeaderFields(m, parsed.Head(), Mail.Header)) return false;
            TCollect collect{Mail, parsed.Text()};
            Mail.Text.Parts = CollectParts(g_mime_message_get_mime_part(m), collect, 0, std::string(), false);
            Mail.Text.HasBody = !Mail.Text.Parts.empty();
            for (const TMailBodyPart& p : Mail.Text.Parts) Mail.Text.IsHtml = Mail.Text.IsHtml || p.IsHtml || !p.Picture.empty();
            ShiftPlaces(Mail, parsed.Shift());
        }
        if (BodyHead > 0 && Mail.Text.HasBody) {
            std::string& body = Mail.Text.Body;
            ReadBody(Message, Mail.Text, [&body, BodyHead](const char* Data, size_t Size) {
                body.append(Data, std::min(Size, BodyHead - body.size()));
                return body.size() < BodyHead;
            });
        }
        return true;
    } catch (...) {
        NoteCaughtException("message");
        ClearMail(Mail);
        return false;
    }
}

bool TPreviewMailGeneral::ReadMail(const TMailSource& Message, TMails& Mails, int64_t iStart, int64_t iSize) {
    try {
        TMail mail;
        if (!ReadMail(Message, mail, 0)) return false;
        mail.Attach.iStart = iStart;
        mail.Attach.iSize = iSize;
        Mails[size_t(AddMail(Mails))] = std::move(mail);
        return true;
    } catch (...) {
        NoteCaughtException("message at byte " + std::to_string(iStart));
        return false;
    }
}

bool TPreviewMailGeneral::ReadBody(const TMailSource& Message, const TMailText& Text, const TMailSink& Sink) {
    try {
        if (!Text.HasBody) return false;
        const TMailSource text = MessageText(Message);
        const std::set<std::string> named = PicturesNamedByBody(text, Text);
        bool any = false, read = false;
        for (const TMailBodyPart& p : Text.Parts) {
            if (!p.Picture.empty()) {
                // A picture between two texts, in its place (unless the HTML shows it already).
                if (!p.PictureId.empty() && named.count(p.PictureId)) continue;
                const std::string img = std::string(any ? "\r\n\r\n" : "") + "<img src=\"" + p.Picture + "\">";
                if (!Sink(img.data(), img.size())) return false;
                any = true;
                continue;
            }
            if (p.Place.Start < 0) continue;
            read = true;
            // A part that gives text is parted from the text before by a blank line; plain
            // text in an HTML body is escaped.
            bool begun = false;
            const bool escape = Text.IsHtml && !p.IsHtml;
            std::string escaped;
            const TMailSink part = [&](const char* Data, size_t Size) {
                if (!begun && any && !Sink("\r\n\r\n", 4)) return false;
                begun = any = true;
                if (!escape) return Sink(Data, Size);
                escaped.clear();
                for (size_t i = 0; i < Size; ++i) {
                    switch (Data[i]) {
                    case '&': escaped += "&amp;"; break;
                    case '<': escaped += "&lt;"; break;
                    case '>': escaped += "&gt;"; break;
                    default: escaped += Data[i];
                    }
                }
                return Sink(escaped.data(), escaped.size());
            };
            if (!DecodeBodyText(text, p.Place, p.IsHtml, part)) return false;
        }
        return read;
    } catch (...) {
        NoteCaughtException("text of a message");
        return false;
    }
}

bool TPreviewMailGeneral::ReadAttach(const TMailSource& Message, int Number, const TMailAttachName& Name, const TMailSink& Sink) {
    try {
        if (Name.Place.Start >= 0) {
            TFilters filters;
            filters.Add(TransferDecoder(Name.Place.Encoding));
            return DecodePlace(MessageText(Message), Name.Place, filters.List, Sink);
        }
        if (Number < 0) return false;
        // A part without a place of its own (a message attached whole) is found again.
        const TParsed parsed(Message);
        if (!parsed.Message()) return false;
        int counter = 0;
        GMimeObject* found = nullptr;
        if (!FindAttachPart(g_mime_message_get_mime_part(parsed.Message()), Number, counter, found, 0) || !found) return false;
        const std::string bytes = DecodedBytes(found);
        return bytes.empty() || Sink(bytes.data(), bytes.size());
    } catch (...) {
        NoteCaughtException("attachment " + std::to_string(Number));
        return false;
    }
}

std::string TPreviewMailGeneral::GetAttachFromMail(std::string_view Bytes, int Number, bool) {
    try {
        if (Number < 0) return {};
        const TMailSource message(Bytes);
        TMail mail;
        {
            const TParsed parsed(message);
            if (!parsed.Message()) return {};
            TCollect collect{mail, parsed.Text()};
            CollectParts(g_mime_message_get_mime_part(parsed.Message()), collect, 0, std::string(), false);
            ShiftPlaces(mail, parsed.Shift());
        }
        if (size_t(Number) >= mail.Attach.Names.size()) return {};
        // A body kept in a file of its own ("X-Content-File:") is never read from this
        // computer's disk: the part then gives its own (empty) bytes.
        std::string bytes;
        if (!ReadAttach(message, Number, mail.Attach.Names[size_t(Number)], [&bytes](const char* Data, size_t Size) {
                bytes.append(Data, Size);
                return true;
            }))
            return {};
        return bytes;
    } catch (...) {
        NoteCaughtException("attachment " + std::to_string(Number));
        return {};
    }
}

std::string TPreviewMailGeneral::DecodeHeaderWords(const std::string& Raw) {
    try {
        // Line by line: a field of a header base holds one name a line.
        std::string text;
        size_t start = 0;
        for (size_t i = 0; i <= Raw.size(); ++i) {
            if (i < Raw.size() && Raw[i] != '\r' && Raw[i] != '\n') continue;
            if (i > start) text += DecodeMailHeaderText(std::string_view(Raw).substr(start, i - start));
            if (i < Raw.size()) text += Raw[i];
            start = i + 1;
        }
        return text;
    } catch (...) {
        // A header that cannot be decoded is shown as it was found.
        return FoundTextToUtf8(Raw);
    }
}
