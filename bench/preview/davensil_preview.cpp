// The previews of every found file of a disk image, without a window: the image is mounted
// as the main window's "Mount image" does (a whole-disk image with its partitions), every
// drive it gave is analysed, and every found file goes through the program's own preview
// pane, offscreen, as the file list and the properties dialog ask it: its thumbnail, then its
// details. The thumbnail goes to OUTDIR (a JPEG picture, or the text of a text thumbnail);
// one line a file goes to standard output:
//
//   PATH<TAB>KIND<TAB>shown|icon|failed<TAB>MILLISECONDS
//
// shown: a thumbnail was made; icon: the previewer gave none, so the file shows its icon;
// failed: the job did not end (an exception, or it never reported back). A last line sums
// the run up: files, seconds, files per second, the peak memory of the process and its
// memory at the end, once the pane was cleared.
//
// With --show, every file is also shown in the pane, as a selection in the file list shows
// it, after its thumbnail and details (the milliseconds count all three); KIND is then the
// kind the pane showed it as ("other" for its icon), RESULT still the thumbnail's.
//
// Run: davensil_preview [--show] IMAGE OUTDIR. Exit status 0 when the run finished,
// whatever each file gave; 1 when the image could not be mounted or OUTDIR made; 2 with the
// usage for bad arguments.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "gui/uGuiFunctions.h"
#include "gui/uSystemIcons.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "preview/uPreview.h"
#include "preview/uPreview_main.h"
#include "common/uFunctions.h"

