// Thumbnails per second for found JPEG files, made the way the file list asks the preview
// pane for them (the found bytes read through the engine from a FAT32 image, decoded at the
// 114 x 114 box and stored as JPEG), beside ImageMagick's `convert -thumbnail 114x114` of
// the same files on disk: once as one convert per file, once as one mogrify over all.
//
// Run: bench_thumbnails [count=1000] [width=1024] [height=768]
// Needs mkfs.fat and mcopy; ImageMagick is measured when convert and mogrify are installed.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

#include "gui/uSystemIcons.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "preview/uPreview.h"
#include "common/uFunctions.h"

namespace {

// Starts the program directly, without a shell, and blocks until it ends or timeoutMs passes. A
// program that cannot start, crashes, runs too long or exits with a code other than 0 gives false.
bool Run(const QString& program, const QStringList& args, const QString& dir, int timeoutMs = 600000) {
    QProcess p;
    p.setWorkingDirectory(dir);
    // Error output joins standard output, so the readAll below reports both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// A photo-like picture: gradients, shapes and noise, so the JPEG is not trivially small.
QImage MakePicture(int i, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    // The picture depends only on i, w and h, so runs can be compared: i = 10 gives the hues 370 %
    // 360 = 10 and 830 % 360 = 110, and the noise is seeded with i + 1.
    g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((i * 71 + 120) % 360, 200, 90));
    p.fillRect(img.rect(), g);
    QRandomGenerator rng(quint32(i + 1));
    for (int k = 0; k < 40; ++k) {
        p.setBrush(QColor::fromRgb(rng.generate() | 0xFF000000u));
        p.setPen(Qt::NoPen);
        // bounded excludes its limit: a width of 1024 gives horizontal radii of 0 to 170, and the
        // + 1 keeps the limit above zero.
        p.drawEllipse(QPoint(int(rng.bounded(w)), int(rng.bounded(h))), int(rng.bounded(w / 6 + 1)), int(rng.bounded(h / 6 + 1)));
    }
    // The painter is finished before the pixels are changed directly through scanLine.
    p.end();
    for (int y = 0; y < h; y += 2) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Every third pixel of every second row has the low four bits of its red, green and blue
        // changed, so a channel moves by 15 at most.
        for (int x = 0; x < w; x += 3) line[x] ^= (rng.generate() & 0x0F0F0F);
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    KeepCNumericLocale();
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int width = argc > 2 ? std::max(16, atoi(argv[2])) : 1024;
    const int height = argc > 3 ? std::max(16, atoi(argv[3])) : 768;
    for (const char* tool : {"mkfs.fat", "mcopy"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    // The folder and everything in it, the image included, is removed when main returns, also on
    // the early returns.
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir().mkpath(d + "/pics");
    std::printf("making %d JPEG pictures of %d x %d...\n", count, width, height);
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = d + QString::asprintf("/pics/P%06d.JPG", i);
        if (!MakePicture(i, width, height).save(name, "JPG", 85)) return 1;
        bytes += QFileInfo(name).size();
    }
    // Twice the whole MiB of the pictures plus 64 leaves room for the file system's tables and
    // part-filled clusters: 300 MiB of pictures give an image of 664 MiB.
    const qint64 imageMiB = std::max<qint64>(64, bytes / (1024 * 1024) * 2 + 64);
    const QString image = d + "/pictures.img";
    // The file must exist at its full size first, since mkfs.fat takes the size of the file system
    // from it.
    if (!Run("truncate", {"-s", QString::number(imageMiB) + "M", image}, d)) return 1;
    if (!Run("mkfs.fat", {"-F", "32", "-n", "PICTURES", image}, d)) return 1;
    QStringList args{"-i", image};
    for (const QString& f : QDir(d + "/pics").entryList(QDir::Files, QDir::Name)) args << d + "/pics/" + f;
    // The target comes last: the root folder of the image named by -i.
    args << "::/";
    // Child processes inherit this, so it has to be set before mcopy starts; it turns off the
    // mtools checks of the disk geometry.
    qputenv("MTOOLS_SKIP_CHECK", "1");
    if (!Run("mcopy", args, d)) return 1;

    UseIconTheme = false;
    TImageList il16(16), il32(32), il48(48);
    LoadBuiltInPictures(il16, il32, il48);
    InitSystemIcons(&il16, &il32, &il48, 1);
    // Every question is answered Yes at once, so the run never waits for a user.
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Yes; };
    if (!Drives.Mount(image.toStdString())) return 1;
    const int drive = Drives.Count() - 1;
    Drives.Current = drive;
    Drives.GetInfo(drive, false, false, false);
    // The image was formatted as FAT32 above, so that is filled in when GetInfo leaves the system
    // unknown.
    if (Drives.List[size_t(drive)].DriveSystem == dsUnknown) Drives.List[size_t(drive)].DriveSystem = dsFAT32;
    TFileInfo root;
    // ClearInfo comes first, so that it cannot wipe the fields set after it. The root record is in
    // the list before the analysis starts.
    TFiles::ClearInfo(root, drive);
    root.FirstCluster = fcRootDir;
    root.blnFolder = true;
    root.strName = "PICTURES";
    Files.List.push_back(TFile{-1, root});
    IsAnalysing = true;
    FAT.AnalyseSystem(drive);
    IsAnalysing = false;
    std::vector<int> jpegs;
    // Indexes into Files.List are kept, since GetThumbnail takes the file by its number.
    for (int i = 0; i < Files.Count(); ++i)
        if (!Files.List[size_t(i)].FileInfo.blnFolder && QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).endsWith(".JPG", Qt::CaseInsensitive))
            jpegs.push_back(i);
    std::printf("found %zu JPEG files on the FAT32 image (%.1f MiB of pictures)\n", jpegs.size(), bytes / 1048576.0);

