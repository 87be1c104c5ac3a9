/*
 * Builds ISO 9660 images with libisofs from a tree of files the recovery engine can read, and
 * reads trees and volume details back from existing images. MakeIsoImage walks a TDiscNode tree
 * and hangs a custom IsoStream on every file, so file data is fetched when the library pulls it
 * through FoundRead, a window at a time. Bytes that cannot be read become zeros, and the file's
 * name goes into a report shared with the TIsoImageJob, which also owns the library objects.
 * MakeIsoImage and ReadIsoTree start the libraries through InitDiscLibraries themselves;
 * ReadIsoVolumeInfo parses raw blocks and needs no library.
 */
#include "wizard/uDiscIso.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/e_uGeneral.h"
#include "wizard/uRecoveryMasterLink.h"

// When set, it supplies the file bytes in place of the engine. TDiscFileWindow::Read then takes no
// lock, so the function must cope with calls from the library's thread.
std::function<std::vector<uint8_t>(int FileNumber, int64_t Offset, int64_t Count)> OnReadDiscFileData;

using namespace burn;

namespace {

// libisofs's IsoStream, laid out as the library has it (its own declaration is C only).
struct TIsoStreamMirror {
    // NewFoundStream fills these fields and the library reads them through a cast, so their order
    // and types must match the library's struct exactly.
    IsoStreamIface* Class;
    int RefCount;
    void* Data;
};

// State behind one library stream: made by NewFoundStream, reached through Data, deleted by
// FoundFree.
struct TFoundStream {
    int FileNumber = -1;
    int64_t Size = 0;
    ino_t Serial = 0;
    std::string Name;
    // Exists between FoundOpen and FoundClose, so a stream that is merely waiting its turn holds
    // no buffer.
    std::unique_ptr<TDiscFileWindow> Window;
    // Set at the first gap and kept when the stream is opened again, so a file read more than once
    // is listed once.
    bool Short = false;
    std::shared_ptr<TIsoReadReport> Report;
};

// The library treats streams with equal ids as the same content, so every stream takes a new
// serial here.
std::atomic<ino_t> NextSerial{1};
constexpr unsigned int kFoundFsId = 0x44764e31u;  // our streams' own id space

TFoundStream* Found(IsoStream* s) { return static_cast<TFoundStream*>(reinterpret_cast<TIsoStreamMirror*>(s)->Data); }

int FoundOpen(IsoStream* s) {
    TFoundStream* f = Found(s);
    // A new window per open: a second pass must not go on from where the first one stopped.
    f->Window = std::make_unique<TDiscFileWindow>(f->FileNumber, f->Size);
    return ISO_SUCCESS;
}

int FoundClose(IsoStream* s) {
    Found(s)->Window.reset();
    return ISO_SUCCESS;
}

off_t FoundGetSize(IsoStream* s) { return off_t(Found(s)->Size); }

// Delivers the whole count until the end of the size given to the image; bytes the engine
// cannot read become zeros and the file is reported as not read whole.
int FoundRead(IsoStream* s, void* buf, size_t count) {
    TFoundStream* f = Found(s);
    if (!f->Window) return int(ISO_FILE_READ_ERROR);
    // The position counts zero-filled bytes too, so the end depends on the size alone, not on how
    // much the engine could read.
    const int64_t left = f->Size - f->Window->Position();
    if (left <= 0) return 0;
    // With size 5000 and position 4096, a request for 2048 bytes gives left = 904, and 904 bytes
    // are delivered.
    const int64_t want = std::min<int64_t>(int64_t(count), left);
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buf);
    while (done < want) {
        const int64_t n = f->Window->Read(out + done, want - done);
        if (n <= 0) break;
        done += n;
    }
    if (done < want) {
        // The image layout was fixed from FoundGetSize, so the count must still come out right. If
        // 500 of 2048 bytes were read, 1548 zeros follow.
        std::memset(out + done, 0, size_t(want - done));
        // Steps over the gap as well; otherwise the next call would read from the failed offset
        // and shift the rest of the file.
        f->Window->Seek(f->Window->Position() + (want - done));
        if (!f->Short) {
            f->Short = true;
            std::lock_guard lock(f->Report->Lock);
            f->Report->ShortFiles.push_back(f->Name);
        }
    }
    return int(want);
}

