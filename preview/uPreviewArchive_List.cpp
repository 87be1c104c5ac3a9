// The archive previewer's listing through libarchive, the safe form of entry names, and the
// folder links and display order of the items. Linking uses one hash of folder paths and
// each folder's rows are sorted once, so an archive of 100,000 entries lists in moments.
#include "preview/uPreviewArchive.h"

#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include "gui/uQtText.h"
#include "preview/uPreviewSource.h"
#include "preview/uPreviewStreams.h"

namespace {

// Extensions of formats libarchive lists. The single-stream compressions also list as one
// nameless item ("raw"): a .gz, .bz2, .xz, .lzma or .Z file that holds no tar.
const char* const kListable[] = {"7z",  "bz2", "bzip2", "cab", "cpio", "deb", "gz",  "gzip", "img", "jar", "lha",
                                 "lzh", "lzma", "rar", "rpm", "tar", "taz", "tbz", "tbz2", "tgz", "tpz", "xar",
                                 "xpi", "xz",  "z",   "zip"};
const char* const kSingleStream[] = {"bz2", "bzip2", "gz", "gzip", "lzma", "xz", "z"};
// Formats that can carry a password: a listing of theirs that fails may be a locked one.
const char* const kMayBeEncrypted[] = {"7z", "jar", "rar", "xpi", "zip"};

template <size_t N>
bool In(const char* const (&List)[N], const std::string& Ext) {
    for (const char* e : List)
        if (Ext == e) return true;
    return false;
}

// A compressed stream (tar.gz and the like) is listed by unpacking it: the listing stops
// when the unpacked bytes pass 100 times the file's size, and at least 1 GiB (a bomb).
constexpr int64_t kMaxExpansion = 100;
constexpr int64_t kMinExpansionCap = int64_t(1) << 30;

// Puts the source's own abort test back when the listing ends.
struct TAbortRestore {
    TPreviewSource& Source;
    std::function<bool()> Saved;
    ~TAbortRestore() { Source.OnCanAbort = std::move(Saved); }
};

bool MentionsPassword(const char* Error) {
    if (!Error) return false;
    std::string e(Error);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e.find("passphrase") != std::string::npos || e.find("password") != std::string::npos ||
           e.find("encrypt") != std::string::npos || e.find("decrypt") != std::string::npos;
}

struct TArchiveFree {
    void operator()(archive* A) const { archive_read_free(A); }
};

}  // namespace

bool CanListArchiveName(const std::string& FileName) { return In(kListable, PreviewExtension(FileName)); }

std::string SafeArchiveEntryName(const char* Raw, size_t Length) {
    std::string out;
    if (!Raw) return out;
    Length = std::min(Length, MaxArchiveEntryName * 4);
    out.reserve(std::min(Length, MaxArchiveEntryName));
    const auto* s = reinterpret_cast<const unsigned char*>(Raw);
    auto escape = [&out](unsigned char c) {
        static const char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    size_t i = 0;
    while (i < Length && out.size() < MaxArchiveEntryName) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) escape(c);
            else out += c == '\\' ? '/' : char(c);
            ++i;
            continue;
        }
        // One UTF-8 sequence: its length from the lead byte, continuation bytes checked,
        // overlong forms, surrogates and values above U+10FFFF refused.
        size_t n = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
        bool ok = n > 0 && i + n <= Length;
        for (size_t k = 1; ok && k < n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok && ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (ok && (cp < 0xA0 || cp == 0x2028 || cp == 0x2029)) ok = false;  // C1 controls, line separators
        if (!ok) {
            escape(c);
            ++i;
            continue;
        }
        out.append(Raw + i, n);
        i += n;
    }
    // A path inside the archive: no leading "/" or "./", no trailing "/", no empty parts.
    std::string path;
    path.reserve(out.size());
    size_t p = 0;
    while (p <= out.size()) {
        size_t q = out.find('/', p);
        if (q == std::string::npos) q = out.size();
        const std::string part = out.substr(p, q - p);
        if (!part.empty() && part != ".") {
            if (!path.empty()) path += '/';
            path += part;
        }
        p = q + 1;
    }
    return path;
}

