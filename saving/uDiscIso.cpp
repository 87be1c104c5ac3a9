#include "saving/uDiscIso.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <set>

#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/e_uDateTime.h"
#include "common/e_uLanguage.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uReadStop.h"
#include "platform/pTrim.h"
#include "platform/pUnicode.h"
#include "saving/uFoundTreeWalk.h"
#include "saving/uRecoveryMasterLink.h"

std::function<std::vector<uint8_t>(int FileNumber, int64_t Offset, int64_t Count)> OnReadDiscFileData;
std::function<int64_t(int FileNumber)> OnGetDiscFileTime;

using namespace burn;

namespace {

// Fixed-width text fields of a volume descriptor end in spaces or NULs.
constexpr std::string_view kFieldPadding{" \0", 2};

// libisofs's IsoStream, laid out as the library has it (its own declaration is C only).
struct TIsoStreamMirror {
    IsoStreamIface* Class;
    int RefCount;
    void* Data;
};

struct TFoundStream {
    int FileNumber = -1;
    int64_t Size = 0;
    ino_t Serial = 0;
    std::string Name;
    std::unique_ptr<TDiscFileWindow> Window;
    bool Short = false;
    std::shared_ptr<TIsoReadReport> Report;
};

std::atomic<ino_t> NextSerial{1};
constexpr unsigned int kFoundFsId = 0x44764e31u;  // our streams' own id space

TFoundStream* Found(IsoStream* s) { return static_cast<TFoundStream*>(reinterpret_cast<TIsoStreamMirror*>(s)->Data); }

int FoundOpen(IsoStream* s) {
    TFoundStream* f = Found(s);
    f->Window = std::make_unique<TDiscFileWindow>(f->FileNumber, f->Size);
    return ISO_SUCCESS;
}

int FoundClose(IsoStream* s) {
    Found(s)->Window.reset();
    return ISO_SUCCESS;
}

off_t FoundGetSize(IsoStream* s) { return off_t(Found(s)->Size); }

// Delivers the whole count until the end of the size given to the image. The image's
// directory records, with every file's size, are laid out before any file's data is read, so
// a read that fails here (a bad sector past the readable end found beforehand) cannot
// shorten the file any more: the rest of it becomes zeros, and the report says so with the
// bytes read before the failure.
int FoundRead(IsoStream* s, void* buf, size_t count) {
    TFoundStream* f = Found(s);
    if (!f->Window) return int(ISO_FILE_READ_ERROR);
    // Called on the library's thread: a stop of the run reaches the reads made here, and
    // they wait while the question whether to stop is open.
    const TReadStopBinding stopBinding(&f->Report->StopReads, true);
    const int64_t left = f->Size - f->Window->Position();
    if (left <= 0) return 0;
    const int64_t want = std::min<int64_t>(int64_t(count), left);
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buf);
    while (done < want) {
        const int64_t n = f->Window->Read(out + done, want - done);
        if (n <= 0) break;
        done += n;
    }
    if (done < want) {
        std::memset(out + done, 0, size_t(want - done));
        f->Window->Seek(f->Window->Position() + (want - done));
        if (!f->Short) {
            f->Short = true;
            std::lock_guard lock(f->Report->Lock);
            auto& list = f->Report->ShortFiles;
            if (std::find(list.begin(), list.end(), f->Name) == list.end()) list.push_back(f->Name);
            // The failed read is named with the file, never left as a silent run of zeros;
            // it replaces what the check before the layout found further on.
            const int64_t good = f->Window->Position() - (want - done);
            auto& errors = f->Report->ReadErrors;
            const auto known = errors.find(f->Name);
            if (known == errors.end() || good <= known->second.GoodBytes)
                errors.insert_or_assign(f->Name, TIsoReadReport::TReadError{good, f->Window->Why(), true});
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

void FoundFree(IsoStream* s) { delete Found(s); }

IsoStreamIface FoundStreamClass = {0,       {'d', 'v', 'n', 'f'}, FoundOpen, FoundClose, FoundGetSize, FoundRead,
                                   FoundIsRepeatable, FoundGetId, FoundFree, nullptr, nullptr, nullptr, nullptr};

IsoStream* NewFoundStream(const TDiscNode& n, const std::string& Shown, const std::shared_ptr<TIsoReadReport>& Report) {
    auto* m = static_cast<TIsoStreamMirror*>(std::calloc(1, sizeof(TIsoStreamMirror)));
    if (!m) return nullptr;
    auto* f = new TFoundStream;
    f->FileNumber = n.FileNumber;
    f->Size = std::max<int64_t>(0, n.Size);
    f->Serial = NextSerial++;
    f->Name = Shown;
    f->Report = Report;
    m->Class = &FoundStreamClass;
    m->RefCount = 1;
    m->Data = f;
    return reinterpret_cast<IsoStream*>(m);
}

bool HasLargeFile(const TDiscNode& n) {
    if (!n.IsFolder) return n.Size >= (int64_t(1) << 32) - 1;
    for (const TDiscNode& k : n.Kids)
        if (HasLargeFile(k)) return true;
    return false;
}

// Up to Count bytes of a found file; Status says whether a failed read cut them short.
std::vector<uint8_t> ReadFound(int FileNumber, int64_t Offset, int64_t Count, TFileReadStatus& Status) {
    std::vector<uint8_t> d;
    Status = TFileReadStatus();
    if (OnReadDiscFileData) {
        d = OnReadDiscFileData(FileNumber, Offset, Count);
    } else {
        std::lock_guard lock(SectorReaderMutex());
        d = RecoveryMasterLink.GetFileData(FileNumber, Offset, Count, Status);
    }
    if (int64_t(d.size()) > Count) d.resize(size_t(Count));
    return d;
}

// Whether byte Offset of a found file can be read; Why gets the failure when a read failed.
// WrittenOver, when given, gets why the file holds zeros where files in use took clusters
// of it (the reader says so on every read of such a file).
bool ByteReadable(int FileNumber, int64_t Offset, std::string& Why, std::string* WrittenOver = nullptr) {
    TFileReadStatus status;
    const bool delivered = !ReadFound(FileNumber, Offset, 1, status).empty();
    if (WrittenOver && status.WrittenOver && WrittenOver->empty()) *WrittenOver = status.Why;
    // A byte delivered is the source's own, whatever failed after it in the same read: the
    // readers give only the bytes before the first sector they could not read.
    if (delivered) return true;
    if (status.Failed) Why = status.Why;
    return false;
}

// How many bytes of a found file can be read from its start: none when its first byte
// cannot be read, its size when its last byte can be read, else the end of what can be
// read, found by halving (a source cut short
// holds a readable start). Why gets the failed read that ends it, if one did (the search
// narrows down on failures, so the last one noted is the first unreadable byte's).
int64_t ReadableLength(int FileNumber, int64_t Size, std::string& Why, const std::function<bool()>& Stopped,
                       std::string& WrittenOver) {
    if (Size <= 0) return 0;
    // A file whose first sector cannot be read holds nothing that exists: not a byte of it.
    if (!ByteReadable(FileNumber, 0, Why, &WrittenOver)) return 0;
    if (ByteReadable(FileNumber, Size - 1, Why)) return Size;
    int64_t lo = 0, hi = Size - 1;  // byte lo-1 readable (or lo = 0), byte hi not
    while (lo < hi) {
        if (Stopped && Stopped()) return lo;  // the caller drops the file
        const int64_t mid = lo + (hi - lo) / 2;
        if (ByteReadable(FileNumber, mid, Why)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

int64_t FoundTime(const TDiscNode& n) {
    if (n.ModifiedTime != 0 || n.FileNumber < 0) return n.ModifiedTime;
    if (OnGetDiscFileTime) return OnGetDiscFileTime(n.FileNumber);
    if (Files.IsWrongNumber(n.FileNumber)) return 0;
    const double t = Files.List[size_t(n.FileNumber)].FileInfo.TimeStamp.dtModified;
    return t == 0 ? 0 : int64_t(LocalDateTimeToUnix(t));
}

void SetTimes(IsoNode* node, int64_t t) {
    if (t == 0) return;
    iso_node_set_mtime(node, time_t(t));
    iso_node_set_atime(node, time_t(t));
    iso_node_set_ctime(node, time_t(t));
}

std::string JoinShown(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Every file below a node, as shown paths (a refused folder takes its files with it).
void CollectFiles(const TDiscNode& n, const std::string& shown, std::vector<std::string>& out) {
    if (!n.IsFolder) {
        out.push_back(shown);
        return;
    }
    for (const TDiscNode& k : n.Kids) CollectFiles(k, JoinShown(shown, k.Name), out);
}

// Whether a UTF-8 name holds a character beyond U+FFFF (four bytes in UTF-8).
bool HasCharacterBeyondUcs2(const std::string& Name) {
    for (const char c : Name)
        if ((static_cast<unsigned char>(c) & 0xF8u) == 0xF0u) return true;
    return false;
}

// Why the library refused an entry.
std::string RefusalText(int code) { return code == int(ISO_RR_NAME_TOO_LONG) ? SaveAccountText(11) : IsoErrorText(code); }

void Refuse(TIsoReadReport& report, const TDiscNode& n, const std::string& shown, const std::string& reason) {
    std::vector<std::string> files;
    CollectFiles(n, shown, files);
    for (const std::string& f : files) report.Refused.emplace_back(f, reason);
}

struct TAddRun {
    IsoImage* Image;
    bool Joliet;
    std::shared_ptr<TIsoReadReport> Report;
    std::function<bool()> Cancelled;
    // False when only the image's size is asked for: every file counts at its found size,
    // and none is read.
    bool ReadLengths = true;
    bool Stopped() const { return Cancelled && Cancelled(); }
};

// Adds Node's children below Dir. A child whose name is taken already in Dir (an imported
// entry of the same name) replaces it. Names longer than the Joliet tree holds are shortened
// (their clashes settled); an entry the library refuses is reported with every file below it,
// and the others go on.
void AddNodes(const TAddRun& run, IsoDir* dir, const TDiscNode& node, const std::string& shown,
              const std::string& image) {
    // Names that fit are kept; long ones are settled against them and against each other.
    std::set<std::string> taken;
    std::vector<std::string> names(node.Kids.size());
    for (size_t i = 0; i < node.Kids.size(); ++i) {
        const std::string& n = node.Kids[i].Name;
        if (n.size() <= size_t(kIsoNameBytes) && (!run.Joliet || DiscNameFits(n))) {
            names[i] = n;
            taken.insert(UpperCaseUtf8(n));
        }
    }
    for (size_t i = 0; i < node.Kids.size(); ++i) {
        if (!names[i].empty() || node.Kids[i].Name.empty()) continue;
        names[i] = DiscName(node.Kids[i].Name, [&](const std::string& c) {
            IsoNode* old = nullptr;
            return taken.count(UpperCaseUtf8(c)) > 0 || (iso_dir_get_node(dir, c.c_str(), &old) == 1 && old);
        });
        taken.insert(UpperCaseUtf8(names[i]));
        run.Report->Notes.push_back(Fmt(SaveAccountText(9), LtrRunText(JoinShown(shown, node.Kids[i].Name)), LtrRunText(names[i])));
    }
    // Joliet names are UCS-2: a character beyond it (an emoji) is kept as a UTF-16 pair,
    // which a reader that knows only UCS-2 shows as two other characters. Said of each name.
    for (size_t i = 0; run.Joliet && i < node.Kids.size(); ++i)
        if (HasCharacterBeyondUcs2(names[i]))
            run.Report->Notes.push_back(Fmt(DiscLogText(28), LtrRunText(JoinShown(shown, node.Kids[i].Name))));
    for (size_t i = 0; i < node.Kids.size(); ++i) {
        if (run.Stopped()) return;
        const TDiscNode& k = node.Kids[i];
        const std::string& name = names[i];
        if (name.empty()) continue;
        const std::string kShown = JoinShown(shown, k.Name);
        const std::string kImage = JoinShown(image, name);
        IsoNode* old = nullptr;
        if (iso_dir_get_node(dir, name.c_str(), &old) == 1 && old) {
            if (k.IsFolder && iso_node_get_type(old) == LIBISO_DIR) {
                AddNodes(run, reinterpret_cast<IsoDir*>(old), k, kShown, kImage);
                continue;
            }
            iso_node_remove(old);
        }
        if (k.IsFolder) {
            IsoDir* sub = nullptr;
            const int r = iso_image_add_new_dir(run.Image, dir, name.c_str(), &sub);
            if (r < 0) {
                Refuse(*run.Report, k, kShown, RefusalText(r));
                continue;
            }
            SetTimes(reinterpret_cast<IsoNode*>(sub), FoundTime(k));
            AddNodes(run, sub, k, kShown, kImage);
            continue;
        }
        // A source cut short gives the file the bytes that exist; one of which not a byte
        // can be read because reads fail is not added, and the failure is named.
        TDiscNode sized = k;
        sized.Size = std::max<int64_t>(0, k.Size);
        std::string why, writtenOver;
        const int64_t readable = k.FileNumber >= 0 && run.ReadLengths
                                     ? ReadableLength(k.FileNumber, sized.Size, why, run.Cancelled, writtenOver)
                                     : sized.Size;
        // Stopped while it was read: what was found of it is not the file's length.
        if (run.Stopped()) return;
        if (readable == 0 && sized.Size > 0 && !why.empty()) {
            Refuse(*run.Report, k, kShown, why);
            continue;
        }
        // Zeros stand where files in use took clusters of a deleted file: it is not whole.
        if (readable < sized.Size || !writtenOver.empty()) {
            run.Report->ShortFiles.push_back(kShown);
            if (why.empty()) why = writtenOver;
            if (!why.empty()) run.Report->ReadErrors.emplace(kShown, TIsoReadReport::TReadError{readable, why});
            sized.Size = readable;
        }
        IsoStream* s = NewFoundStream(sized, kShown, run.Report);
        IsoFile* file = nullptr;
        const int r = s ? iso_image_add_new_file(run.Image, dir, name.c_str(), s, &file) : int(ISO_OUT_OF_MEM);
        if (r < 0) {
            if (s) iso_stream_unref(s);
            Refuse(*run.Report, k, kShown, RefusalText(r));
            continue;
        }
        SetTimes(reinterpret_cast<IsoNode*>(file), FoundTime(k));
        run.Report->Added.push_back({kShown, kImage, sized.Size, std::max<int64_t>(0, k.Size)});
    }
}

void ReadDir(IsoDir* dir, TDiscNode& into, int depth) {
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
            continue;
        }
        into.Kids.push_back(std::move(k));
    }
    iso_dir_iter_free(it);
}

}  // namespace

int64_t TDiscFileWindow::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FPosition >= FSize) return 0;
    const int64_t end = FPosition + Count;
    if (!(FPosition >= FWindowStart && end <= FWindowStart + int64_t(FWindow.size()))) {
        // After a failed read the file ends where that read's good bytes ended: what lies
        // past them is not read again, and never delivered as data. The good bytes still in
        // the window are delivered first, to the last one.
        if (FFailed) {
            if (FPosition < FWindowStart || FPosition >= FWindowStart + int64_t(FWindow.size())) return 0;
        } else {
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
                TFileReadStatus status;
                FWindow = RecoveryMasterLink.GetFileData(FFileNumber, FPosition, want, status);
                if (status.Failed) {
                    FFailed = true;
                    FWhy = status.Why;
                }
            }
            if (int64_t(FWindow.size()) > want) FWindow.resize(size_t(want));
        }
    }
    const int64_t from = FPosition - FWindowStart;
    const int64_t n = std::min<int64_t>(Count, int64_t(FWindow.size()) - from);
    if (n <= 0) return 0;
    std::memcpy(Buffer, FWindow.data() + from, size_t(n));
    FPosition += n;
    return n;
}

std::string IsoVolumeIdOf(const std::string& Label, bool& Changed) {
    Changed = false;
    std::string out;
    const std::vector<uint16_t> units = davensil::platform::Utf8ToUtf16(Label);
    for (size_t i = 0; i < units.size() && out.size() < 32; ++i) {
        uint32_t c = units[i];
        // A pair of surrogates is one character.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        const int digit = davensil::platform::DecimalDigitValue(c);
        if (c >= 'a' && c <= 'z') out.push_back(char(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || c == '_') out.push_back(char(c));
        else if (digit >= 0) {
            // A digit of another script (a date in the interface's digits) is the same number.
            out.push_back(char('0' + digit));
            if (c > '9') Changed = true;
        } else {
            out.push_back('_');
            // A space that becomes "_" is the usual form and not worth a word.
            if (c != ' ') Changed = true;
        }
    }
    return out;
}

void PutIsoVolumeId(uint8_t* Descriptor, const std::string& Label) {
    if (!Descriptor || Descriptor[0] != 1 || std::memcmp(Descriptor + 1, "CD001", 5) != 0) return;
    bool changed = false;
    const std::string id = IsoVolumeIdOf(Label, changed);
    std::memset(Descriptor + 40, ' ', 32);
    std::memcpy(Descriptor + 40, id.data(), std::min<size_t>(id.size(), 32));
}

namespace {

// The image as libisofs yields it, with the primary volume descriptor's volume name put as
// IsoVolumeIdOf maps the label: the library makes "_" of every character outside A-Z, 0-9
// and "_", digits of other scripts too, and its Joliet descriptor keeps the label whole.
struct TVolumeIdSource {
    ::burn_source* Inner = nullptr;
    std::string Label;
    int64_t At = 0;  // bytes handed out so far
};

TVolumeIdSource* VolumeIdSource(::burn_source* s) { return static_cast<TVolumeIdSource*>(s->data); }

int VolumeIdRead(::burn_source* s, unsigned char* Buffer, int Size) {
    TVolumeIdSource* v = VolumeIdSource(s);
    ::burn_source* in = v->Inner;
    const int n = in->version >= 1 && in->read_xt ? in->read_xt(in, Buffer, Size) : in->read(in, Buffer, Size);
    constexpr int64_t kDescriptor = 16 * 2048;
    // The library hands out whole blocks from the session's start.
    if (n > 0 && v->At <= kDescriptor && v->At + n >= kDescriptor + 2048)
        PutIsoVolumeId(Buffer + (kDescriptor - v->At), v->Label);
    if (n > 0) v->At += n;
    return n;
}
off_t VolumeIdGetSize(::burn_source* s) { return VolumeIdSource(s)->Inner->get_size(VolumeIdSource(s)->Inner); }
int VolumeIdSetSize(::burn_source* s, off_t Size) {
    ::burn_source* in = VolumeIdSource(s)->Inner;
    return in->set_size ? in->set_size(in, Size) : 0;
}
int VolumeIdCancel(::burn_source* s) {
    ::burn_source* in = VolumeIdSource(s)->Inner;
    return in->version >= 1 && in->cancel ? in->cancel(in) : 0;
}
void VolumeIdFree(::burn_source* s) {
    TVolumeIdSource* v = VolumeIdSource(s);
    burn_source_free(reinterpret_cast<burn::burn_source*>(v->Inner));
    delete v;
    s->data = nullptr;
}

// Wraps Inner (taking its reference); libburn frees the wrapper as one of its own.
::burn_source* NewVolumeIdSource(::burn_source* Inner, const std::string& Label) {
    auto* s = static_cast<::burn_source*>(std::calloc(1, sizeof(::burn_source)));
    if (!s) return Inner;
    s->refcount = 1;
    s->read = nullptr;
    s->read_xt = VolumeIdRead;
    s->get_size = VolumeIdGetSize;
    s->set_size = VolumeIdSetSize;
    s->free_data = VolumeIdFree;
    s->cancel = VolumeIdCancel;
    s->version = 1;
    s->data = new TVolumeIdSource{Inner, Label, 0};
    return s;
}

}  // namespace

bool InitDiscLibraries() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = iso_init() >= 0 && burn_initialize() == 1;
        if (ok) {
            // Every name and label handed over is UTF-8, whatever the user's locale says: the
            // Joliet tree then keeps them whole, and the ISO 9660 tree loses only the
            // characters it does not allow, one "_" each.
            iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
            // Warnings are kept too: a file the library leaves out says so at that level.
            iso_set_msgs_severities(const_cast<char*>("WARNING"), const_cast<char*>("NEVER"),
                                    const_cast<char*>("davensil"));
            burn_msgs_set_severities(const_cast<char*>("WARNING"), const_cast<char*>("NEVER"),
                                     const_cast<char*>("davensil"));
        }
    });
    return ok;
}