int FoundIsRepeatable(IsoStream*) { return 1; }

void FoundGetId(IsoStream* s, unsigned int* fs_id, dev_t* dev_id, ino_t* ino_id) {
    *fs_id = kFoundFsId;
    *dev_id = 0;
    *ino_id = Found(s)->Serial;
}

// Frees the state alone. The library releases the outer struct with free(), which is why
// NewFoundStream gets it from calloc and not from new.
void FoundFree(IsoStream* s) { delete Found(s); }

// Filled by position, so the order must follow IsoStreamIface. The leading 0 is the interface
// version, which tells the library not to use the four null entries at the end.
IsoStreamIface FoundStreamClass = {0,       {'d', 'v', 'n', 'f'}, FoundOpen, FoundClose, FoundGetSize, FoundRead,
                                   FoundIsRepeatable, FoundGetId, FoundFree, nullptr, nullptr, nullptr, nullptr};

IsoStream* NewFoundStream(const TDiscNode& n, const std::shared_ptr<TIsoReadReport>& Report) {
    auto* m = static_cast<TIsoStreamMirror*>(std::calloc(1, sizeof(TIsoStreamMirror)));
    if (!m) return nullptr;
    auto* f = new TFoundStream;
    f->FileNumber = n.FileNumber;
    // A negative size becomes 0, and the file is then written empty.
    f->Size = std::max<int64_t>(0, n.Size);
    f->Serial = NextSerial++;
    f->Name = n.Name;
    f->Report = Report;
    m->Class = &FoundStreamClass;
    // This one reference belongs to the caller until iso_image_add_new_file succeeds and takes it
    // over.
    m->RefCount = 1;
    m->Data = f;
    return reinterpret_cast<IsoStream*>(m);
}

bool HasLargeFile(const TDiscNode& n) {
    // The limit is 4294967295 bytes: a file of exactly that size already counts as large, one of
    // 4294967294 does not.
    if (!n.IsFolder) return n.Size >= (int64_t(1) << 32) - 1;
    for (const TDiscNode& k : n.Kids)
        if (HasLargeFile(k)) return true;
    return false;
}

// Adds Node's children below Dir; a child whose name is taken already in Dir (an imported
// entry of the same name) replaces it.
int AddNodes(IsoImage* image, IsoDir* dir, const TDiscNode& node, const std::shared_ptr<TIsoReadReport>& report,
             std::string& error) {
    for (const TDiscNode& k : node.Kids) {
        if (k.Name.empty()) continue;
        IsoNode* old = nullptr;
        if (iso_dir_get_node(dir, k.Name.c_str(), &old) == 1 && old) {
            // Folder on folder is merged: what the old one holds stays, and the new children are
            // added to it. Other pairs are replaced.
            if (k.IsFolder && iso_node_get_type(old) == LIBISO_DIR) {
                const int r = AddNodes(image, reinterpret_cast<IsoDir*>(old), k, report, error);
                if (r < 0) return r;
                continue;
            }
            // The library refuses a second node of the same name in a folder, so the old one goes
            // first. Two equal names within the tree itself also end here, and the later one wins.
            iso_node_remove(old);
        }
        if (k.IsFolder) {
            IsoDir* sub = nullptr;
            int r = iso_image_add_new_dir(image, dir, k.Name.c_str(), &sub);
            if (r < 0) {
                error = k.Name + ": " + IsoErrorText(r);
                return r;
            }
            r = AddNodes(image, sub, k, report, error);
            if (r < 0) return r;
        } else {
            IsoStream* s = NewFoundStream(k, report);
            if (!s) return int(ISO_OUT_OF_MEM);
            IsoFile* file = nullptr;
            const int r = iso_image_add_new_file(image, dir, k.Name.c_str(), s, &file);
            if (r < 0) {
                // The add failed, so the reference is still ours; dropping it runs FoundFree and
                // releases the stream.
                iso_stream_unref(s);
                error = k.Name + ": " + IsoErrorText(r);
                return r;
            }
        }
    }
    return 1;
}

