// The hex viewer opened by the main window's Hex Viewer command on found NTFS files stored
// in every way NTFS stores data (resident, in runs, compressed, sparse, deleted), with the
// file list showing thumbnails and the viewer's file-sector panel open: the view paints the
// file's own bytes wherever it is scrolled to, no paint ever runs inside another, and the
// program goes on.
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "sectortools/uHexByteSource.h"
#include "sectortools/uHexView.h"
#include "sectortools/uHexViewer.h"

namespace {

// Qt's complaints of a paint inside a paint.
QStringList PaintWarnings;
QtMessageHandler PreviousHandler = nullptr;

void CatchPaintWarnings(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Text.contains(QLatin1String("active painter")) || Text.contains(QLatin1String("one painter at a time")) ||
        Text.contains(QLatin1String("Recursive repaint")))
        PaintWarnings << Text;
    if (PreviousHandler) PreviousHandler(Type, Context, Text);
}

int FileNamed(const QString& Name, bool Deleted) {
    for (int i = 0; i < Files.Count(); ++i) {
        const TFileInfo& f = Files.List[size_t(i)].FileInfo;
        if (!f.blnFolder && f.blnDeleted == Deleted && QString::fromStdString(f.strName) == Name) return i;
    }
    return -1;
}

int FolderNamed(const QString& Name) {
    for (int i = 0; i < Files.Count(); ++i) {
        const TFileInfo& f = Files.List[size_t(i)].FileInfo;
        if (f.blnFolder && QString::fromStdString(f.strName) == Name) return i;
    }
    return -1;
}

// The viewport of View as painted now.
QImage Painted(THexView* View) { return View->viewport()->grab().toImage(); }

}  // namespace

class TestHexViewerFoundFiles : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QString FImage, FSources;
    std::unique_ptr<TfMain> FForm;
    int FRoot = 0;