namespace {

// The libraries word their messages in English: the program names one in the user's
// language by its number.
std::string LibraryMessageNumber(int Code) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", unsigned(Code));
    return LtrRunText(number);
}

// Takes every message libisofs and libburn queued, one by one: its code, and whether the
// library rates it a warning (else an error).
void TakeDiscLibraryMessages(const std::function<void(int Code, bool Warning)>& Take) {
    char text[4096], severity[80];
    int code = 0, imgid = 0, os_errno = 0;
    auto warning = [](const char* sev) { return std::strcmp(sev, "WARNING") == 0 || std::strcmp(sev, "SORRY") == 0; };
    // A name beyond UCS-2 in the Joliet tree is said of each file, in words, as the image is
    // laid out (AddNodes): the library's note of it, when it reads such a tree back, is left.
    const auto saidOfEachFile = [](int Code) {
        return (unsigned(Code) & 0xFFFFu) == (unsigned(ISO_NAME_NOT_UCS2) & 0xFFFFu) && (unsigned(Code) >> 16) == 3u;
    };
    for (int guard = 0; guard < 1000 && iso_obtain_msgs(const_cast<char*>("WARNING"), &code, &imgid, text, severity) > 0;
         ++guard)
        if (!saidOfEachFile(code)) Take(code, warning(severity));
    for (int guard = 0;
         guard < 1000 && burn_msgs_obtain(const_cast<char*>("WARNING"), &code, text, &os_errno, severity) > 0; ++guard)
        Take(code, warning(severity));
}

}  // namespace