void ReadDir(IsoDir* dir, TDiscNode& into, int depth) {
    // Bounds the recursion on damaged or looping directories. The root is depth 0; a folder that
    // would be read at depth 257 stays in the tree but empty.
    if (depth > 256) return;
    IsoDirIter* it = nullptr;
    if (iso_dir_get_children(dir, &it) != 1) return;
    IsoNode* n = nullptr;
    while (iso_dir_iter_next(it, &n) == 1) {
        TDiscNode k;
        const char* name = iso_node_get_name(n);
        k.Name = name ? name : "";
        if (iso_node_get_type(n) == LIBISO_DIR) {
            k.IsFolder = true;
            ReadDir(reinterpret_cast<IsoDir*>(n), k, depth + 1);
        } else if (iso_node_get_type(n) == LIBISO_FILE) {
            k.IsFolder = false;
            k.Size = int64_t(iso_file_get_size(reinterpret_cast<IsoFile*>(n)));
        } else {
            // Symbolic links, device nodes and boot catalogs have no counterpart in TDiscNode and
            // are left out.
            continue;
        }
        into.Kids.push_back(std::move(k));
    }
    iso_dir_iter_free(it);
}

// Volume ids are fixed-width fields padded at the end, so the padding is cut and inner spaces
// stay.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// Copies up to Count bytes from the current position and moves it on. It may deliver less than
// asked, so callers loop; 0 means the end or that nothing could be read.
int64_t TDiscFileWindow::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FPosition >= FSize) return 0;
    const int64_t end = FPosition + Count;
    // The request must lie wholly in the window. With bytes 100 to 199 held and position 150, 40
    // bytes are served from it, but 60 would end at 210 and cause a new fetch from 150.
    if (!(FPosition >= FWindowStart && end <= FWindowStart + int64_t(FWindow.size()))) {
        FWindowStart = FPosition;
        const int64_t want = std::max(Count, WindowBytes);
        ++FFetches;
        FLastFetchStart = FPosition;
        FLastFetchCount = want;
        if (OnReadDiscFileData) {
            FWindow = OnReadDiscFileData(FFileNumber, FPosition, want);
        } else {
            // The one engine lock: the library reads on its own thread.
            std::lock_guard lock(SectorReaderMutex());
            FWindow = RecoveryMasterLink.GetFileData(FFileNumber, FPosition, want);
        }
        if (int64_t(FWindow.size()) > want) FWindow.resize(size_t(want));
    }
    const int64_t from = FPosition - FWindowStart;
    // After a short fetch the window can hold less than Count: 1000 bytes against a request for
    // 2048 give n = 1000, and an empty window gives 0.
    const int64_t n = std::min<int64_t>(Count, int64_t(FWindow.size()) - from);
    if (n <= 0) return 0;
    std::memcpy(Buffer, FWindow.data() + from, size_t(n));
    FPosition += n;
    return n;
}

bool InitDiscLibraries() {
    // The start is tried once per process and its result kept, so after a failure later calls
    // return false without another try.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = iso_init() >= 0 && burn_initialize() == 1;
        if (ok) {
            // Messages from SORRY upwards are queued for FlushDiscLibraryMessages; NEVER keeps the
            // library from printing to stderr itself.
            iso_set_msgs_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"),
                                    const_cast<char*>("davensil"));
            burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"),
                                     const_cast<char*>("davensil"));
        }
    });
    return ok;
}

