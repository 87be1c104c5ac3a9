// First screen of a folder of 100,000 found entries in every view style, sorting by every key,
// and the memory the list adds per row beyond the found-file list.
//
// Run: bench_filelist [rows]   (offscreen unless QT_QPA_PLATFORM says otherwise)
// "first screen" = listing (filter, icons, sort by name) + the view's layout + its first
// paint, measured from the call to AddFilesToList until the view's viewport has painted.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <cstdio>
#include <malloc.h>
#include <string>

#include "gui/uSystemIcons.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "common/uFunctions.h"

namespace {

// Event filter that tells main when a watched viewport gets a paint event. The flag is set just
// before the viewport handles the event, but main tests it only after processEvents returns, when
// that paint has been done.
class TPaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        // False passes the event on; true would swallow the paint being timed.
        return false;
    }
};

size_t HeapInUse() { return mallinfo2().uordblks; }

// The view style is used directly as an index without a range check, so the table must follow the
// order of the style values, and s must lie in 0 to 5.
const char* StyleName(int s) {
    static const char* names[] = {"large icons", "details", "icons", "list", "tile", "thumbnails"};
    return names[s];
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, because the platform plugin is chosen there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KeepCNumericLocale();
    // Text that is not a number gives 0, which is raised to 1, since n is later a divisor and a
    // modulus.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    TImageList il16(16), il32(32), il48(48);
    LoadBuiltInPictures(il16, il32, il48);
    InitSystemIcons(&il16, &il32, &il48, 1);

    TDriveInfo d;
    d.DriveType = dtFixedVolume;
    d.DriveSystem = dsFAT32;
    d.Caption = "Disk";
    d.Analysed = aiFull;
    Drives.List.push_back(d);
    Drives.Current = 0;
    TFileInfo root;
    TFiles::ClearInfo(root, 0);
    root.FirstCluster = fcRootDir;
    root.blnFolder = true;
    root.strName = "Disk";
    // rootFile below relies on this being the first entry in the list, at index 0.
    Files.List.push_back(TFile{-1, root});
    const int rootFile = 0;

    const size_t heap0 = HeapInUse();
    const char* ext[] = {".txt", ".jpg", ".doc", ".pdf", ".mp3", ".zip", ".png", ".exe", ""};
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        TFileInfo fi;
        TFiles::ClearInfo(fi, 0);
        fi.blnFolder = i % 40 == 0;
        fi.blnDeleted = i % 3 == 0;
        // The multiplier scatters the numbers so the name sort does not get ordered input: with
        // 100,000 rows, i = 13 gives 102947 % 100000 = 2947 and ext[4], so "Document 2947.mp3".
        fi.strName = "Document " + std::to_string((i * 7919) % n) + (fi.blnFolder ? "" : ext[i % 9]);
        fi.aSize = fi.blnFolder ? 0 : (int64_t(i) * 7727) % 5000000;
        // Dates repeat every 5,000 rows, so the date sorts also meet equal keys.
        fi.TimeStamp.dtModified = 40000 + (i % 5000) * 0.37;
        fi.TimeStamp.dtCreated = 40000 + (i % 7000) * 0.29;
        fi.FirstCluster = 10 + i;
        fi.intPrognosis = i % 3;
        Files.Add(fi, fcRootDir);
    }
    const size_t filesHeap = HeapInUse() - heap0;
    std::printf("found-file list: %d entries in %lld ms, %.1f bytes/entry on the heap\n", n, t.elapsed(),
                double(filesHeap) / n);

    TfrFileList fl;
    fl.resize(1024, 700);
    fl.show();
    fl.ChangeViewCategory(vcFiles);
    QCoreApplication::processEvents();

    TPaintWatch watch;
    // Item views paint on their viewport, so the filter goes there and not on the view itself.
    fl.ListView()->viewport()->installEventFilter(&watch);
    fl.DetailsView()->viewport()->installEventFilter(&watch);
    std::printf("\nfirst screen of %d rows, sorted by name (goal: under 200 ms)\n", n);
    for (int style : {vsDetails, vsLargeIcons, vsIcons, vsList, vsTile, vsThumbnails}) {
        fl.ChangeViewStyle(style);
        fl.Clear();
        QCoreApplication::processEvents();
        const size_t before = HeapInUse();
        // Reset only after the events of the style change and the clearing have run; a paint left
        // over from them would end the wait too early.
        watch.painted = false;
        t.restart();
        fl.AddFilesToList(rootFile, -1, false, true, true);
        const qint64 listed = t.elapsed();
        while (!watch.painted && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Includes the listing time, as t is not restarted. Without a paint the wait ends after
        // about 10,000 ms and that figure is printed.
        const qint64 shown = t.elapsed();
        const size_t after = HeapInUse();
        // The sizes are unsigned, so a heap that shrank is shown as 0 instead of wrapping round.
        std::printf("  %-12s listed %4lld ms, on screen %4lld ms; frame and views hold %.1f bytes/row more\n",
                    StyleName(style), listed, shown, double(after > before ? after - before : 0) / n);
        fl.AbortThumbnails();
    }
    std::printf("\nmodel rows: %zu bytes/row (ShownItems), %zu rows\n", sizeof(TShownItem), fl.ShownItems.size());

    std::printf("\nsorting %d rows\n", n);
    static const char* keys[] = {"name", "type", "size", "prognosis", "modified", "created"};
    for (int key = 0; key < 6; ++key) {
        // The list is not refilled between runs, so each sort after the first starts from what the
        // previous one left.
        for (int revers : {1, -1}) {
            fl.FilesSortIndex = key;
            fl.FilesSortRevers = revers;
            t.restart();
            fl.AlphaSort(true, -1);
            std::printf("  %-9s %-10s %4lld ms\n", keys[key], revers == 1 ? "ascending" : "descending", t.elapsed());
        }
    }
    FreeSystemIcons();
    return 0;
}