void FlushDiscLibraryMessages(const TDiscRunMonitor& Monitor) {
    TakeDiscLibraryMessages([&Monitor](int Code, bool Warning) {
        Monitor.Log(Warning ? Fmt(DiscLogText(21), LibraryMessageNumber(Code)) : DiscLibraryErrorLine(Code),
                    Warning ? TDiscLogKind::Warning : TDiscLogKind::Error);
    });
}

void DropDiscLibraryMessages() {
    TakeDiscLibraryMessages([](int, bool) {});
}

TDiscLibraryRun::TDiscLibraryRun() {
    if (InitDiscLibraries()) DropDiscLibraryMessages();
}

TDiscLibraryRun::~TDiscLibraryRun() {
    if (InitDiscLibraries()) DropDiscLibraryMessages();
}

std::string IsoErrorText(int Code) { return Fmt(DiscLogText(23), LibraryMessageNumber(Code)); }

std::string DiscLibraryErrorLine(int Code) { return Fmt(DiscLogText(22), LibraryMessageNumber(Code)); }

TIsoImageJob::~TIsoImageJob() {
    // The library's thread is waited for below: a read it is still making ends first.
    if (Report) Report->StopReads = true;
    if (Source) burn_source_free(reinterpret_cast<burn::burn_source*>(Source));
    if (Opts) iso_write_opts_free(Opts);
    if (Image) iso_image_unref(Image);
}