void FlushDiscLibraryMessages(const TDiscRunMonitor& Monitor) {
    // The libraries write here without being told the sizes, so these must not shrink below what
    // they require.
    char text[4096], severity[80];
    int code = 0, imgid = 0, os_errno = 0, priority = 0;
    // At most 200 messages per library and call, so that a flood cannot hold the caller; the rest
    // stay queued.
    for (int guard = 0; guard < 200 && iso_obtain_msgs(const_cast<char*>("SORRY"), &code, &imgid, text, severity) > 0;
         ++guard)
        Monitor.Log(text, std::strcmp(severity, "SORRY") == 0 ? TDiscLogKind::Warning : TDiscLogKind::Error);
    for (int guard = 0; guard < 200 && burn_msgs_obtain(const_cast<char*>("SORRY"), &code, text, &os_errno,
                                                        severity) > 0;
         ++guard) {
        (void)priority;
        Monitor.Log(text, std::strcmp(severity, "SORRY") == 0 ? TDiscLogKind::Warning : TDiscLogKind::Error);
    }
}

std::string IsoErrorText(int Code) {
    const char* t = iso_error_to_msg(Code);
    return t ? t : "error " + std::to_string(Code);
}

TIsoImageJob::~TIsoImageJob() {
    // The source goes first because it draws on the image. A job that broke off early has null
    // members, hence the checks.
    if (Source) burn_source_free(reinterpret_cast<burn::burn_source*>(Source));
    if (Opts) iso_write_opts_free(Opts);
    if (Image) iso_image_unref(Image);
}

// On failure, what was already made stays in Job for its destructor. Job must come in empty,
// because its pointers are overwritten without being freed. A null ImportFrom starts from an empty
// tree.
bool MakeIsoImage(const TDiscNode& Root, const TDiscImageOptions& Options, IsoDataSource* ImportFrom,
                  uint32_t ImportStart, uint32_t MsBlock, uint8_t* Overwrite, TIsoImageJob& Job, std::string& Error) {
    if (!InitDiscLibraries()) {
        Error = "libisofs could not be started";
        return false;
    }
    int r = iso_image_new(Options.Label.c_str(), &Job.Image);
    if (r < 0) {
        Error = IsoErrorText(r);
        return false;
    }
    if (ImportFrom) {
        IsoReadOpts* ropts = nullptr;
        iso_read_opts_new(&ropts, 0);
        iso_read_opts_set_start_block(ropts, ImportStart);
        iso_read_opts_set_no_joliet(ropts, Options.Joliet ? 0 : 1);
        IsoReadImageFeatures* features = nullptr;
        r = iso_image_import(Job.Image, ImportFrom, ropts, &features);
        iso_read_opts_free(ropts);
        if (features) iso_read_image_features_destroy(features);
        if (r < 0) {
            Error = "The earlier session could not be read: " + IsoErrorText(r);
            return false;
        }
    }
    // The import takes over the volume id of the old session, so the label is set again after it.
    iso_image_set_volume_id(Job.Image, Options.Label.c_str());
    if (AddNodes(Job.Image, iso_image_get_root(Job.Image), Root, Job.Report, Error) < 0) return false;
    r = iso_write_opts_new(&Job.Opts, 0);
    if (r < 0) {
        Error = IsoErrorText(r);
        return false;
    }
    // Files of 4 GiB and more need level 3 (several extents); levels 1 and 2 cannot hold them.
    iso_write_opts_set_iso_level(Job.Opts, HasLargeFile(Root) ? 3 : (Options.Level2 || Options.Joliet ? 2 : 1));
    iso_write_opts_set_joliet(Job.Opts, Options.Joliet ? 1 : 0);
    if (Options.Joliet) iso_write_opts_set_joliet_long_names(Job.Opts, 1);
    iso_write_opts_set_rockridge(Job.Opts, 0);
    iso_write_opts_set_appendable(Job.Opts, MsBlock > 0 ? 1 : 0);
    // Block addresses in the new session count from this block, so it must be the place where the
    // session will really be written.
    iso_write_opts_set_ms_block(Job.Opts, MsBlock);
    if (Overwrite) iso_write_opts_set_overwrite_buf(Job.Opts, Overwrite);
    r = iso_image_create_burn_source(Job.Image, Job.Opts, &Job.Source);
    if (r < 0) {
        Job.Source = nullptr;
        Error = IsoErrorText(r);
        return false;
    }
    // The size is known before any file data is read, because the layout was computed when the
    // source was created.
    Job.Size = int64_t(Job.Source->get_size(Job.Source));
    return true;
}

