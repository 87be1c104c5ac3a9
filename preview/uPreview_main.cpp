// The host's extension lists and size limits, its previewer registry, scheduling, the
// preview run with its finish on every path, the prefill of bytes and the key routing.
// Thumbnails and details are in uPreview_main_Thumbnails.cpp.
#include "preview/uPreview_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>

#include "common/e_uLanguage.h"
#include "gui/uCommandReport.h"
#include "gui/uGuiFunctions.h"
#include "common/uDecodeHelper.h"
#include "common/uFormTexts.h"
#include "common/uMessagesHold.h"
#include "common/uViewWork.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFiles.h"
#include "engine/e_uPrognosisRead.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uSectorReader.h"
#include "gui/uOffThread.h"
#include "gui/uViewRead.h"
#include "preview/uPreviewDetails.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewArchive.h"
#include "preview/uPreviewContact.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreviewMail.h"
#include "preview/uPreviewExe.h"
#include "preview/uPreviewHtml.h"
#include "preview/uPreviewMultimedia.h"
#include "preview/uPreviewPDF.h"
#include "preview/uPreviewSpreadsheet.h"
#include "preview/uPreviewText.h"
#include "engine/e_uFailures.h"

static void InitPreviewResources() { Q_INIT_RESOURCE(preview); }

namespace {

using TList = std::vector<const char*>;

const TList kImage = {"bw",  "bmp", "cel", "cur", "cut",  "dib",  "emf", "fax",  "g3",   "g4",  "gif",  "icb",
                      "icns", "ico", "jfif", "jpe", "jpeg", "jpg", "mng", "pal", "pbm", "pcc", "pcd", "pcx",
                      "pdd", "pgm", "pic", "png", "ppm", "psd", "psp", "rgb", "rgba", "rla", "rle", "rpf",
                      "scr", "sgi", "tga", "tif", "tiff", "vda", "vst", "wbmp", "webp", "win", "wmf", "xbm", "xpm"};
const TList kRaw = {"032", "3fr", "arw", "bay", "bmq", "cr2", "crw", "cs1", "dc2", "dcr", "dng", "erf", "fff", "k25", "kdc",
                    "mef", "mos", "mrw", "nef", "orf", "pef", "pxn", "qtk", "raf", "raw", "rdc", "sr2", "srf", "x3f"};
const TList kAudio = {"aac", "ac3", "ape", "dts", "flac", "m4a", "mid", "mka", "mp2",
                      "mp3", "mpa", "mpc", "ofr", "ogg", "ra",  "tta", "wav", "wma"};
const TList kVideo = {"3gp", "asf", "avi", "avm", "avs", "dat", "flv", "mkv", "mov", "mp4",
                      "mpeg", "mpg", "nsv", "ogm", "rm", "rmvb", "tp", "ts", "vob", "wmv"};
const TList kDocument = {"doc", "docx", "dot", "odp", "ods", "odt", "pdb", "wpd", "wri"};
const TList kSpreadsheet = {"xla", "xlam", "xls", "xlsm", "xlsx", "xlt", "xltm", "xltx"};
const TList kPdf = {"pdf"};
const TList kHtml = {"htm", "html", "shtml"};
const TList kArchive = {"001", "7z", "arj", "bpl", "bz2", "bzip2", "cab", "chi", "chm", "chq", "chw", "cpio", "deb",
                        "dmg", "fat", "gz", "gzip", "hfs", "hxi", "hxq", "hxr", "hxs", "hxw", "img", "jar", "lha",
                        "lit", "lzh", "lzma", "lzma86", "mbr", "msi", "msp", "nsis", "ntfs", "r00", "rar", "rpm",
                        "swm", "tar", "taz", "tbz", "tbz2", "tgz", "tpz", "vhd", "wim", "xar", "xpi", "z", "zip"};
const TList kExe = {"exe", "dll"};
const TList kMail = {"", "eml", "mbox", "mbs", "msg", "tbb", "tbn"};
const TList kContact = {"contact", "vcard", "vcf"};
const TList kText = {"bdsproj", "cfg", "cmd", "css", "csv", "dfm", "dpr", "dtd", "h", "hhc", "hhk",
                     "hhp", "identcache", "inf", "ini", "js", "lng", "local", "log", "mht", "msc", "nsi",
                     "pas", "php", "rtf", "sep", "shtml", "txt", "url", "vbs", "wpl", "wsf", "xml"};

bool In(const TList& List, const std::string& Ext) {
    for (const char* e : List)
        if (Ext == e) return true;
    return false;
}

constexpr int64_t MiB = 1024 * 1024;

// Factories of the previewers built so far; a kind left empty falls back to the icon.
std::array<TPreviewerFactory, PreviewTypeCount>& Factories() {
    static std::array<TPreviewerFactory, PreviewTypeCount> f = [] {
        std::array<TPreviewerFactory, PreviewTypeCount> a{};
        a[ptImage] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewImage(h); };
        a[ptText] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewText(h); };
        a[ptMail] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewMail(h); };
        a[ptContact] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewContact(h); };
        a[ptMultimedia] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewMultimedia(h); };
        a[ptPDF] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewPDF(h); };
        a[ptExe] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewExe(h); };
        a[ptDocument] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewDocument(h); };
        a[ptHtml] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewHtml(h); };
        a[ptSpreadsheet] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewSpreadsheet(h); };
        a[ptArchive] = [](TfrPreview_main* h) -> TPreviewerFrame* { return new TfrPreviewArchive(h); };
        return a;
    }();
    return f;
}