private slots:
    void initTestCase() {
        FImage = FDir.filePath(QStringLiteral("kinds.img"));
        FSources = FDir.filePath(QStringLiteral("src"));
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(DAVENSIL_SOURCE_DIR "/tests/fixtures/make-ntfs-kinds-image.sh"), FImage, FSources});
        QVERIFY(p.waitForFinished(900000));
        if (p.exitCode() == 77) QSKIP(qPrintable(QString::fromUtf8(p.readAllStandardOutput()).trimmed()));
        QCOMPARE(p.exitCode(), 0);
        PreviousHandler = qInstallMessageHandler(CatchPaintWarnings);
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        FForm = mainformtest::OpenMainForm(QSize(1000, 700));
        InstallHexViewer();  // as the program's start does
        // The file list shows thumbnails, so thumbnail jobs read the same files meanwhile.
        FForm->actView[vsThumbnails]->trigger();
        FRoot = mainformtest::MountAndOpen(*FForm, FImage);
        QVERIFY(FRoot);
    }

    void cleanupTestCase() {
        FForm.reset();
        qInstallMessageHandler(PreviousHandler);
    }

    void paintsTheBytesOfEveryKindOfNtfsFile_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<qint64>("at");
        QTest::newRow("resident") << QString() << "small.txt" << false << qint64(0);
        QTest::newRow("non-resident") << QString() << "plain.bin" << false << qint64(131000);
        QTest::newRow("picture") << QString() << "picture.bmp" << false << qint64(4096);
        QTest::newRow("compressed") << "C" << "packed.txt" << false << qint64(200000);
        QTest::newRow("sparse, data after a hole") << QString() << "sparse.bin" << false << qint64(299900);
        QTest::newRow("sparse, the tail") << QString() << "sparse.bin" << false << qint64(1048500);
        QTest::newRow("deleted") << QString() << "gone.bin" << true << qint64(65536);
    }

    void paintsTheBytesOfEveryKindOfNtfsFile() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, deleted);
        QFETCH(qint64, at);
        QFile source(FSources + QLatin1Char('/') + name);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray expected = source.readAll();

        // Open the folder and select the file as a user does.
        int node = FRoot;
        if (!folder.isEmpty()) {
            const int f = FolderNamed(folder);
            QVERIFY(f >= 0);
            node = Folders.NodeOfFile(f);
            QVERIFY(node);
        }
        FForm->SelectNode(node);
        QTRY_VERIFY_WITH_TIMEOUT(FForm->SelectedFolder == node, 30000);
        const int file = FileNamed(name, deleted);
        QVERIFY(file >= 0);
        QTRY_VERIFY_WITH_TIMEOUT((FForm->FileListFrame->SelectItem(file), FForm->SelectedRow() == file), 30000);

        PaintWarnings.clear();
        bool checked = false;
        QString failure;
        mainformtest::TAnswerer answer([&](QWidget* w) {
            auto* viewer = qobject_cast<TfHexViewer*>(w);
            if (!viewer || checked) return;
            checked = true;
            // The file-sector panel open beside the bytes.
            if (!viewer->actRightInfo->isChecked() && viewer->actRightInfo->isVisible()) viewer->actRightInfo->trigger();
            if (viewer->RightInfoKind != rikFileSectors) failure = QStringLiteral("the file-sector panel is not the file's");
            THexView* view = viewer->HexViewer;
            if (view->Layout().DataSize() != expected.size()) failure = QStringLiteral("the view's size is not the file's");
            view->GoToByte(at);
            // The file's bytes are read beside the window's thread: the view shows them once
            // they came (what has not come yet shows as bytes still to come, "··").
            const bool came = QTest::qWaitFor(
                [&] {
                    for (int row = 0; row <= view->VisibleLines(); ++row) {
                        if (THexLayout::FirstByteOfLine(view->TopLine() + row) >= int64_t(expected.size())) continue;
                        // The hex column (the text column may show a byte as "·" or "?").
                        const QString hex = view->LineText(view->TopLine() + row).section(QStringLiteral("  "), 1, 2);
                        if (hex.contains(QStringLiteral("??")) || hex.contains(QChar(0x00B7))) return false;
                    }
                    return true;
                },
                30000);
            if (!came) failure = QStringLiteral("the file's bytes did not come");
            const quint64 before = view->PaintedLines();
            const QImage painted = Painted(view);
            if (view->PaintedLines() == before) failure = QStringLiteral("nothing was painted");
            // The same view over the file's true bytes paints the same picture.
            THexView reference;
            reference.setFont(view->font());
            reference.setHorizontalScrollBarPolicy(view->horizontalScrollBar()->isVisible() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            reference.setVerticalScrollBarPolicy(view->verticalScrollBar()->isVisible() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            reference.resize(view->size());
            reference.SetSource(std::make_shared<THexMemorySource>(std::vector<uint8_t>(expected.begin(), expected.end())), false);
            reference.SetBytesPerSector(view->BytesPerSector());
            reference.setPalette(view->palette());
            reference.TextColorBackOffset = view->TextColorBackOffset;
            reference.TextColorLines = view->TextColorLines;
            reference.TextColorHex = view->TextColorHex;
            reference.TextColorHex2 = view->TextColorHex2;
            reference.SetSelection(view->SelStart(), view->SelLength(), false, false, false);
            reference.GoToLine(view->TopLine());
            reference.horizontalScrollBar()->setValue(view->horizontalScrollBar()->value());
            // Compared over the lines both viewports show (their scroll bars may differ).
            QImage expectedPicture = Painted(&reference);
            const int width = std::min(painted.width(), expectedPicture.width());
            const int height = std::min(painted.height(), expectedPicture.height()) / view->LineHeight() * view->LineHeight();
            expectedPicture = expectedPicture.copy(0, 0, width, height);
            if (height <= 0 || expectedPicture != painted.copy(0, 0, width, height)) {
                failure = QStringLiteral("the painted bytes differ from the file's");
                if (!qEnvironmentVariableIsEmpty("DAVENSIL_KEEP_PICTURES")) {
                    painted.save(QStringLiteral("/tmp/hex-painted.png"));
                    expectedPicture.save(QStringLiteral("/tmp/hex-expected.png"));
                }
            }
            for (int row = 0; row < 4; ++row) {
                const int64_t line = view->TopLine() + row;
                if (view->LineText(line) != reference.LineText(line)) failure = QStringLiteral("line %1 differs").arg(line);
            }
            viewer->reject();
        });
        FForm->CheckActionsEnabled();
        QVERIFY(FForm->actHexViewer->isEnabled());
        FForm->actHexViewer->trigger();
        QVERIFY2(checked, "the hex viewer did not open");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(PaintWarnings.isEmpty(), qPrintable(PaintWarnings.join(QLatin1Char('\n'))));
        // The program lives on: the window still answers and paints.
        QTest::qWait(50);
        QVERIFY(FForm->isVisible());
        FForm->repaint();
        QVERIFY(PaintWarnings.isEmpty());
    }

    // A sparse file's holes lie nowhere on the disk: each is one row of the file-sector
    // panel that says so, with no sectors under it, between the runs of its data. The
    // information panel gives the clusters the file holds as its size on disk.
    void sparseFileShowsEachHoleAsOneRow() {
        FForm->SelectNode(FRoot);
        QTRY_VERIFY_WITH_TIMEOUT(FForm->SelectedFolder == FRoot, 30000);
        const int file = FileNamed(QStringLiteral("sparse.bin"), false);
        QVERIFY(file >= 0);
        QTRY_VERIFY_WITH_TIMEOUT((FForm->FileListFrame->SelectItem(file), FForm->SelectedRow() == file), 30000);
        QStringList tops, children, holes;
        int64_t listed = 0, holeSectors = 0;
        QString onDisk;
        bool checked = false;
        mainformtest::TAnswerer answer([&](QWidget* w) {
            auto* viewer = qobject_cast<TfHexViewer*>(w);
            if (!viewer || checked) return;
            checked = true;
            if (!viewer->actRightInfo->isChecked() && viewer->actRightInfo->isVisible()) viewer->actRightInfo->trigger();
            if (auto* l = viewer->findChild<QLabel*>(QStringLiteral("lblFileSizeOnDisk"))) onDisk = l->toolTip();
            QAbstractItemModel* m = viewer->vstRightInfo->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                const QModelIndex top = m->index(r, 1);
                tops << top.data().toString();
                const QModelIndex parent = m->index(r, 0);
                if (viewer->RightInfoFileRuns[size_t(r)].SectorInDrive < 0) {
                    holes << top.data().toString();
                    holeSectors += viewer->RightInfoFileRuns[size_t(r)].Count;
                    if (m->rowCount(parent) != 0) children << QStringLiteral("a hole has rows under it");
                }
                listed += viewer->RightInfoFileRuns[size_t(r)].Count;
                for (int c = 0; c < m->rowCount(parent); ++c) children << m->index(c, 1, parent).data().toString();
            }
            viewer->reject();
        });
        FForm->CheckActionsEnabled();
        FForm->actHexViewer->trigger();
        QVERIFY2(checked, "the hex viewer did not open");
        // hole, data, hole, data (the holes end where the data's clusters begin)
        QCOMPARE(tops.size(), 4);
        QCOMPARE(holes.size(), 2);
        for (const QString& h : holes) QVERIFY2(h.startsWith(QLatin1String("[hole of ")), qPrintable(h));
        QVERIFY(!children.contains(QStringLiteral("a hole has rows under it")));
        for (const QString& c : children) QVERIFY2(!c.contains(QLatin1Char('-')), qPrintable(c));
        QCOMPARE(listed, (1048584 + 511) / 512);
        QVERIFY(holeSectors > 2000);
        // Three clusters of 4 KiB hold its data.
        QVERIFY2(onDisk.startsWith(QString::fromStdString(FormatNumber(12288)) + QLatin1Char(' ')), qPrintable(onDisk));
    }
};

QTEST_MAIN(TestHexViewerFoundFiles)
#include "tst_hexviewer_found.moc"