bool MakeIsoImage(const TDiscNode& Root, const TDiscImageOptions& Options, IsoDataSource* ImportFrom,
                  uint32_t ImportStart, uint32_t MsBlock, uint8_t* Overwrite, TIsoImageJob& Job, std::string& Error,
                  const std::function<bool()>& Cancelled) {
    if (!InitDiscLibraries()) {
        Error = DiscLogText(24);
        return false;
    }
    int r = iso_image_new(Options.Label.c_str(), &Job.Image);
    if (r < 0) {
        Error = DiscLibraryErrorLine(r);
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
            Error = Fmt(DiscLogText(25), IsoErrorText(r));
            return false;
        }
    }
    iso_image_set_volume_id(Job.Image, Options.Label.c_str());
    bool labelChanged = false;
    const std::string isoLabel = IsoVolumeIdOf(Options.Label, labelChanged);
    if (labelChanged)
        Job.Report->Notes.push_back(Fmt(DiscLogText(Options.Joliet ? 16 : 17), Options.Label, isoLabel));
    // A name longer than the library's 255 bytes is refused (and reported), never stored cut
    // and marked with a checksum that no reader would show as its name.
    iso_image_set_truncate_mode(Job.Image, 0, 255);
    AddNodes({Job.Image, Options.Joliet, Job.Report, Cancelled, !Job.SizeOnly}, iso_image_get_root(Job.Image), Root, "",
             "");
    if (Cancelled && Cancelled()) {
        Error = "stopped";
        return false;
    }
    r = iso_write_opts_new(&Job.Opts, 0);
    if (r < 0) {
        Error = DiscLibraryErrorLine(r);
        return false;
    }
    // Files of 4 GiB and more need level 3 (several extents); levels 1 and 2 cannot hold them.
    iso_write_opts_set_iso_level(Job.Opts, HasLargeFile(Root) ? 3 : (Options.Level2 || Options.Joliet ? 2 : 1));
    iso_write_opts_set_joliet(Job.Opts, Options.Joliet ? 1 : 0);
    // Deep folders and long paths stay where they are in both trees, and Joliet names take up
    // to 103 characters (UTF-16, so that no character becomes "_"); readers on Windows and
    // Linux take such images. Files and folders carry their found times in their records.
    iso_write_opts_set_allow_deep_paths(Job.Opts, 1);
    iso_write_opts_set_allow_longer_paths(Job.Opts, 1);
    if (Options.Joliet) {
        iso_write_opts_set_joliet_long_names(Job.Opts, 1);
        iso_write_opts_set_joliet_longer_paths(Job.Opts, 1);
        iso_write_opts_set_joliet_utf16(Job.Opts, 1);
    }
    iso_write_opts_set_dir_rec_mtime(Job.Opts, 1 | 2 | 4);
    iso_write_opts_set_rockridge(Job.Opts, 0);
    iso_write_opts_set_appendable(Job.Opts, MsBlock > 0 ? 1 : 0);
    iso_write_opts_set_ms_block(Job.Opts, MsBlock);
    if (Overwrite) iso_write_opts_set_overwrite_buf(Job.Opts, Overwrite);
    // Asked for its size alone, the library lays the image out and starts no writer.
    if (Job.SizeOnly) iso_write_opts_set_will_cancel(Job.Opts, 1);
    r = iso_image_create_burn_source(Job.Image, Job.Opts, &Job.Source);
    if (r < 0) {
        Job.Source = nullptr;
        Error = DiscLibraryErrorLine(r);
        return false;
    }
    if (Job.SizeOnly) {
        Job.Size = int64_t(Job.Source->get_size(Job.Source));
        return true;
    }
    Job.Source = NewVolumeIdSource(Job.Source, Options.Label);
    Job.Size = int64_t(Job.Source->get_size(Job.Source));
    return true;
}

