// The thumbnails view over a FAT image with JPEG files (one of them deleted), made at test
// time with mkfs.fat, ImageMagick's convert and mtools, mounted as the user would mount it
// and analysed by the FAT module. The file list's thumbnail job asks the preview pane, as the
// main window binds it: a picture for every JPEG, the first characters for the text file.
//
// With DAVENSIL_SCREENSHOT=<file.png> the window stays up until the thumbnails are drawn and
// a picture of the screen is written there (script_thumbnails_screenshot.sh runs it so under
// a virtual X server).
#include <QDir>
#include <optional>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "common/uViewWork.h"
#include "common/e_uLanguage.h"
#include "gui/uSystemIcons.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "preview/uPreview.h"

namespace {

bool Run(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(900000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

}  // namespace

class TestFileListThumbnails : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    QString FImage;

    // A 4 MiB FAT12 image: four pictures, one deleted, and a text file.
    bool MakeImage() {
        const QString d = FDir.path();
        FImage = d + "/pictures.img";
        struct Pic {
            const char* source;
            const char* name;
        };
        const Pic pics[] = {{"rose:", "ROSE.JPG"},
                            {"logo:", "LOGO.JPG"},
                            {"gradient:#3a7bd5-#f7d060", "SUNSET.JPG"},
                            {"pattern:checkerboard", "CHECKS.JPG"}};
        for (const Pic& p : pics) {
            QStringList args;
            if (QString(p.source).startsWith("gradient") || QString(p.source).startsWith("pattern"))
                args << "-size" << "320x200";
            args << p.source << "-resize" << "640x640>" << (d + "/" + p.name);
            if (!Run("convert", args, d)) return false;
        }
        QFile text(d + "/README.TXT");
        if (!text.open(QIODevice::WriteOnly)) return false;
        text.write("Holiday pictures\n");
        text.close();
        if (!Run("mkfs.fat", {"-C", "-F", "12", "-n", "PICTURES", FImage, "4096"}, d)) return false;
        for (const char* n : {"ROSE.JPG", "LOGO.JPG", "SUNSET.JPG", "CHECKS.JPG", "README.TXT"})
            if (!Run("mcopy", {"-i", FImage, QString(d + "/") + n, QString("::/") + n}, d)) return false;
        return Run("mdel", {"-i", FImage, "::/CHECKS.JPG"}, d);
    }

private slots:
    void thumbnailsOfJpegsOnFat() {
        for (const char* tool : {"convert", "mkfs.fat", "mcopy", "mdel"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
        QVERIFY(MakeImage());

        UseIconTheme = false;
        TImageList il16(16), il32(32), il48(48);
        LoadBuiltInPictures(il16, il32, il48);
        InitSystemIcons(&il16, &il32, &il48, 1);
        e_General[6] = "Folder";
        e_Files[0] = "Existing";

        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Yes; };
        // The image is mounted and analysed as the user's commands do it, on this thread.
        std::optional<TUserCommand> command(std::in_place);
        QVERIFY(Drives.Mount(FImage.toStdString()));
        const int drive = Drives.Count() - 1;
        Drives.Current = drive;
        Drives.GetInfo(drive, false, false, false);
        if (Drives.List[size_t(drive)].DriveSystem == dsUnknown) Drives.List[size_t(drive)].DriveSystem = dsFAT12;
        TFileInfo root;
        TFiles::ClearInfo(root, drive);
        root.FirstCluster = fcRootDir;
        root.blnFolder = true;
        root.strName = "PICTURES";
        Files.List.push_back(TFile{-1, root});
        const int rootFile = Files.Count() - 1;
        IsAnalysing = true;
        FAT.AnalyseSystem(drive);
        IsAnalysing = false;
        command.reset();
        Drives.List[size_t(drive)].Analysed = aiFull;

        TfrFileList fl;
        fl.setWindowTitle("Tolvar Davensil - thumbnails");
        fl.resize(660, 420);
        int stops = 0;
        int asked = 0;
        TfrPreview pane(nullptr);
        fl.OnGetThumbnail = [&](int f, bool& byPreview) {
            ++asked;
            return pane.GetThumbnail(f, byPreview);
        };
        fl.OnThumbnailAbort = [&] { pane.AbortThumbnail(); };
        fl.OnThumbnailStop = [&] { ++stops; };
        fl.ChangeViewCategory(vcFiles);
        fl.ChangeViewStyle(vsThumbnails);
        fl.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fl));
        fl.AddFilesToList(rootFile, -1, false, true, true);
        stops = 0;
        asked = 0;

        QStringList names;
        for (const TShownItem& i : fl.ShownItems) names << QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName);
        QVERIFY2(names.contains("ROSE.JPG", Qt::CaseInsensitive) && names.contains("README.TXT", Qt::CaseInsensitive) &&
                     names.size() == 5,
                 qPrintable(names.join(",")));
        QTRY_VERIFY_WITH_TIMEOUT(asked >= 5 && stops > 0 && !fl.IsThumbnailsCreating, 10000);
        int pictures = 0;
        for (const TShownItem& i : fl.ShownItems) {
            const TFileInfo& fi = Files.List[size_t(i.FileNumber)].FileInfo;
            const bool jpeg = QString::fromStdString(fi.strName).endsWith(".JPG", Qt::CaseInsensitive);
            if (!jpeg) {
                QVERIFY(fi.Thumbnail.Image.empty());
                QCOMPARE(QString::fromStdString(fi.Thumbnail.Text.get()), QStringLiteral("Holiday pictures"));
                continue;
            }
            QVERIFY2(!fi.Thumbnail.Image.empty(), fi.strName.c_str());
            const QImage thumb = fl.Model()->index(int(&i - fl.ShownItems.data()), 0).data(TFileListModel::ThumbnailRole).value<QImage>();
            QVERIFY(!thumb.isNull());
            QVERIFY(thumb.width() <= 114 && thumb.height() <= 114);
            // Larger pictures fill the box on one side; the 70 x 46 rose keeps its size.
            if (!QString::fromStdString(fi.strName).startsWith("ROSE", Qt::CaseInsensitive))
                QVERIFY(thumb.width() == 114 || thumb.height() == 114);
            else
                QCOMPARE(thumb.size(), QSize(70, 46));
            ++pictures;
        }
        QCOMPARE(pictures, 4);  // the deleted one too

        const QString shot = qEnvironmentVariable("DAVENSIL_SCREENSHOT");
        if (!shot.isEmpty()) {
            fl.raise();
            QTest::qWait(500);
            QPixmap picture = fl.screen() ? fl.screen()->grabWindow(0) : QPixmap();
            if (picture.isNull() || QGuiApplication::platformName() == "offscreen") picture = fl.grab();
            QVERIFY(picture.save(shot, "PNG"));
        }
        OnPrompt = nullptr;
        FreeSystemIcons();
    }
};

QTEST_MAIN(TestFileListThumbnails)
#include "tst_filelist_thumbnails.moc"