namespace {

const char* const kKindNames[PreviewTypeCount] = {"other",   "image",   "multimedia", "document", "spreadsheet", "pdf",
                                                  "html",    "archive", "executable", "mail",     "contact",     "text"};

int Usage() {
    std::fprintf(stderr,
                 "usage: davensil_preview IMAGE OUTDIR\n"
                 "       davensil_preview --show IMAGE OUTDIR\n"
                 "  Mounts the disk or partition image IMAGE, analyses every partition, makes the\n"
                 "  thumbnail and the details of every found file through the preview, writes the\n"
                 "  thumbnails to OUTDIR and prints one line a file: path, kind, shown|icon|failed,\n"
                 "  milliseconds. --show: every file is also shown in the preview pane.\n");
    return 2;
}

// The found path of a file: its drive, then the names of its folders from the root down.
std::string PathOf(int File, const std::map<std::pair<int, int64_t>, int>& FolderOf) {
    std::string path;
    int f = File;
    for (int depth = 0; depth < 256 && !Files.IsWrongNumber(f); ++depth) {
        const TFile& e = Files.List[size_t(f)];
        if (e.FileInfo.FirstCluster == fcRootDir) break;
        path = "/" + e.FileInfo.strName + path;
        const auto it = FolderOf.find({e.FileInfo.aDriveNumber, e.ParentCluster});
        if (it == FolderOf.end() || it->second == f) break;
        f = it->second;
    }
    const int drive = Files.IsWrongNumber(File) ? -1 : Files.List[size_t(File)].FileInfo.aDriveNumber;
    return "drive" + std::to_string(drive) + path;
}

// A name for the thumbnail file: the file number and the found name's letters and digits.
QString ThumbnailName(int File, const std::string& Name, const char* Ext) {
    QString safe;
    for (const QChar c : QString::fromStdString(Name).left(64))
        safe += (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    return QString::asprintf("%06d_", File) + safe + QLatin1String(Ext);
}

bool WriteFile(const QString& Path, const std::string& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes.data(), qint64(Bytes.size())) == qint64(Bytes.size());
}

// Analyses the drive n as the main window does when it is opened.
void Analyse(int n) {
    Drives.Current = n;
    Drives.GetInfo(n, true, false, false);
    if (!Drives.CanBeAnalysed(n)) return;
    IsAnalysing = true;
    AnalyseDrive(n);
    IsAnalysing = false;
}

// The memory the process holds now (resident), in MiB.
double ResidentMiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> v = f.readAll().split(' ');
    return v.size() > 1 ? double(v[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool show = argc == 4 && std::strcmp(argv[1], "--show") == 0;
    char** args = argv + (show ? 1 : 0);
    if (argc != (show ? 4 : 3) || !*args[1] || !*args[2]) return Usage();
    const QString image = QString::fromLocal8Bit(args[1]);
    const QString outDir = QString::fromLocal8Bit(args[2]);
    if (!QFileInfo(image).isFile()) {
        std::fprintf(stderr, "davensil_preview: %s is not a file\n", args[1]);
        return Usage();
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    KeepCNumericLocale();
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "davensil_preview: cannot make %s\n", args[2]);
        return 1;
    }

    // The program's own hosts: icons, no questions (every message box answers OK), and
    // events handled between blocks as the main window handles them.
    UseIconTheme = false;
    TImageList il16(16), il32(32), il48(48);
    LoadBuiltInPictures(il16, il32, il48);
    InitSystemIcons(&il16, &il32, &il48, 1);
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    InstallPaintGuard();
    OnProcessMessages = [] { PumpMessages(); };

    QElapsedTimer total;
    total.start();
    if (!Drives.Mount(image.toStdString())) {
        std::fprintf(stderr, "davensil_preview: %s could not be mounted\n", args[1]);
        return 1;
    }
    const int disk = Drives.Count() - 1;
    Drives.AddImagePartitions(disk);
    for (int n = disk; n < Drives.Count(); ++n) Analyse(n);

    std::map<std::pair<int, int64_t>, int> folderOf;
    std::vector<int> found;
    for (int i = 0; i < Files.Count(); ++i) {
        const TFileInfo& fi = Files.List[size_t(i)].FileInfo;
        if (fi.blnFolder) folderOf[{fi.aDriveNumber, fi.FirstCluster}] = i;
        else found.push_back(i);
    }

    TfrPreview pane(nullptr);
    if (show) {
        pane.resize(800, 600);
        pane.show();
    }
    int shown = 0, icons = 0, failed = 0;
    QElapsedTimer t;
    for (int f : found) {
        const std::string name = Files.List[size_t(f)].FileInfo.strName;
        TPreviewType kind = PreviewTypeOfName(name);
        t.start();
        const char* result = "failed";
        try {
            // The file list asks again while a job reports it was stopped by a preview;
            // nothing previews here, so that ends at once. A host that finishes later is
            // waited for until the record says the attempt has ended.
            bool byPreview = true;
            for (int attempt = 0; attempt < 100 && byPreview; ++attempt) {
                byPreview = false;
                pane.GetThumbnail(f, byPreview);
            }
            while (!Files.List[size_t(f)].FileInfo.Thumbnail.Received && t.elapsed() < 120000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                if (!Files.List[size_t(f)].FileInfo.Thumbnail.Received) QThread::msleep(1);
            }
            pane.GetDetails(f);
            const TThumbnail& th = Files.List[size_t(f)].FileInfo.Thumbnail;
            if (th.Received) {
                if (!th.Image.empty()) {
                    WriteFile(outDir + QLatin1Char('/') + ThumbnailName(f, name, ".jpg"), th.Image.get());
                    result = "shown";
                } else if (!th.Text.empty()) {
                    WriteFile(outDir + QLatin1Char('/') + ThumbnailName(f, name, ".txt"), th.Text.get());
                    result = "shown";
                } else {
                    result = "icon";
                }
            }
            if (show) {
                // Shown as a selection shows it; the run waits for the pane to finish.
                pane.PreviewFile(f, false);
                if (!pane.frPreview_main->WaitForPreview(120000)) result = "failed";
                kind = pane.frPreview_main->PreviewType();
            }
        } catch (...) {
            // The result line says "failed": the benchmark counts it as such.
            result = "failed";
        }
        const qint64 ms = t.elapsed();
        (result[0] == 's' ? shown : result[0] == 'i' ? icons : failed)++;
        // The thumbnail's picture stays in the record only as long as the run needs it.
        Files.List[size_t(f)].FileInfo.Thumbnail = TThumbnail{};
        Files.List[size_t(f)].FileInfo.Thumbnail.Received = true;
        std::printf("%s\t%s\t%s\t%lld\n", PathOf(f, folderOf).c_str(), kKindNames[kind], result, static_cast<long long>(ms));
        std::fflush(stdout);
    }
    const double seconds = total.elapsed() / 1000.0;
    pane.ClearPreview();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    std::printf("# %zu files (%d shown, %d icon, %d failed) in %.2f s = %.1f files/s, peak memory %.1f MiB, "
                "at the end %.1f MiB\n",
                found.size(), shown, icons, failed, seconds, double(found.size()) / std::max(seconds, 1e-6),
                double(ru.ru_maxrss) / 1024.0, ResidentMiB());
    OnProcessMessages = nullptr;
    OnPrompt = nullptr;
    FreeSystemIcons();
    return 0;
}