bool ReadIsoTree(IsoDataSource* Source, uint32_t Start, bool Joliet, TDiscNode& Root, std::string& Error) {
    if (!InitDiscLibraries()) {
        Error = DiscLogText(24);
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
        Error = DiscLibraryErrorLine(r);
        iso_image_unref(image);
        return false;
    }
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
        if (!ReadBlock(Start + 16 + i, b)) break;
        const bool iso = std::memcmp(b + 1, "CD001", 5) == 0;
        if (iso && !terminated) {
            if (b[0] == 1 && !v.Present) {
                v.Present = true;
                v.FileSystem.ISO9660 = true;
                v.Label = davensil::TrimRightOf(std::string_view(reinterpret_cast<const char*>(b + 40), 32), kFieldPadding);
                v.VolumeBlocks = int64_t(b[80]) | int64_t(b[81]) << 8 | int64_t(b[82]) << 16 | int64_t(b[83]) << 24;
            } else if (b[0] == 2 && b[88] == '%' && b[89] == '/' && (b[90] == '@' || b[90] == 'C' || b[90] == 'E')) {
                v.FileSystem.Joliet = true;
                // The Joliet volume id keeps what the ISO one cannot (spaces, lower case).
                std::string label;
                for (int k = 40; k + 1 < 72; k += 2) {
                    const unsigned c = unsigned(b[k]) << 8 | b[k + 1];
                    if (c < 0x80) label += char(c);
                    else if (c < 0x800) label += {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
                    else if (c < 0xd800 || c >= 0xe000)
                        label += {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))};
                }
                label = davensil::TrimRightOf(label, kFieldPadding);
                if (!label.empty()) v.Label = label;
            } else if (b[0] == 0 && std::memcmp(b + 7, "EL TORITO SPECIFICATION", 23) == 0) {
                v.FileSystem.ElTorito = true;
            } else if (b[0] == 255) {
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

bool DiscNameFits(const std::string& Name) {
    return Name.size() <= size_t(kIsoNameBytes) &&
           davensil::platform::Utf8ToUtf16(Name).size() <= size_t(kJolietNameUnits);
}

std::string DiscName(const std::string& Name, const std::function<bool(const std::string&)>& Taken) {
    using davensil::platform::Utf16ToUtf8;
    using davensil::platform::Utf8ToUtf16;
    if (DiscNameFits(Name) && !Taken(Name)) return Name;
    // The extension, by the rule of every clash name, is kept while it is short.
    std::string baseName, extName;
    SplitExtension(Name, baseName, extName);
    std::vector<uint16_t> base = Utf8ToUtf16(baseName);
    std::vector<uint16_t> ext = Utf8ToUtf16(extName);
    if (ext.size() > 16) {
        base = Utf8ToUtf16(Name);
        ext.clear();
    }
    for (int k = 1; k < 100000; ++k) {
        const std::string counter = k == 1 ? std::string() : Fmt(" (%d)", int64_t(k));
        const size_t room = size_t(kJolietNameUnits) - ext.size() - counter.size();
        size_t cut = std::min(room, base.size());
        if (cut > 0 && cut < base.size() && base[cut - 1] >= 0xd800 && base[cut - 1] < 0xdc00) --cut;  // whole pairs
        // Then to the bytes the image's tree takes, a whole character at a time.
        const std::string tail = counter + Utf16ToUtf8(ext.data(), ext.size());
        std::string head = Utf16ToUtf8(base.data(), cut);
        while (!head.empty() && head.size() + tail.size() > size_t(kIsoNameBytes)) {
            size_t at = head.size() - 1;
            while (at > 0 && (static_cast<unsigned char>(head[at]) & 0xC0) == 0x80) --at;
            head.erase(at);
        }
        const std::string candidate = head + tail;
        if (!Taken(candidate)) return candidate;
    }
    return Name;
}

namespace {

// A name as the Joliet tree holds it: characters that Joliet refuses become "_".
std::string JolietForm(const std::string& name) {
    std::string out;
    for (char c : name) out += (static_cast<unsigned char>(c) < 0x20 || c == '*' || c == '/' || c == ':' || c == ';' ||
                                c == '?' || c == '\\')
                                   ? '_'
                                   : c;
    return out;
}

const TDiscNode* FindPath(const TDiscNode& root, const std::string& path) {
    const TDiscNode* at = &root;
    size_t from = 0;
    while (at) {
        const size_t slash = path.find('/', from);
        const std::string part = JolietForm(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        const TDiscNode* next = nullptr;
        for (const TDiscNode& k : at->Kids)
            if (k.Name == part) {
                next = &k;
                break;
            }
        at = next;
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return at;
}

size_t CountFiles(const TDiscNode& n) {
    size_t c = n.IsFolder ? 0 : 1;
    for (const TDiscNode& k : n.Kids) c += CountFiles(k);
    return c;
}

}  // namespace

bool CheckIsoImage(IsoDataSource* Source, uint32_t Start, bool Joliet, TIsoReadReport& Report) {
    TDiscNode tree;
    std::string error;
    if (!ReadIsoTree(Source, Start, Joliet, tree, error)) return false;
    std::lock_guard lock(Report.Lock);
    std::vector<TIsoReadReport::TAdded> kept;
    if (Joliet) {
        for (const TIsoReadReport::TAdded& a : Report.Added) {
            const TDiscNode* n = FindPath(tree, a.ImagePath);
            if (n && !n->IsFolder && n->Size == a.Size) kept.push_back(a);
            else Report.Refused.emplace_back(a.ShownPath, DiscLogText(26));
        }
    } else {
        // Plain ISO 9660 names are the library's own: the number of files is checked.
        const size_t found = CountFiles(tree);
        kept = Report.Added;
        if (found < kept.size()) {
            const size_t missing = kept.size() - found;
            for (size_t i = 0; i < missing; ++i) {
                Report.Refused.emplace_back(kept.back().ShownPath, DiscLogText(27));
                kept.pop_back();
            }
        }
    }
    Report.Added = std::move(kept);
    return true;
}

bool AccountIsoImage(TIsoReadReport& Report, const TDiscImageOptions& Options, const TDiscRunMonitor& Monitor,
                     TSaveAccount& Account) {
    std::lock_guard lock(Report.Lock);
    Account = TSaveAccount();
    for (int i = 0; i < Options.SkippedCount; ++i) Account.Add(TSaveOutcome::Skipped, "");
    std::set<std::string> shortSet(Report.ShortFiles.begin(), Report.ShortFiles.end());
    for (const std::string& n : Report.Notes) Monitor.Log(n, TDiscLogKind::Warning);
    for (const TIsoReadReport::TAdded& a : Report.Added) {
        if (shortSet.count(a.ShownPath)) {
            const auto failed = Report.ReadErrors.find(a.ShownPath);
            const int64_t good = failed != Report.ReadErrors.end() ? std::min(a.Size, failed->second.GoodBytes) : a.Size;
            // Exactly what the file holds in the image: the bytes read, and zeros after them
            // when its size was fixed before the read failed.
            if (failed != Report.ReadErrors.end() && failed->second.ZerosAfter && good < a.Size)
                Monitor.Log(Fmt(SaveAccountText(15), LtrRunText(a.ShownPath), good, a.Size), TDiscLogKind::Error);
            else if (good < a.FoundSize)  // else whole in size, with zeros where it was written over
                Monitor.Log(Fmt(SaveAccountText(7), LtrRunText(a.ShownPath), good, a.FoundSize), TDiscLogKind::Error);
            if (failed != Report.ReadErrors.end() && !failed->second.Why.empty())
                Monitor.Log(Fmt(SaveAccountText(12), LtrRunText(a.ShownPath), failed->second.Why), TDiscLogKind::Error);
            Account.Add(TSaveOutcome::Incomplete, a.ShownPath);
        } else {
            Account.Add(TSaveOutcome::Saved, a.ShownPath);
        }
    }
    for (const auto& [name, reason] : Report.Refused) {
        Monitor.Log(Fmt(SaveAccountText(8), LtrRunText(name), reason), TDiscLogKind::Error);
        Account.Add(TSaveOutcome::Failed, name);
    }
    return Account.AllWhole();
}

void LogAccount(const TDiscRunMonitor& Monitor, const TSaveAccount& Account, const std::string& Where) {
    // The lines end with one per incomplete file, then one per failed file.
    const std::vector<std::string> lines = Account.Lines(Where);
    const size_t failedFrom = lines.size() - std::min(lines.size(), Account.FailedNames.size());
    const size_t incompleteFrom = failedFrom - std::min(failedFrom, Account.IncompleteNames.size());
    for (size_t i = 0; i < lines.size(); ++i)
        Monitor.Log(lines[i], i >= failedFrom       ? TDiscLogKind::Error
                              : i >= incompleteFrom ? TDiscLogKind::Warning
                                                    : TDiscLogKind::Info);
}

std::vector<std::string> DiscTreeFiles(const TDiscNode& Root) {
    std::vector<std::string> out;
    for (const TDiscNode& k : Root.Kids) CollectFiles(k, k.Name, out);
    return out;
}

namespace {
void CollectLostFolders(const TDiscNode& n, const std::string& shown, std::vector<std::pair<std::string, std::string>>& out) {
    if (!n.IsFolder) return;
    if (std::string why = TFoundTreeWalk::EntriesLost(n.FileNumber); !why.empty()) out.emplace_back(shown, std::move(why));
    for (const TDiscNode& k : n.Kids) CollectLostFolders(k, JoinShown(shown, k.Name), out);
}
}  // namespace

std::vector<std::pair<std::string, std::string>> DiscTreeLostFolders(const TDiscNode& Root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const TDiscNode& k : Root.Kids) CollectLostFolders(k, k.Name, out);
    return out;
}

int64_t DiscImageBytes(const TDiscNode& Root, const TDiscImageOptions& Options) {
    const TDiscLibraryRun messages;
    int64_t bytes = -1;
    {
        TIsoImageJob job;
        job.SizeOnly = true;
        std::string error;
        if (MakeIsoImage(Root, Options, nullptr, 0, 0, nullptr, job, error) && job.Source) {
            bytes = job.Size;
            job.Source->cancel(job.Source);
        }
    }
    return bytes;
}