void StartTimerIfInactive(QTimer& t) {
    if (!t.isActive()) t.start();
}
}  // namespace

bool IsSelectAllKey(const QEvent* Msg) {
    if (!Msg || Msg->type() != QEvent::KeyPress) return false;
    const auto* k = static_cast<const QKeyEvent*>(Msg);
    return k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier);
}

void RegisterPreviewer(TPreviewType Kind, TPreviewerFactory Factory) {
    if (Kind > ptClear && Kind < PreviewTypeCount) Factories()[size_t(Kind)] = std::move(Factory);
}

std::string PreviewExtension(const std::string& FileName) {
    const size_t dot = FileName.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string e = FileName.substr(dot + 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

TPreviewType PreviewTypeOfName(const std::string& FileName, bool* IsRAW, bool* IsAudio) {
    const std::string e = PreviewExtension(FileName);
    if (IsRAW) *IsRAW = In(kRaw, e);
    if (IsAudio) *IsAudio = In(kAudio, e);
    if (In(kImage, e) || In(kRaw, e)) return ptImage;
    if (In(kAudio, e) || In(kVideo, e)) return ptMultimedia;
    if (In(kDocument, e)) return ptDocument;
    if (In(kSpreadsheet, e)) return ptSpreadsheet;
    if (In(kPdf, e)) return ptPDF;
    if (In(kHtml, e)) return ptHtml;
    if (In(kArchive, e)) return ptArchive;
    if (In(kExe, e)) return ptExe;
    if (In(kMail, e)) return ptMail;
    if (In(kContact, e)) return ptContact;
    if (In(kText, e)) return ptText;
    return ptClear;
}

bool IsBesideMailIndex(int FileIndex) {
    const TPreviewLink& link = PreviewLink();
    if (link.IsFileWrongNumber(FileIndex) || link.GetFileIsFolder(FileIndex)) return false;
    const std::string name = link.GetFileName(FileIndex);
    return !name.empty() && link.GetFileHasSibling(FileIndex, name + ".msf");
}

TPreviewType PreviewTypeOfFile(int FileIndex, const std::string& FileName, bool* IsRAW, bool* IsAudio) {
    if (IsBesideMailIndex(FileIndex)) {
        if (IsRAW) *IsRAW = false;
        if (IsAudio) *IsAudio = false;
        return ptMail;
    }
    return PreviewTypeOfName(FileName, IsRAW, IsAudio);
}

std::string PreviewFileTypeName(int FileIndex) {
    if (IsBesideMailIndex(FileIndex)) return Files.GetType(".mbox");
    return Files.GetType(PreviewLink().GetFileName(FileIndex));
}

int64_t GetMaxPreviewSizeOfFile(int FileIndex, const std::string& FileName) {
    // A mailbox's limit is that of a name without an extension (the mail list's).
    return GetMaxPreviewSize(IsBesideMailIndex(FileIndex) ? std::string() : FileName);
}

int64_t GetMaxPreviewSize(const std::string& FileName) {
    const std::string e = PreviewExtension(FileName);
    if (In(kImage, e)) return 64 * MiB;
    if (In(kAudio, e)) return 512 * MiB;
    if (In(kVideo, e)) return 0;
    if (In(kDocument, e)) return 128 * MiB;
    if (In(kSpreadsheet, e)) return 64 * MiB;
    if (In(kPdf, e)) return 128 * MiB;
    if (In(kHtml, e)) return 8 * MiB;
    if (In(kArchive, e)) return 512 * MiB;
    if (In(kExe, e)) return 128 * MiB;
    if (In(kMail, e)) return 512 * MiB;
    if (In(kContact, e)) return 128 * MiB;
    if (In(kText, e)) return 8 * MiB;
    return 128 * MiB;
}

// ---------------------------------------------------------------------------

TPreviewerFrame::TPreviewerFrame(TfrPreview_main* Host) : QWidget(Host), FHost(Host) { hide(); }

TfrPreview_main::TfrPreview_main(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("frPreview_main"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    frPreviewIcon = new TfrPreviewIcon(this);
    l->addWidget(frPreviewIcon);
    // The padlock first: previewers show it on their password panels.
    InitPreviewResources();
    PasswordPicture = QImage(QStringLiteral(":/preview/padlock.svg")).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (int k = ptImage; k < PreviewTypeCount; ++k) {
        const TPreviewerFactory& make = Factories()[size_t(k)];
        if (!make) continue;
        try {
            FFrames[size_t(k)] = make(this);
        } catch (...) {
            NoteCaughtException("preview frame " + std::to_string(k));
            FFrames[size_t(k)] = nullptr;
        }
        if (FFrames[size_t(k)]) {
            FFrames[size_t(k)]->hide();
            l->addWidget(FFrames[size_t(k)]);
        }
    }
    lblFindings = new QLabel(this);
    lblFindings->setObjectName(QStringLiteral("lblFindings"));
    lblFindings->setWordWrap(true);
    lblFindings->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblFindings->setContentsMargins(6, 3, 6, 6);
    lblFindings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFindings->hide();
    l->addWidget(lblFindings);
    tmrPreview.setInterval(10);
    tmrProgress.setInterval(400);
    connect(&tmrPreview, &QTimer::timeout, this, &TfrPreview_main::tmrPreviewTimer);
    connect(&tmrProgress, &QTimer::timeout, this, &TfrPreview_main::tmrProgressTimer);
}

TfrPreview_main::~TfrPreview_main() {
    FDestroying = true;
    PreviewedFile.CanAbort = true;
    ThumbnailFile.CanAbort = true;
    StopUnwantedReads();
    tmrPreview.stop();
    tmrProgress.stop();
}

TPreviewerFrame* TfrPreview_main::Previewer(TPreviewType Kind) const {
    if (Kind <= ptClear || Kind >= PreviewTypeCount) return nullptr;
    return FFrames[size_t(Kind)];
}

// ---------------------------------------------------------------------------
// Scheduling and the run

void TfrPreview_main::PreviewFile(int FileIndex, bool IsRecoveryListPreview) {
    PreviewedFile.CanAbort = true;
    StopUnwantedReads();
    PreviewedFile.FileIndex = FileIndex;
    PreviewedFile.IsRecoveryListPreview = IsRecoveryListPreview;
    StartTimerIfInactive(tmrPreview);
}

void TfrPreview_main::tmrPreviewTimer() {
    try {
        if (PreviewedFile.IsPrepearing) {
            PreviewedFile.CanAbort = true;
            StopUnwantedReads();
            return;
        }
        TPreviewerFrame* media = Previewer(ptMultimedia);
        if (media && media->IsPlaying()) {
            media->Command(pcStop);
            QPointer<TfrPreview_main> self(this);
            PumpMessages();
            if (!self) return;
            PreviewedFile.CanAbort = true;
            return;
        }
        // A command the user gave waits in a pump of events below (F5 lets the window answer
        // while it runs): the preview's own wait for the card here would hold that command back
        // until the card answered. It runs once the command has ended (the timer fires again).
        // A run holding the engine lock reads here without a wait.
        if (InCommandPump() && TEngineLock::HeldByThisThread() == 0 && !MessagesHeld()) return;
        tmrPreview.stop();
        PreviewedFile.CanAbort = false;
        RunPreview();
    } catch (...) {
        NoteCaughtException("preview");
    }
}

namespace {
// Whether the previewed file offers a choice of first clusters: a deleted FAT32 file's
// candidates (and its prognosis) are sought beside the window's thread first, so that the
// link reads nothing here; false while they could not be read.
bool HasFirstClusterChoice(TfrPreview_main& Host, int File) {
    if (TPrognosisRead::Needed(File)) {
        QPointer<TfrPreview_main> self(&Host);
        auto read = std::make_shared<TPrognosisRead>(File);
        const bool whole = Host.WorkBeside(Host.PreviewedFile, [read] { read->Read(); });
        if (!self || Host.PreviewedFile.FileIndex != File) return false;
        if (whole) read->Keep();
        if (TPrognosisRead::FirstClustersNeeded(File)) return false;
    }
    return PreviewLink().GetFirstClusters(File);
}
}  // namespace

void TfrPreview_main::RunPreview() {
    QPointer<TfrPreview_main> self(this);
    FPreviewType = ptClear;
    TPreviewerFrame* shown = nullptr;
    TPreviewType kind = ptClear;
    const TPreviewLink& link = PreviewLink();
    try {
        // A decoding helper of this preview is ended as soon as the preview moves on.
        const TWorkStopScope unwanted([self] { return !self || self->PreviewedFile.CanAbort; });
        if (!link.IsFileWrongNumber(PreviewedFile.FileIndex)) {
            PreviewedFile.IsPrepearing = true;
            PreviewedFile.Unanswered = false;
            PreviewedFile.Cut = false;
            PreviewedFile.Findings.clear();
            PreviewedFile.GotBytes = false;
            ShowFindings(false);
            AbortThumbnailByPreview();
            if (!self) return;
            if (OnPreviewStart) OnPreviewStart(PreviewedFile.FileIndex);
            if (OnSetChangeFirstClusterVisible) {
                const bool choice = HasFirstClusterChoice(*this, PreviewedFile.FileIndex);
                if (!self) return;
                OnSetChangeFirstClusterVisible(choice);
            }
            if (!PreviewedFile.CanAbort) {
                // What the previewer does here reads the card only beside this thread.
                const TViewWork view;
                rProgress = 0;
                if (OnProgressChanged) OnProgressChanged(0);
                ProgressCount = 0;
                tmrProgress.start();
                const std::string name = link.GetFileName(PreviewedFile.FileIndex);
                bool raw = false;
                kind = PreviewTypeOfFile(PreviewedFile.FileIndex, name, &raw);
                TPreviewerFrame* frame = Previewer(kind);
                if (frame && frame->CanPreview()) {
                    bool ok = false;
                    try {
                        ok = frame->PreviewFile(name, raw);
                    } catch (...) {
                        // The reader failed on the file's bytes: the details pane says so.
                        NoteCaughtException("preview of " + name);
                        GetReaderFailedDetails(dsFailed, true);
                        ok = false;
                    }
                    if (!self) return;
                    if (ok) {
                        shown = frame;
                        FPreviewType = kind;
                    }
                }
            }
        }
    } catch (...) {
        NoteCaughtException("preview");
    }
    if (!self || FDestroying) return;
    // The finish, on every path.
    try {
        rProgress = 1;
        ProgressCount = 1;
        tmrProgressTimer();
        PumpMessages();
        if (!self) return;
        tmrProgress.stop();
        PreviewedFile.Data.clear();
        PreviewedFile.Data.shrink_to_fit();
        if (OnStatusChanged) OnStatusChanged(1);
        if (!shown || PreviewedFile.CanAbort) {
            FPreviewType = ptClear;
            if (OnTypeChanged) OnTypeChanged(ptClear);
            bool icon = false;
            if (!PreviewedFile.CanAbort) {
                try {
                    icon = frPreviewIcon->PreviewFile(std::string(), false);
                } catch (...) {
                    // The icon only: without it the pane stays empty, never wrong.
                }
            }
            ShowPreviewFrame(icon ? frPreviewIcon : nullptr);
            ShowFindings(false);
        } else {
            if (OnTypeChanged) OnTypeChanged(FPreviewType);
            ShowPreviewFrame(shown);
            ShowFindings(true);
        }
    } catch (...) {
        // Showing the finished preview only: the next file shows afresh.
    }
    PreviewedFile.IsPrepearing = false;
    // A file the card did not answer for is previewed again once it answers, while the pane
    // still shows that file.
    if (PreviewedFile.Unanswered && !PreviewedFile.CanAbort && !link.IsFileWrongNumber(PreviewedFile.FileIndex)) {
        const int file = PreviewedFile.FileIndex;
        const bool recoveryList = PreviewedFile.IsRecoveryListPreview;
        WhenCardAnswers(DriveSource(link.GetFileDriveNumber(file)), this, [this, file, recoveryList] {
            if (PreviewedFile.FileIndex == file && PreviewedFile.IsRecoveryListPreview == recoveryList &&
                PreviewedFile.Unanswered && !IsPreviewBusy())
                PreviewFile(file, recoveryList);
        });
    }
    if (OnPreviewFinish) OnPreviewFinish(PreviewedFile.FileIndex);
}

void TfrPreview_main::ShowPreviewFrame(QWidget* Frame) {
    FShown = nullptr;
    frPreviewIcon->setVisible(Frame == frPreviewIcon);
    for (TPreviewerFrame* f : FFrames)
        if (f) {
            f->setVisible(f == Frame);
            if (f == Frame) FShown = f;
        }
}

void TfrPreview_main::tmrProgressTimer() {
    try {
        ++ProgressCount;
        if (OnProgressChanged) OnProgressChanged(rProgress);
        if (ProgressCount == 1) {
            if (OnStatusChanged) OnStatusChanged(0);
            if (PreviewedFile.IsPrepearing) {
                ShowPreviewFrame(nullptr);
                if (OnTypeChanged) OnTypeChanged(ptClear);
            }
        }
    } catch (...) {
        // Progress display only: the preview goes on and shows its own result.
    }
}

void TfrPreview_main::ClearPreview() {
    try {
        PreviewedFile.CanAbort = true;
        StopUnwantedReads();
        QPointer<TfrPreview_main> self(this);
        PumpMessages();
        if (!self) return;
        ShowPreviewFrame(nullptr);
        for (TPreviewerFrame* f : FFrames)
            if (f) try {
                    f->ClearPreview();
                } catch (...) {
                    // Clearing a frame: what it showed goes either way.
                }
        PreviewedFile.FileIndex = -1;
        PreviewedFile.Findings.clear();
        ShowFindings(false);
        PreviewedFile.IsRecoveryListPreview = false;
        PreviewedFile.Truncated = false;
        PreviewedFile.DataStartingByte = 0;
        PreviewedFile.Data.clear();
        PreviewedFile.Data.shrink_to_fit();
        FPreviewType = ptClear;
        if (OnTypeChanged) OnTypeChanged(ptClear);
    } catch (...) {
        // Clearing the preview: what it showed goes either way.
    }
}

bool TfrPreview_main::WaitForPreview(int TimeoutMs) {
    QPointer<TfrPreview_main> self(this);
    QElapsedTimer clock;
    clock.start();
    QTimer tick;  // wakes the wait for events at least every 20 ms
    tick.start(20);
    while (self && IsPreviewBusy() && clock.elapsed() < TimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !self || !IsPreviewBusy();
}

void TfrPreview_main::AnnounceType() {
    if (OnTypeChanged) OnTypeChanged(FPreviewType);
}

// ---------------------------------------------------------------------------
// Prefill

bool TfrPreview_main::PrefillPreviewedFile(int64_t iStart, int64_t iSize, bool ForHex) {
    return PrefillFile(ForHex, PreviewedFile, iStart, iSize);
}

bool TfrPreview_main::PrefillThumbnailFile(int64_t iStart, int64_t iSize, bool ForHex) {
    return PrefillFile(ForHex, ThumbnailFile, iStart, iSize);
}

bool TfrPreview_main::PrefillFile(bool ForHex, TPreviewedFile& Job, int64_t iStart, int64_t iSize) {
    QPointer<TfrPreview_main> self(this);
    const int file = Job.FileIndex;
    try {
        Job.Truncated = false;
        if (Job.Unanswered) return false;
        const TPreviewLink& link = PreviewLink();
        if (link.IsFileWrongNumber(file)) return false;
        const int64_t fileSize = std::max<int64_t>(0, link.GetFileSize(file));
        iStart = std::max<int64_t>(0, iStart);
        iSize = iSize == 0 ? fileSize : std::min(iSize, fileSize);
        Job.DataStartingByte = iStart;
        // The file's bytes are read beside this thread, from a copy of its record: the
        // window answers keys meanwhile, and a new selection or a clear stops the read.
        const auto reader = link.FileDataReader(file);
        // One request into Piece. False when the job moved on to another file (or the host
        // went): nothing read is this job's. A request stopped part-way gives no bytes.
        const auto request = [&](int64_t At, int64_t Count, TByteDynArray& Piece) {
            const bool whole = WorkBeside(Job, [&] {
                Piece.clear();
                Piece = reader(At, Count);
            });
            if (!self || Job.FileIndex != file) return false;
            if (!whole) Piece.clear();
            if (!Piece.empty()) Job.GotBytes = true;
            return true;
        };
        if (ForHex) {
            TByteDynArray data;
            if (!request(iStart, iSize, data)) return false;
            Job.Data = std::move(data);
            return !Job.Data.empty();
        }
        Job.Data.clear();
        const int64_t limit = GetMaxPreviewSizeOfFile(file, link.GetFileName(file));
        if (limit > 0 && fileSize > limit) {
            Job.Truncated = true;
            return true;
        }
        constexpr int64_t Step = 128 * 1024;
        TByteDynArray data;
        while (int64_t(data.size()) < iSize) {
            const int64_t have = int64_t(data.size());
            const int64_t chunk = have + Step <= iSize ? Step : iSize - have;
            TByteDynArray piece;
            if (!request(iStart + have, chunk, piece)) return false;
            if (piece.empty()) break;
            const int64_t count = std::min<int64_t>(int64_t(piece.size()), fileSize - (iStart + have));
            if (count <= 0) break;
            data.insert(data.end(), piece.begin(), piece.begin() + count);
            PumpMessages();
            if (!self || Job.FileIndex != file) return false;
            rProgress = iSize > 0 ? double(data.size()) / double(iSize) : 1.0;
            if (Job.CanAbort) break;
        }
        Job.Data = std::move(data);
        return Job.Truncated || !Job.Data.empty();
    } catch (...) {
        NoteCaughtException("reading file " + std::to_string(file) + " for its preview");
        if (self && Job.FileIndex == file) Job.Data.clear();
        return false;
    }
}

bool TfrPreview_main::WorkBeside(TPreviewedFile& Job, const std::function<void()>& Work, const std::atomic<double>* Progress) {
    QPointer<TfrPreview_main> self(this);
    const int file = Job.FileIndex;
    // Work that gave way to the window's thread while the job still wants it is done again.
    for (int tries = 0; tries < 100; ++tries) {
        const bool whole = ReadBeside(Job, file, Work, Progress);
        if (!self || Job.FileIndex != file) return false;
        if (whole) return true;
        if (Job.CanAbort || Job.Unanswered) break;
    }
    Job.Cut = true;
    return false;
}

struct TfrPreview_main::TRunningRead {
    TPreviewedFile* Job = nullptr;
    int File = -1;
    std::atomic<bool> Stop{false};
};

void TfrPreview_main::StopUnwantedReads() {
    for (TRunningRead* r : FReads)
        if (FDestroying || r->Job->CanAbort || r->Job->FileIndex != r->File) r->Stop.store(true, std::memory_order_release);
}

bool TfrPreview_main::ReadBeside(TPreviewedFile& Job, int File, const std::function<void()>& Read,
                                 const std::atomic<double>* Progress) {
    // This thread holds the engine lock (a run handles events inside its read) or may not
    // handle events now: a thread beside it could only wait, or wait for ever. Read here.
    if (TEngineLock::HeldByThisThread() > 0 || MessagesHeld() || !QCoreApplication::instance()) {
        if (FailuresListened()) {
            Read();
            return true;
        }
        QPointer<TfrPreview_main> self(this);
        TFailureReport noted;
        {
            const TFailureScope mine(noted);
            Read();
        }
        if (self) TakeNotes(Job, File, noted);
        return true;
    }
    QPointer<TfrPreview_main> self(this);
    TRunningRead read;
    read.Job = &Job;
    read.File = File;
    FReads.push_back(&read);
    TFailureReport noted;
    TFailureScope* scopes = OpenFailureScopes();
    // Each request of the read lends the engine lock while it is out (TEngineLock): a command
    // that needs the engine takes it at once and the read is abandoned; so is a read the
    // job no longer wants, when its request is out. Its thread then comes back at once, as a
    // read that gave nothing; only the kernel call stays out until the card answers. A card
    // with too many requests out (kMaxHungReads) is asked for nothing more: the read ends
    // unread, waits while the card still answers them and is made again, and when the card
    // is silent the pane says that it does not answer.
    const auto view = std::make_shared<TAbandonableRead>();
    const bool thumbnail = &Job == &ThumbnailFile;
    TCardSilence silence(DriveSource(PreviewLink().GetFileDriveNumber(File)));
    bool unanswered = false;
    bool left = false;
    {
        // The handlers run meanwhile answer for their own failures; the read's notes reach
        // the reports that listen here.
        const TFailureScope theirs;
        left = !RunOffGuiThread(
            [&read, &noted, &Read, scopes, view] {
                const TReadStopBinding bound(&read.Stop, false, true);
                const TAbandonableBinding abandonable(view);
                const TMessagesHold hold;
                const TLentFailureScopes lent(scopes);
                const TFailureScope mine(noted);
                Read();
            },
            [&read, &unanswered, &silence, self, view, thumbnail, Progress, bound = Job.RequestBoundMs] {
                if (self && Progress && !thumbnail) self->rProgress = Progress->load(std::memory_order_relaxed);
                if (!self || view->Abandoned.load(std::memory_order_acquire)) read.Stop.store(true, std::memory_order_release);
                else self->StopUnwantedReads();
                // A thumbnail whose card falls silent is given up (the pane's read learns the
                // card's pace only).
                if (silence.Silent(*view, bound) && thumbnail) {
                    unanswered = true;
                    read.Stop.store(true, std::memory_order_release);
                }
                return read.Stop.load(std::memory_order_acquire);
            },
            [view] { return SectorReaderMutex().Abandon(*view); }) &&
            view->Abandoned.load(std::memory_order_acquire);
    }
    if (self) FReads.erase(std::remove(FReads.begin(), FReads.end(), &read), FReads.end());
    if (self && unanswered && Job.FileIndex == File) Job.Unanswered = true;
    // A card with its bound of requests out that answers them is busy, not silent: the read
    // is made again (WorkBeside) once one of them was answered.
    const bool atBound = self && view->SourceSilent.load(std::memory_order_acquire) && Job.FileIndex == File;
    const bool busy = atBound && silence.WaitWhileBusy(thumbnail ? Job.RequestBoundMs : kCardSilentMs, [self, &Job, File] {
        return !self || self->FDestroying || Job.CanAbort || Job.FileIndex != File;
    });
    if (atBound && !busy && self && Job.FileIndex == File) {
        Job.Unanswered = true;
        if (&Job == &PreviewedFile) {
            IconNoteFile = File;
            IconNote = QString::fromStdString(FormText(Preview, 4, "The card is not answering: its files cannot be read now."));
        }
    }
    // A read left to the card noted nothing more after it lent the lock; what it noted before
    // is this thread's. What no report here listened to goes where this thread's unheard
    // notes go.
    if (!FailuresListened()) TakeNotes(Job, File, noted);
    return !left && !busy && !read.Stop.load(std::memory_order_acquire);
}

namespace {
// Findings a pane names at most.
constexpr size_t kFindingsShown = 4;
}  // namespace

void TfrPreview_main::TakeNotes(TPreviewedFile& Job, int File, const TFailureReport& Noted) {
    // What the reader found of the file is said in its place; a failed read of the device
    // (a medium changed, a drive gone) where the window's other notes go.
    for (const TFailure& f : Noted.Items) {
        if (!IsFileFinding(f)) {
            NoteFailure(f.Where, f.Why);
            continue;
        }
        if (Job.FileIndex != File) continue;
        // The file is the one shown: its drive goes unnamed, and its words are the interface's.
        const std::string shown = ShownFailure({std::string(), f.Why}, -1);
        if (Job.Findings.size() < kFindingsShown &&
            std::find(Job.Findings.begin(), Job.Findings.end(), shown) == Job.Findings.end())
            Job.Findings.push_back(shown);
    }
}

void TfrPreview_main::ShowFindings(bool Shown) {
    const TPreviewedFile& job = PreviewedFile;
    QString text;
    if (!job.Findings.empty() && !job.CanAbort) {
        // Nothing of it came, nothing of it is shown: nothing of it can be saved either.
        if (!Shown && !job.GotBytes) text = QString::fromStdString(FormText(Preview, 5, "Nothing of this file can be saved.")) + u'\n';
        for (size_t k = 0; k < job.Findings.size(); ++k)
            text += (k ? QStringLiteral("\n") : QString()) + QString::fromStdString(job.Findings[k]);
    }
    lblFindings->setText(text);
    lblFindings->setVisible(!text.isEmpty());
}

// ---------------------------------------------------------------------------
// Keys and pass-through commands

bool TfrPreview_main::IsShownFrameFocused() const {
    if (!FShown) return false;
    switch (FPreviewType) {
    case ptMultimedia: return IsFullScreen || FShown->IsFocused();
    case ptDocument:
    case ptArchive:
    case ptMail:
    case ptContact:
    case ptText: return FShown->IsFocused();
    default: return false;
    }
}

void TfrPreview_main::AppMessage(QEvent* Msg, bool& Handled) {
    try {
        if (!Msg || (Msg->type() != QEvent::KeyPress && Msg->type() != QEvent::ShortcutOverride)) return;
        if (!IsShownFrameFocused()) return;
        const int key = static_cast<QKeyEvent*>(Msg)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_A) Handled = true;
        if (Msg->type() != QEvent::KeyPress) return;
        switch (FPreviewType) {
        case ptMultimedia:
        case ptDocument:
        case ptArchive:
        case ptMail:
        case ptContact:
        case ptText: {
            bool h = false;
            FShown->AppMessage(Msg, h);
            break;
        }
        default: break;
        }
    } catch (...) {
        // Keys only: an unhandled key goes on to its default handling.
    }
}

void TfrPreview_main::BeforeFullScreen() {
    if (FPreviewType == ptMultimedia && FShown) FShown->BeforeFullScreen();
}

void TfrPreview_main::SetFocusToShowed() {
    try {
        switch (FPreviewType) {
        case ptMultimedia:
        case ptDocument:
        case ptSpreadsheet:
        case ptPDF:
        case ptHtml:
        case ptArchive:
        case ptText:
            if (FShown) FShown->SetFocusToShowed();
            break;
        default: break;
        }
    } catch (...) {
        // Focus only: no data is involved.
    }
}

void TfrPreview_main::ChangeInterfaceStyle(const QColor& aPanelColor) {
    PanelColor = aPanelColor;
    for (TPreviewType k : {ptMultimedia, ptExe})
        if (TPreviewerFrame* f = Previewer(k)) f->ChangeInterfaceStyle(aPanelColor);
}

void TfrPreview_main::AddPopupMenu(QMenu* pmImage, QMenu* pmMultimedia, QMenu* pmPDF, QMenu* pmArchive, QMenu* pmMail) {
    const std::pair<TPreviewType, QMenu*> menus[] = {
        {ptImage, pmImage}, {ptMultimedia, pmMultimedia}, {ptPDF, pmPDF}, {ptArchive, pmArchive}, {ptMail, pmMail}};
    for (const auto& [k, m] : menus)
        if (TPreviewerFrame* f = Previewer(k)) f->AddPopup(m);
}

bool TfrPreview_main::IsFilePreviewedImage(const std::string& aFileName) const {
    bool raw = false;
    if (PreviewTypeOfName(aFileName, &raw) != ptImage || raw) return false;
    const TPreviewerFrame* f = Previewer(ptImage);
    return f && f->CanPreview();
}

QImage TfrPreview_main::GetImage() const {
    const auto* f = qobject_cast<const TfrPreviewImage*>(Previewer(ptImage));
    return f ? f->Picture() : QImage();
}

bool TfrPreview_main::PassCommand(TPreviewType Kind, TPreviewCommand Command, int Arg) {
    try {
        TPreviewerFrame* f = Previewer(Kind);
        return f && f->Command(Command, Arg);
    } catch (...) {
        // A command of the preview's menu only: it does nothing, and nothing is read or lost.
        return false;
    }
}

int TfrPreview_main::PassQuery(TPreviewType Kind, TPreviewQuery Query) {
    try {
        TPreviewerFrame* f = Previewer(Kind);
        return f ? f->Query(Query) : 0;
    } catch (...) {
        // A question about the shown preview (which buttons fit): the answer is "no".
        return 0;
    }
}

std::string TfrPreview_main::GetFileType(const std::string& FileName, bool IsFolder) const {
    if (IsFolder) return Txt(e_General, 6);
    return Files.GetType(FileName);
}

// ---------------------------------------------------------------------------
// Details callbacks

TDetails TfrPreview_main::Fire(TDetails Details, bool CanCall) {
    if (CanCall && OnShowDetails) OnShowDetails(Details);
    return Details;
}

TDetails TfrPreview_main::GetImageDetails(int iWidth, int iHeight, bool CanCall) {
    if (CanCall && !OnShowDetails) return {};
    return Fire(PreviewDetails.GetImageDetails(iWidth, iHeight), CanCall);
}
TDetails TfrPreview_main::GetDocumentDetails(const TSMWordSummaryInformation* anInfo, const std::vector<std::string>& Strings,
                                             const std::string& AppName, bool CanCall) {
    if (CanCall && !OnShowDetails) return {};
    return Fire(PreviewDetails.GetDocumentDetails(anInfo, Strings, AppName), CanCall);
}
TDetails TfrPreview_main::GetSpreadsheetDetails(const std::string& AppName, int SheetCount, const std::string& SheetName,
                                                int RowCount, int ColCount, bool CanCall) {
    if (CanCall && !OnShowDetails) return {};
    return Fire(PreviewDetails.GetSpreadsheetDetails(AppName, SheetCount, SheetName, RowCount, ColCount), CanCall);
}
TDetails TfrPreview_main::GetPDFDetails(const std::vector<std::string>& Strings, bool CanCall) {
    if (CanCall && !OnShowDetails) return {};
    return Fire(PreviewDetails.GetPDFDetails(Strings), CanCall);
}
TDetails TfrPreview_main::GetHTMLDetails(const std::string& Title, const std::string& Source, bool CanCall) {
    if (CanCall && !OnShowDetails) return {};
    return Fire(PreviewDetails.GetHTMLDetails(Title, Source), CanCall);
}
TDetails TfrPreview_main::GetTextDetails(const std::string& FileName, const std::string& Text, bool CanCall) {
    if (CanCall && !OnShowDetails) return {};
    return Fire(PreviewDetails.GetTextDetails(FileName, Text), CanCall);
}
TDetails TfrPreview_main::ShowBuiltDetails(TDetails Details, bool CanCall) {
    if (CanCall && !OnShowDetails) return {};
    return Fire(std::move(Details), CanCall);
}
TDetails TfrPreview_main::GetReaderFailedDetails(TDecodeStatus Failure, bool CanCall) {
    if (CanCall && !OnShowDetails) return {};
    return Fire(PreviewDetails.GetReaderFailedDetails(Failure == dsLimit || Failure == dsTimeout), CanCall);
}
