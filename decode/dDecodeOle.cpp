// Streams of an OLE2 compound file (Word documents, encrypted Office packages) and its
// summary property sets, read by libgsf in the helper.
//
// Arguments: the largest stream wanted (decimal bytes), "summary" or "-", then the names of
// the streams wanted. Answer:
//   "STRM": one per wanted stream present and within the size: its name (string), its
//           bytes (string).
//   "SUMM": when "summary" was asked and either property set was read: title, author,
//           application, template, company, manager, last author (strings), page count
//           (u32), created, last saved, last printed (f64 seconds since 1970 UTC, 0 unset).
// Bytes that are not a compound file are answered with an "ERR " frame.
#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-docprop-vector.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-meta-names.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-timestamp.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/uDecodeHelper.h"
#include "decode/dDecoders.h"

namespace {

template <class T>
struct TRef {
    T* P = nullptr;
    explicit TRef(T* p) : P(p) {}
    ~TRef() {
        if (P) g_object_unref(P);
    }
    TRef(const TRef&) = delete;
    TRef& operator=(const TRef&) = delete;
};

const GValue* MetaValue(GsfDocMetaData* Meta, const char* Name) {
    GsfDocProp* prop = gsf_doc_meta_data_lookup(Meta, Name);
    return prop ? gsf_doc_prop_get_val(prop) : nullptr;
}

std::string MetaString(GsfDocMetaData* Meta, const char* Name) {
    const GValue* v = MetaValue(Meta, Name);
    const char* s = v && G_VALUE_HOLDS_STRING(v) ? g_value_get_string(v) : nullptr;
    return s ? std::string(s).substr(0, 4096) : std::string();
}

uint32_t MetaInt(GsfDocMetaData* Meta, const char* Name) {
    const GValue* v = MetaValue(Meta, Name);
    if (v && G_VALUE_HOLDS_INT(v)) return uint32_t(std::max(0, g_value_get_int(v)));
    if (v && G_VALUE_HOLDS_UINT(v)) return std::min<guint>(g_value_get_uint(v), G_MAXINT);
    return 0;
}

// libgsf keeps a date as 32-bit seconds since 1970 after subtracting the 1601 epoch, so a
// date never set (stored as zero, as the "last printed" date of a document never printed)
// arrives as this wrapped value.
constexpr uint32_t kUnsetDate = uint32_t(uint64_t(0) - 11644473600ull);

double MetaDate(GsfDocMetaData* Meta, const char* Name) {
    const GValue* v = MetaValue(Meta, Name);
    if (!v || !VAL_IS_GSF_TIMESTAMP(v)) return 0;
    const auto* ts = static_cast<const GsfTimestamp*>(g_value_get_boxed(v));
    if (!ts || ts->timet == 0 || ts->timet == kUnsetDate) return 0;
    return double(ts->timet);
}

void AddSummary(GsfInfile* Ole, TDecodeOutput& Out) {
    TRef<GsfDocMetaData> meta(gsf_doc_meta_data_new());
    bool any = false;
    for (const char* name : {"\005SummaryInformation", "\005DocumentSummaryInformation"}) {
        TRef<GsfInput> s(gsf_infile_child_by_name(Ole, name));
        if (!s.P) continue;
        if (GError* err = gsf_doc_meta_data_read_from_msole(meta.P, s.P))
            g_error_free(err);
        else
            any = true;
    }
    if (!any) return;
    decodeproto::TFrameWriter w;
    for (const char* name : {GSF_META_NAME_TITLE, GSF_META_NAME_CREATOR, GSF_META_NAME_GENERATOR, GSF_META_NAME_TEMPLATE,
                             GSF_META_NAME_COMPANY, GSF_META_NAME_MANAGER, GSF_META_NAME_LAST_SAVED_BY})
        w.Str(MetaString(meta.P, name));
    w.U32(MetaInt(meta.P, GSF_META_NAME_PAGE_COUNT));
    for (const char* name : {GSF_META_NAME_DATE_CREATED, GSF_META_NAME_DATE_MODIFIED, GSF_META_NAME_LAST_PRINTED})
        w.F64(MetaDate(meta.P, name));
    Out.Add(decodeproto::Tag("SUMM"), std::move(w.Data()));
}

void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

bool DecodeCompoundFile(const TDecodeInput& In, TDecodeOutput& Out) {
    if (In.Args.size() < 2) return Out.Fail(DecodeErrorUsage, "usage: ole MAXSTREAM summary|- NAME...");
    errno = 0;
    const unsigned long long maxStream = std::strtoull(In.Args[0].c_str(), nullptr, 10);
    if (errno != 0) return Out.Fail(DecodeErrorUsage, "bad stream size");
    gsf_init();
    // Damaged compound files are what found files are; the answer says so without the noise.
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                       G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
    for (const char* domain : {"libgsf", "libgsf:msole", "GLib-GObject"}) g_log_set_handler(domain, levels, DropMessage, nullptr);
    TRef<GsfInput> input(gsf_input_memory_new(In.Data, gsf_off_t(In.Size), FALSE));
    if (!input.P) return Out.Fail(DecodeErrorUnreadable, "no input");
    GError* err = nullptr;
    TRef<GsfInfile> ole(gsf_infile_msole_new(input.P, &err));
    if (err) g_error_free(err);
    if (!ole.P) return Out.Fail(DecodeErrorUnreadable, "not a compound file");
    for (size_t i = 2; i < In.Args.size(); ++i) {
        const std::string& name = In.Args[i];
        TRef<GsfInput> child(gsf_infile_child_by_name(ole.P, name.c_str()));
        if (!child.P) continue;
        // No stream of a compound file is larger than the file itself.
        const gsf_off_t size = gsf_input_size(child.P);
        if (size < 0 || uint64_t(size) > maxStream || uint64_t(size) > In.Size) continue;
        std::string bytes(size_t(size), '\0');
        constexpr size_t kChunk = 64 * 1024;
        bool read = true;
        for (size_t done = 0; done < bytes.size() && read;) {
            const size_t n = std::min(kChunk, bytes.size() - done);
            read = gsf_input_read(child.P, n, reinterpret_cast<guint8*>(bytes.data() + done)) != nullptr;
            done += n;
        }
        if (!read) continue;
        decodeproto::TFrameWriter w;
        w.Str(name);
        w.Str(bytes);
        Out.Add(decodeproto::Tag("STRM"), std::move(w.Data()));
    }
    if (In.Args[1] == "summary") AddSummary(ole.P, Out);
    return true;
}
