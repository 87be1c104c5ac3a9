// The MIME reader over GMime. This file includes no Qt header: GMime's headers and Qt's
// keywords do not mix.
//
// Where this reader differs from a plain line reader over the message source: the
// "X-Attachment-Id:" and "X-Content-File:" lines are looked up among the part's headers
// (by name, in any case) rather than among all lines of the part's source, and text is
// decoded to UTF-8 from the part's character set instead of to a system code page.
#include "preview/uPreviewMailGeneral.h"

#include <gmime/gmime.h>

#include <cstring>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uVCard.h"
#include "engine/e_uFailures.h"

namespace {

// Parts nested deeper than this are not visited (hostile messages nest without end).
constexpr int kMaxDepth = 64;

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

// Step 2 of reading: a UTF-16 byte-order mark turns the text into UTF-8 first; a UTF-8 mark
// is dropped.
std::string MessageText(std::string_view Bytes) {
    if (Bytes.size() >= 3 && std::memcmp(Bytes.data(), "\xEF\xBB\xBF", 3) == 0) return std::string(Bytes.substr(3));
    if (Bytes.size() >= 2 && (std::memcmp(Bytes.data(), "\xFF\xFE", 2) == 0 || std::memcmp(Bytes.data(), "\xFE\xFF", 2) == 0)) {
        const bool le = Bytes[0] == '\xFF';
        gsize written = 0;
        char* u = g_convert(Bytes.data() + 2, gssize(Bytes.size() - 2), "UTF-8", le ? "UTF-16LE" : "UTF-16BE", nullptr, &written,
                            nullptr);
        if (u) {
            std::string r(u, written);
            g_free(u);
            return r;
        }
    }
    return std::string(Bytes);
}

// A parsed message, freed with its parser and stream.
class TParsed {
public:
    explicit TParsed(std::string_view Bytes) {
        InitGMime();
        const std::string text = MessageText(Bytes);
        FStream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
        FParser = g_mime_parser_new_with_stream(FStream);
        g_mime_parser_set_format(FParser, GMIME_FORMAT_MESSAGE);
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

private:
    GMimeStream* FStream = nullptr;
    GMimeParser* FParser = nullptr;
    GMimeMessage* FMessage = nullptr;
};

// The part's file name: the disposition's filename parameter, else the content type's name.
std::string FileNameOf(GMimeObject* Part) {
    const char* name = g_mime_object_get_content_disposition_parameter(Part, "filename");
    if (!name || !*name) name = g_mime_object_get_content_type_parameter(Part, "name");
    return name ? std::string(name) : std::string();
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

// A text part's text in UTF-8, lines joined by CR LF.
std::string PartText(GMimeObject* Part) {
    std::string text;
    if (GMIME_IS_TEXT_PART(Part)) {
        const char* charset = g_mime_object_get_content_type_parameter(Part, "charset");
        if (charset && *charset) text = TakeString(g_mime_text_part_get_text(GMIME_TEXT_PART(Part)));
        else text = DecodedBytes(Part);
    } else {
        text = DecodedBytes(Part);
    }
    text = FoundTextToUtf8(text);
    std::string joined;
    joined.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            joined += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c != '\0') {
            joined += c;
        }
    }
    return joined;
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

void CollectParts(GMimeObject* Part, TMail& Mail, int Depth) {
    if (!Part || Depth > kMaxDepth) return;
    try {
        const std::string name = FileNameOf(Part);
        if (!name.empty()) {
            TMailAttachName a;
            a.Text = name;
            a.ID = HeaderOf(Part, "X-Attachment-Id");
            a.ContentFile = HeaderOf(Part, "X-Content-File");
            Mail.Attach.Names.push_back(std::move(a));
        } else if (GMimeContentType* ct = g_mime_object_get_content_type(Part);
                   ct && Lower(g_mime_content_type_get_media_type(ct)) == "text") {
            Mail.Text.Body = Trim(PartText(Part));
            Mail.Text.IsHtml = Lower(g_mime_content_type_get_media_subtype(ct)) != "plain";
        }
        // A named message part is an attachment as a whole: its parts are not the body's.
        if (!name.empty() && GMIME_IS_MESSAGE_PART(Part)) return;
        for (GMimeObject* k : Children(Part)) CollectParts(k, Mail, Depth + 1);
    } catch (...) {
        NoteCaughtException("attachments of a message");
    }
}

// Walks like CollectParts and counts the named parts; the one numbered Number is Found.
bool FindAttachPart(GMimeObject* Part, int Number, int& Counter, GMimeObject*& Found, int Depth) {
    if (!Part || Depth > kMaxDepth) return false;
    const std::string name = FileNameOf(Part);
    if (!name.empty()) {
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

std::string AddressText(InternetAddressList* List) {
    if (!List) return {};
    return Trim(TakeString(internet_address_list_to_string(List, nullptr, FALSE)));
}

}  // namespace

// ---------------------------------------------------------------------------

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

std::string TPreviewMailGeneral::JoinAddressList(const std::vector<std::string>& Addresses) {
    if (Addresses.empty()) return {};
    std::string format = Txt(s_PreviewMain, 50);
    if (format.empty()) format = "%s, %s";
    std::string s = Addresses[0];
    for (size_t i = 1; i < Addresses.size(); ++i) s = Fmt(format, s, Addresses[i]);
    return s;
}

bool TPreviewMailGeneral::ReadMail(std::string_view Bytes, TMail& Mail) {
    ClearMail(Mail);
    try {
        const TParsed parsed(Bytes);
        GMimeMessage* m = parsed.Message();
        if (!m) return false;
        const std::string from = AddressText(g_mime_message_get_from(m));
        std::vector<std::string> to;
        if (InternetAddressList* list = g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO)) {
            const int n = internet_address_list_length(list);
            for (int i = 0; i < n; ++i) {
                InternetAddress* a = internet_address_list_get_address(list, i);
                const std::string t = a ? Trim(TakeString(internet_address_to_string(a, nullptr, FALSE))) : std::string();
                if (!t.empty()) to.push_back(t);
            }
        }
        const char* subject = g_mime_message_get_subject(m);
        const std::string theme = subject ? Trim(std::string(subject)) : std::string();
        std::string toLines;
        for (const std::string& t : to) toLines += t + "\n";
        if (Trim(from + toLines + theme).empty()) return false;
        Mail.Header.sFrom = FoundTextToUtf8(from);
        Mail.Header.sTo = FoundTextToUtf8(JoinAddressList(to));
        Mail.Header.sTheme = FoundTextToUtf8(theme);
        CollectParts(g_mime_message_get_mime_part(m), Mail, 0);
        return true;
    } catch (...) {
        NoteCaughtException("message");
        ClearMail(Mail);
        return false;
    }
}

bool TPreviewMailGeneral::ReadMail(std::string_view Bytes, TMails& Mails, int64_t iStart, int64_t iSize) {
    try {
        TMail mail;
        if (!ReadMail(Bytes, mail)) return false;
        mail.Attach.iStart = iStart;
        mail.Attach.iSize = iSize;
        Mails[size_t(AddMail(Mails))] = std::move(mail);
        return true;
    } catch (...) {
        NoteCaughtException("message at byte " + std::to_string(iStart));
        return false;
    }
}

std::string TPreviewMailGeneral::GetAttachFromMail(std::string_view Bytes, int Number, bool) {
    try {
        if (Number < 0) return {};
        const TParsed parsed(Bytes);
        if (!parsed.Message()) return {};
        int counter = 0;
        GMimeObject* found = nullptr;
        if (!FindAttachPart(g_mime_message_get_mime_part(parsed.Message()), Number, counter, found, 0) || !found) return {};
        // A body kept in a file of its own ("X-Content-File:") is never read from this
        // computer's disk: the part then gives its own (empty) bytes.
        return DecodedBytes(found);
    } catch (...) {
        NoteCaughtException("attachment " + std::to_string(Number));
        return {};
    }
}

std::string TPreviewMailGeneral::DecodeHeaderWords(const std::string& Raw) {
    try {
        InitGMime();
        std::string text = TakeString(g_mime_utils_header_decode_text(Options(), Raw.c_str()));
        return FoundTextToUtf8(text);
    } catch (...) {
        // A header that cannot be decoded is shown as it was found.
        return FoundTextToUtf8(Raw);
    }
}