TArchiveListStatus ListArchive(TPreviewSource& Source, const std::string& FileName, const std::string& Password,
                               std::vector<TArchiveEntry>& Entries) {
    Entries.clear();
    const std::string ext = PreviewExtension(FileName);
    if (!In(kListable, ext)) return alsUnsupported;
    const bool mayBeEncrypted = In(kMayBeEncrypted, ext);
    TAbortRestore restore{Source, Source.OnCanAbort};  // outlives the reader below
    std::unique_ptr<archive, TArchiveFree> a(archive_read_new());
    if (!a) return alsFailed;
    const int64_t cap =
        std::max(kMinExpansionCap, std::min<int64_t>(Source.Size(), INT64_MAX / kMaxExpansion) * kMaxExpansion);
    archive* reader = a.get();
    bool expanded = false;
    Source.OnCanAbort = [reader, cap, &expanded, outer = restore.Saved] {
        if (archive_filter_count(reader) > 1 && archive_filter_bytes(reader, 0) > cap) expanded = true;
        return expanded || (outer && outer());
    };
    archive_read_support_filter_all(a.get());
    // Every archive format but the text ones (mtree and warc take any text for a listing).
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_ar(a.get());
    archive_read_support_format_cab(a.get());
    archive_read_support_format_cpio(a.get());
    archive_read_support_format_iso9660(a.get());
    archive_read_support_format_lha(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_xar(a.get());
    archive_read_support_format_zip(a.get());
    if (In(kSingleStream, ext)) archive_read_support_format_raw(a.get());
    if (!Password.empty()) archive_read_add_passphrase(a.get(), Password.c_str());

    bool opened = false;
    auto failed = [&](bool passwordSaid) {
        Entries.clear();
        // libarchive asks the format about encryption: only once one was recognised.
        if (passwordSaid || (opened && archive_read_has_encrypted_entries(a.get()) > 0)) return alsLocked;
        return mayBeEncrypted ? alsLocked : alsFailed;
    };
    if (OpenPreviewArchive(a.get(), Source) != ARCHIVE_OK) return failed(MentionsPassword(archive_error_string(a.get())));
    opened = true;

    // Entries whose data alone is encrypted (ZipCrypto, 7z without encrypted names) list
    // like any other: their names are readable, and only their data would need the password.
    size_t nameBytes = 0;
    while (Entries.size() < MaxArchiveEntries && nameBytes < MaxArchiveNameBytes) {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // Abandoned at the expansion cap: what was listed before it stands.
        if (expanded) break;
        if (r < ARCHIVE_WARN || !e) {
            opened = archive_format(a.get()) != 0;
            return failed(MentionsPassword(archive_error_string(a.get())));
        }
        TArchiveEntry item;
        if (archive_format(a.get()) == ARCHIVE_FORMAT_RAW) {
            // One compressed stream: no stored name; a file that is no compressed stream at
            // all is not an archive.
            if (archive_filter_count(a.get()) < 2 || archive_filter_code(a.get(), 0) == ARCHIVE_FILTER_NONE) return alsFailed;
        } else if (const char* utf8 = archive_entry_pathname_utf8(e)) {
            item.Name = SafeArchiveEntryName(utf8, std::strlen(utf8));
        } else if (const char* raw = archive_entry_pathname(e)) {
            item.Name = SafeArchiveEntryName(raw, std::strlen(raw));
        }
        item.IsDirectory = archive_entry_filetype(e) == AE_IFDIR;
        if (item.IsDirectory && item.Name.empty()) continue;  // the archive's own root, "./"
        item.Size = archive_entry_size_is_set(e) ? std::max<int64_t>(0, archive_entry_size(e)) : -1;
        nameBytes += item.Name.size();
        Entries.push_back(std::move(item));
    }
    if (Entries.empty()) return alsFailed;  // an empty archive is shown by its icon
    return alsListed;
}

// ---------------------------------------------------------------------------

namespace {
// The folder part of a full name ("" at the top level).
std::string PathOf(const std::string& Name) {
    const size_t slash = Name.rfind('/');
    return slash == std::string::npos ? std::string() : Name.substr(0, slash);
}
}  // namespace

namespace uPreviewArchive {

void LinkItems(TFilesInfo& Items) {
    // The last folder item of each full name: the one a backward search finds first.
    std::unordered_map<std::string, int32_t> folders;
    folders.reserve(Items.size() / 4 + 1);
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].IsFolder) folders[Items[i].strName] = int32_t(i);
    for (size_t i = 0; i < Items.size(); ++i) {
        const std::string path = PathOf(Items[i].strName);
        if (path.empty()) continue;
        const auto f = folders.find(path);
        if (f != folders.end() && f->second != int32_t(i)) Items[i].ParentIndex = f->second;
    }
    for (TFileInfo& item : Items) {
        const size_t slash = item.strName.rfind('/');
        if (slash != std::string::npos) item.strName.erase(0, slash + 1);
    }
}

std::vector<int32_t> SortedChildren(const TFilesInfo& Items, int32_t Dir) {
    struct TKey {
        int32_t Index;
        QString Name;
    };
    std::vector<TKey> keys;
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].ParentIndex == Dir) keys.push_back({int32_t(i), Q(Items[i].strName).toCaseFolded()});
    std::sort(keys.begin(), keys.end(), [&Items](const TKey& a, const TKey& b) {
        const bool fa = Items[size_t(a.Index)].IsFolder, fb = Items[size_t(b.Index)].IsFolder;
        if (fa != fb) return fa;
        const int c = a.Name.compare(b.Name);
        if (c != 0) return c < 0;
        return a.Index > b.Index;
    });
    std::vector<int32_t> order;
    order.reserve(keys.size());
    for (const TKey& k : keys) order.push_back(k.Index);
    return order;
}

}  // namespace uPreviewArchive
