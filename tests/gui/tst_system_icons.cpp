// Icons of found files in the three list sizes, with deleted variants, without relying on
// an installed icon theme.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/uSystemIcons.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"

class TestSystemIcons : public QObject {
    Q_OBJECT
    TImageList il16{16}, il32{32}, il48{48};
    // The home folder the lookups meet: made here, since HOME may name a folder that does not
    // exist (a bare container).
    QTemporaryDir home_;
    QByteArray oldHome_;

    void CheckInStep() {
        QCOMPARE(il32.Count(), il16.Count());
        QCOMPARE(il48.Count(), il16.Count());
    }
    static int RedPixels(const QPixmap& pm) {
        const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 180 && c.green() < 80 && c.blue() < 80) ++n;
            }
        return n;
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        if (qEnvironmentVariableIsSet("HOME")) oldHome_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home_.path()));
        QCOMPARE(QDir::homePath(), QDir::cleanPath(home_.path()));
    }
    void cleanupTestCase() {
        if (oldHome_.isNull()) qunsetenv("HOME");
        else qputenv("HOME", oldHome_);
    }

    void init() {
        UseIconTheme = false;
        il16.Clear();
        il32.Clear();
        il48.Clear();
        LoadBuiltInPictures(il16, il32, il48);
        QCOMPARE(il16.Count(), 2);
        InitSystemIcons(&il16, &il32, &il48, 1);
    }
    void cleanup() {
        FreeSystemIcons();
        QVERIFY(!OnGetFileIconIndex);
        QVERIFY(!OnGetStockIconIndex);
    }

    void stockIconsAndListsInStep() {
        CheckInStep();
        const QList<int> stock = {IconDesktop, IconComputer, IconRecycleBin, IconSearch, IconFile, IconFileDeleted,
                                  IconFolder, IconFolderDeleted, IconHardDisk, IconHardDiskDeleted, IconRemovableDisk,
                                  IconRemovableDiskDeleted, IconMountedDisk};
        for (int i : stock) {
            QVERIFY(i >= 2);
            QVERIFY(i < il16.Count());
            QCOMPARE(il16.Picture(i).size(), QSize(16, 16));
            QCOMPARE(il32.Picture(i).size(), QSize(32, 32));
            QCOMPARE(il48.Picture(i).size(), QSize(48, 48));
        }
        QVERIFY(IconFolder != IconFolderDeleted);
        QVERIFY(IconHardDisk != IconHardDiskDeleted);
        // A deleted variant carries the mark; the plain one does not.
        for (TImageList* l : {&il16, &il32, &il48}) {
            QCOMPARE(RedPixels(l->Picture(IconFolder)), 0);
            QVERIFY(RedPixels(l->Picture(IconFolderDeleted)) > 0);
        }
    }

    void fileIconsByNameAndDeletedFlag() {
        const int jpg = GetFileIconIndex("holiday.jpg", false, false, false, false);
        const int jpgDeleted = GetFileIconIndex("other.JPG", true, false, false, false);
        QVERIFY(jpg >= 0);
        QVERIFY(jpg != jpgDeleted);
        QCOMPARE(GetFileIconIndex("third.jpg", true, false, false, false), jpgDeleted);
        QCOMPARE(GetFileIconIndex("again.jpg", false, false, false, false), jpg);
        QVERIFY(GetFileIconIndex("song.mp3", false, false, false, false) != jpg);
        // Unknown names fall back to the stock file icons; folders without look-up to the
        // stock folder icons; a recycle bin to its own.
        QCOMPARE(GetFileIconIndex("blob.qqzzx", false, false, false, false), IconFile);
        QCOMPARE(GetFileIconIndex("blob.qqzzx", true, false, false, false), IconFileDeleted);
        QCOMPARE(GetFileIconIndex("Photos", false, true, false, false), IconFolder);
        QCOMPARE(GetFileIconIndex(QDir::homePath(), true, true, false, false), IconFolderDeleted);
        QCOMPARE(GetFileIconIndex("$RECYCLE.BIN", true, true, true, false), IconRecycleBin);
        CheckInStep();
        const int count = il16.Count();
        for (int i = 0; i < 50; ++i) GetFileIconIndex("x.jpg", i % 2, false, false, false);
        QCOMPARE(il16.Count(), count);  // composed once per icon and flag
        CheckInStep();
    }

    void folderLookup() {
        QTemporaryDir plain;
        QVERIFY(plain.isValid());
        QCOMPARE(GetFileIconIndex(plain.path(), false, true, false, true), IconFolder);
        // A folder the desktop knows gets an icon of its own.
        const int home = GetFileIconIndex(QDir::homePath(), false, true, false, true);
        QVERIFY(home >= 0);
        QVERIFY(home != IconFolder);
        // A path that does not exist falls back.
        QCOMPARE(GetFileIconIndex("/no/such/folder", true, true, false, true), IconFolderDeleted);
    }

    void engineSlots() {
        QVERIFY(OnGetFileIconIndex);
        QCOMPARE(OnGetFileIconIndex("a.jpg", false, true), GetFileIconIndex("a.jpg", true, false, false, false));
        QCOMPARE(OnGetFileIconIndex("dir", true, false), IconFolder);
        // A library folder's path is looked up; a found name never is.
        QCOMPARE(OnGetFileIconIndex(QDir::homePath().toStdString(), true, false),
                 GetFileIconIndex(QDir::homePath(), false, true, false, true));
        QDir::setCurrent(QDir::homePath());
        QCOMPARE(OnGetFileIconIndex(".", true, false), IconFolder);
        QCOMPARE(GetStockIconIndex(siFolderDeleted), IconFolderDeleted);
        QCOMPARE(GetStockIconIndex(siRecycleBin), IconRecycleBin);
        QVERIFY(!IconOfIndex(IconHardDisk).isNull());
        // Type names come from the MIME database; unknown extensions have none.
        QVERIFY(Files.OnGetTypeName);
        QVERIFY(!Files.OnGetTypeName(".txt").empty());
        QVERIFY(Files.OnGetTypeName(".qqzzx").empty());
    }
};

QTEST_MAIN(TestSystemIcons)
#include "tst_system_icons.moc"