    TfrPreview pane(nullptr);
    QElapsedTimer t;
    // Started once the pane exists, so its construction is not counted.
    t.start();
    int made = 0;
    for (int f : jpegs) {
        bool byPreview = false;
        // Each file is asked for once; one that gives no thumbnail is left out of the count, but
        // its time stays in.
        if (pane.GetThumbnail(f, byPreview)) ++made;
    }
    const double ours = t.elapsed() / 1000.0;
    // The timer counts whole milliseconds, so a very short run may read 0; the lower bound
    // prevents a division by zero.
    std::printf("preview host:           %5d thumbnails in %7.2f s = %8.1f thumbnails/s\n", made, ours, made / std::max(ours, 1e-6));

    if (QStandardPaths::findExecutable("convert").isEmpty() || QStandardPaths::findExecutable("mogrify").isEmpty()) {
        std::printf("ImageMagick is not installed: no comparison\n");
        return 0;
    }
    QDir().mkpath(d + "/out");
    const QStringList files = QDir(d + "/pics").entryList(QDir::Files, QDir::Name);
    // The time includes starting and ending one process per picture.
    t.restart();
    int converted = 0;
    for (const QString& f : files)
        if (Run("convert", {d + "/pics/" + f, "-thumbnail", "114x114", d + "/out/" + f}, d)) ++converted;
    const double perFile = t.elapsed() / 1000.0;
    std::printf("convert -thumbnail:     %5d thumbnails in %7.2f s = %8.1f thumbnails/s (one process per file)\n", converted,
                perFile, converted / std::max(perFile, 1e-6));
    QDir().mkpath(d + "/out2");
    // With -path mogrify writes its results to out2 and leaves the originals alone.
    QStringList margs{"-path", d + "/out2", "-thumbnail", "114x114"};
    for (const QString& f : files) margs << d + "/pics/" + f;
    t.restart();
    const bool ok = Run("mogrify", margs, d);
    const double batch = t.elapsed() / 1000.0;
    // After a failure no rate is printed; Run has already reported the error, and the exit status
    // stays 0.
    if (ok)
        std::printf("mogrify -thumbnail:     %5lld thumbnails in %7.2f s = %8.1f thumbnails/s (one process)\n",
                    static_cast<long long>(files.size()), batch, files.size() / std::max(batch, 1e-6));
    OnPrompt = nullptr;
    FreeSystemIcons();
    return 0;
}