bool ReadIsoTree(IsoDataSource* Source, uint32_t Start, bool Joliet, TDiscNode& Root, std::string& Error) {
    if (!InitDiscLibraries()) {
        Error = "libisofs could not be started";
        return false;
    }
    IsoImage* image = nullptr;
    if (iso_image_new("import", &image) < 0) return false;
    IsoReadOpts* ropts = nullptr;
    iso_read_opts_new(&ropts, 0);
    iso_read_opts_set_start_block(ropts, Start);
    iso_read_opts_set_no_joliet(ropts, Joliet ? 0 : 1);
    IsoReadImageFeatures* features = nullptr;
    const int r = iso_image_import(image, Source, ropts, &features);
    iso_read_opts_free(ropts);
    if (features) iso_read_image_features_destroy(features);
    if (r < 0) {
        Error = IsoErrorText(r);
        iso_image_unref(image);
        return false;
    }
    // Cleared after the import has succeeded, so a failed one leaves the caller's tree as it was.
    Root = TDiscNode();
    ReadDir(iso_image_get_root(image), Root, 0);
    iso_image_unref(image);
    return true;
}

TIsoVolumeInfo ReadIsoVolumeInfo(const std::function<bool(int64_t Block, uint8_t* Buffer)>& ReadBlock, int64_t Start) {
    TIsoVolumeInfo v;
    uint8_t b[2048];
    bool terminated = false;
    for (int i = 0; i < 32; ++i) {
        // An unreadable block ends the scan, and what was found before it is still returned.
        if (!ReadBlock(Start + 16 + i, b)) break;
        const bool iso = std::memcmp(b + 1, "CD001", 5) == 0;
        if (iso && !terminated) {
            if (b[0] == 1 && !v.Present) {
                v.Present = true;
                v.FileSystem.ISO9660 = true;
                v.Label = TrimRight(std::string(reinterpret_cast<const char*>(b + 40), 32));
                // The field is stored in both byte orders; this takes the little-endian half.
                // Bytes 00 10 00 00 give 4096 blocks.
                v.VolumeBlocks = int64_t(b[80]) | int64_t(b[81]) << 8 | int64_t(b[82]) << 16 | int64_t(b[83]) << 24;
            } else if (b[0] == 2 && b[88] == '%' && b[89] == '/' && (b[90] == '@' || b[90] == 'C' || b[90] == 'E')) {
                v.FileSystem.Joliet = true;
                // The Joliet volume id keeps what the ISO one cannot (spaces, lower case).
                std::string label;
                // Sixteen big-endian 16-bit units turned into UTF-8: 00 E9 becomes C3 A9.
                // Surrogates are dropped.
                for (int k = 40; k + 1 < 72; k += 2) {
                    const unsigned c = unsigned(b[k]) << 8 | b[k + 1];
                    if (c < 0x80) label += char(c);
                    else if (c < 0x800) label += {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
                    else if (c < 0xd800 || c >= 0xe000)
                        label += {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))};
                }
                label = TrimRight(label);
                if (!label.empty()) v.Label = label;
            } else if (b[0] == 0 && std::memcmp(b + 7, "EL TORITO SPECIFICATION", 23) == 0) {
                v.FileSystem.ElTorito = true;
            } else if (b[0] == 255) {
                // Later ISO descriptors are ignored, but the scan goes on, as the UDF markers can
                // follow the terminator.
                terminated = true;
            }
            continue;
        }
        if (std::memcmp(b + 1, "NSR02", 5) == 0 || std::memcmp(b + 1, "NSR03", 5) == 0) v.FileSystem.UDF = true;
        if (!iso && std::memcmp(b + 1, "BEA01", 5) != 0 && std::memcmp(b + 1, "TEA01", 5) != 0 &&
            std::memcmp(b + 1, "NSR0", 4) != 0)
            break;
    }
    return v;
}
