// Archives in the preview pane, as a user meets them. A FAT image holds archives written at
// test time by bsdtar (zip, tar.gz, tar without folder entries, a zip encrypted with a
// password), by gzip (a .gz that stores no name), by 7z (plain, and with its names
// encrypted) and a damaged tar. The user selects each in the file list, opens folders with
// Enter and double clicks, goes up with Backspace and the ".." row, switches the four view
// styles through the pane's commands, selects all with Ctrl+A, types passwords into the
// password dialog, and looks at the thumbnails the file list gets.
#include <QtTest>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include "common/uSettingVars.h"
#include "engine/e_uFiles.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uMain.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreview.h"
#include "preview/uPreviewArchive.h"
#include "preview/uPreviewPasswordDialog.h"
#include "preview/uPreview_main.h"

using namespace previewtest;

namespace {
// The captions of the rows shown, in order.
QStringList Rows(const TfrPreviewArchive* A) {
    QStringList rows;
    for (int r = 0; r < A->Model->rowCount(); ++r) rows << A->Model->index(r, 0).data().toString();
    return rows;
}

QString Cell(const TfrPreviewArchive* A, int Row, int Column) { return A->Model->index(Row, Column).data().toString(); }

// Answers the next password dialog with Text, typed as a user types it.
void AnswerPassword(const QString& Text) {
    QTimer::singleShot(50, [Text] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfPreviewPasswordDialog*>(w); d && d->isVisible()) {
                QTest::keyClicks(d->edPassword, Text);
                QTest::keyClick(d->edPassword, Qt::Key_Return);
            }
    });
}

// Which of the thumbnail's 18-pixel rows (inside its 6-pixel margin) hold any drawing.
QList<bool> InkedRows(const QImage& Thumbnail) {
    QList<bool> rows;
    const QColor bg = Thumbnail.pixelColor(1, 1);
    for (int top = 6; top + 18 <= Thumbnail.height(); top += 18) {
        bool ink = false;
        for (int y = top + 1; y < top + 17 && !ink; ++y)
            for (int x = 6; x < Thumbnail.width() && !ink; ++x) {
                const QColor c = Thumbnail.pixelColor(x, y);
                ink = std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue()) > 90;
            }
        rows << ink;
    }
    return rows;
}
}  // namespace

class TestPreviewArchive : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;

    struct TOpened {
        std::unique_ptr<TfMain> Form;
        TfrPreview* Pane = nullptr;
        TfrPreviewArchive* Archive = nullptr;
    };

    TOpened Open() {
        TOpened o;
        o.Form = OpenMainForm(QSize(1200, 800));
        if (!previewtest::OpenImage(*o.Form, image, [] { return FileByTail("PLAIN.ZIP") >= 0; })) return o;
        if (!o.Form->blnPreview) o.Form->actPreview->trigger();
        o.Pane = Pane(*o.Form);
        o.Archive = qobject_cast<TfrPreviewArchive*>(o.Pane->frPreview_main->Previewer(ptArchive));
        return o;
    }

    // Gives the shown list the keyboard focus, as a click into it does.
    static bool FocusList(TOpened& O) {
        O.Form->activateWindow();
        if (!QTest::qWaitForWindowActive(O.Form.get())) return false;
        O.Archive->ShownList()->setFocus();
        return QTest::qWaitFor([&O] { return O.Archive->ShownList()->hasFocus(); }, 30000);
    }

    static void SelectRow(TfrPreviewArchive* A, int Row) {
        A->ShownList()->selectionModel()->setCurrentIndex(A->Model->index(Row, 0),
                                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v bsdtar && command -v 7z && command -v gzip"));
        if (!haveTools) return;
        QVERIFY(Sh(d, QStringLiteral(
                          "mkdir -p src/docs/deep ten && cd src && printf 'hello archive\\n' > a.txt && "
                          "head -c 3000 /dev/zero | tr '\\0' b > docs/b.txt && printf c > docs/deep/c.txt && "
                          "printf 'Zz' > docs/Zeta.txt && : > docs/readme && "
                          "bsdtar --format zip -cf ../PLAIN.ZIP a.txt docs && "
                          "bsdtar -czf ../TREE.TGZ a.txt docs && "
                          "bsdtar -cf ../ORPHAN.TAR a.txt docs/b.txt && "
                          "gzip -nc a.txt > ../NONAME.GZ && "
                          "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase secret -cf ../LOCK.ZIP a.txt docs && "
                          "7z a ../PLAIN.7Z a.txt docs && 7z a -psecret -mhe=on ../LOCK.7Z a.txt docs && 7z a -psecret ../DATA.7Z a.txt docs && "
                          "cd ../ten && for i in 0 1 2 3 4 5 6 7 8 9; do echo $i > item$i.txt; done && "
                          "bsdtar --format zip -cf ../TEN.ZIP item* && cd .. && head -c 20000 /dev/urandom > BAD.TAR && "
                          "cp BAD.TAR BAD.ZIP && bsdtar --format zip -cf EMPTY.ZIP -T /dev/null")));
        // Names as a hostile or foreign archive stores them: raw bytes that are no UTF-8, a
        // control character, folders written with backslashes, a name of 5,000 characters.
        QFile script(work.filePath(QStringLiteral("names.py")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(R"(import io, tarfile
t = tarfile.open('NAMES.TAR', 'w', format=tarfile.GNU_FORMAT, encoding='utf-8', errors='surrogateescape')
def add(n, b=b'x'):
    i = tarfile.TarInfo(n); i.size = len(b); t.addfile(i, io.BytesIO(b))
add('bad\udcff\x01.txt'); add('win\\', b''); add('win\\sub.txt'); add('L' * 5000 + '.txt')
t.close()
)");
        script.close();
        QVERIFY(Sh(d, QStringLiteral("/usr/bin/python3 names.py")));
        // A tar.gz bomb: one entry of 1.25 GiB of zeros in a file of about 1.3 MiB, the same
        // fully flushed deflate block written over and over, ended as a whole, valid tar.gz.
        QFile bomb(work.filePath(QStringLiteral("bomb.py")));
        QVERIFY(bomb.open(QIODevice::WriteOnly));
        bomb.write(R"(import struct, tarfile, zlib
i = tarfile.TarInfo('zeros.bin'); i.size = 1280 << 20
head = i.tobuf(format=tarfile.USTAR_FORMAT)
c = zlib.compressobj(9, zlib.DEFLATED, 31)
mib = bytes(1 << 20)
with open('BOMB.TGZ', 'wb') as f:
    f.write(c.compress(head) + c.flush(zlib.Z_FULL_FLUSH))
    block = c.compress(mib) + c.flush(zlib.Z_FULL_FLUSH)
    crc = zlib.crc32(head)
    for n in range(1280):
        f.write(block)
        crc = zlib.crc32(mib, crc)
    tail = bytes(1024)
    f.write(c.compress(tail) + c.flush(zlib.Z_FULL_FLUSH) + b'\x03\x00')
    crc = zlib.crc32(tail, crc)
    f.write(struct.pack('<II', crc, (len(head) + (1280 << 20) + len(tail)) & 0xFFFFFFFF))
)");
        bomb.close();
        QVERIFY(Sh(d, QStringLiteral("/usr/bin/python3 bomb.py")));
        image = work.filePath(QStringLiteral("arch.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("arch.img"), 8, 12, QStringLiteral("ARCH"),
                             {"PLAIN.ZIP", "TREE.TGZ", "ORPHAN.TAR", "NONAME.GZ", "LOCK.ZIP", "PLAIN.7Z", "LOCK.7Z",
                              "TEN.ZIP", "BAD.TAR", "NAMES.TAR", "DATA.7Z", "BAD.ZIP", "EMPTY.ZIP", "BOMB.TGZ"}));
    }

    void init() { ResetSession(); }

    void listsFoldersFirstAndWalksThem_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("zip") << QStringLiteral("PLAIN.ZIP");
        QTest::newRow("tar.gz") << QStringLiteral("TREE.TGZ");
        QTest::newRow("7z") << QStringLiteral("PLAIN.7Z");
        // Only its data is encrypted: the names list although libarchive cannot decrypt the data.
        QTest::newRow("7z, data encrypted") << QStringLiteral("DATA.7Z");
    }
    void listsFoldersFirstAndWalksThem() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, bsdtar, 7z or gzip is missing: no fixture image");
        QFETCH(QString, name);
        TOpened o = Open();
        QVERIFY(o.Archive);
        Select(*o.Form, FileByTail(qPrintable(name)));
        QCOMPARE(o.Pane->frPreview_main->PreviewType(), ptArchive);
        QVERIFY(o.Archive->isVisible());
        QVERIFY(o.Pane->pnArchive->isVisible());
        QVERIFY(!o.Archive->pnPassword->isVisible());
        // The top level: the folder first, then the file; the first preview shows icons.
        QCOMPARE(Rows(o.Archive), QStringList({"docs", "a.txt"}));
        QCOMPARE(o.Archive->ViewStyle, 2);
        QVERIFY(o.Pane->actArchiveIcons->isChecked());
        QCOMPARE(Cell(o.Archive, 0, 1), QStringLiteral("File folder"));
        QCOMPARE(Cell(o.Archive, 0, 2), QString());
        QCOMPARE(Cell(o.Archive, 1, 2), QStringLiteral("1 KB"));  // 14 bytes do not read as nothing
        QVERIFY(o.Pane->lblArchiveInfo->text().startsWith(QStringLiteral("2 items")));

        // Enter opens the selected folder: "..", its folders, then its files by name.
        QVERIFY(FocusList(o));
        SelectRow(o.Archive, 0);
        QTest::keyClick(o.Archive->ShownList(), Qt::Key_Return);
        QCOMPARE(Rows(o.Archive), QStringList({"..", "deep", "readme", "b.txt", "Zeta.txt"}));
        QCOMPARE(Cell(o.Archive, 2, 1), QStringLiteral("File folder"));  // an empty name without a dot
        QCOMPARE(Cell(o.Archive, 3, 2), QStringLiteral("2 KB"));
        QCOMPARE(Cell(o.Archive, 0, 1), QString());
        QVERIFY(o.Pane->lblArchiveInfo->text().startsWith(QStringLiteral("4 items")));
        // Backspace goes back up.
        QTest::keyClick(o.Archive->ShownList(), Qt::Key_Backspace);
        QCOMPARE(Rows(o.Archive), QStringList({"docs", "a.txt"}));
        QTest::keyClick(o.Archive->ShownList(), Qt::Key_Backspace);
        QCOMPARE(Rows(o.Archive), QStringList({"docs", "a.txt"}));

        // A double click opens a folder; on the ".." row it goes up; on a file nothing happens.
        QAbstractItemView* list = o.Archive->ShownList();
        auto dclick = [list](const QModelIndex& At) {
            list->scrollTo(At);
            const QPoint p = list->visualRect(At).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
        };
        dclick(o.Archive->Model->index(0, 0));
        QCOMPARE(Rows(o.Archive).first(), QStringLiteral(".."));
        dclick(o.Archive->Model->index(1, 0));
        QCOMPARE(Rows(o.Archive), QStringList({"..", "c.txt"}));
        dclick(o.Archive->Model->index(1, 0));
        QCOMPARE(Rows(o.Archive), QStringList({"..", "c.txt"}));
        dclick(o.Archive->Model->index(0, 0));
        dclick(o.Archive->Model->index(0, 0));
        QCOMPARE(Rows(o.Archive), QStringList({"docs", "a.txt"}));
        OnPrompt = nullptr;
    }

    void viewStylesSelectAllAndHiddenCommands() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, bsdtar, 7z or gzip is missing: no fixture image");
        TOpened o = Open();
        QVERIFY(o.Archive);
        Select(*o.Form, FileByTail("PLAIN.ZIP"));
        QVERIFY(o.Pane->pnArchive->isVisible());

        o.Pane->actArchiveLargeIcons->trigger();
        QVERIFY(o.Archive->lvMain->isVisible() && !o.Archive->lvMainDetails->isVisible());
        QCOMPARE(o.Archive->lvMain->viewMode(), QListView::IconMode);
        QCOMPARE(o.Archive->lvMain->iconSize(), QSize(48, 48));
        QVERIFY(o.Pane->actArchiveLargeIcons->isChecked() && !o.Pane->actArchiveIcons->isChecked());

        o.Pane->actArchiveDetails->trigger();
        QVERIFY(o.Archive->lvMainDetails->isVisible() && !o.Archive->lvMain->isVisible());
        QHeaderView* header = o.Archive->lvMainDetails->header();
        QCOMPARE(o.Archive->Model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("File name"));
        QCOMPARE(o.Archive->Model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Type"));
        QCOMPARE(o.Archive->Model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Size"));
        QCOMPARE(header->sectionSize(0), 200);
        QCOMPARE(header->sectionSize(1), 160);
        QCOMPARE(header->sectionSize(2), 90);
        QCOMPARE(o.Archive->Model->index(1, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
        QVERIFY(o.Pane->actArchiveDetails->isChecked());

        o.Pane->actArchiveList->trigger();
        QCOMPARE(o.Archive->lvMain->viewMode(), QListView::ListMode);
        QCOMPARE(o.Archive->lvMain->iconSize(), QSize(16, 16));
        o.Pane->actArchiveIcons->trigger();
        QCOMPARE(o.Archive->lvMain->viewMode(), QListView::IconMode);
        QCOMPARE(o.Archive->lvMain->iconSize(), QSize(32, 32));
        // The view button steps icons -> list -> details -> large icons.
        o.Pane->tbtnArchiveView->click();
        QVERIFY(o.Pane->actArchiveList->isChecked());
        o.Pane->tbtnArchiveView->click();
        QVERIFY(o.Pane->actArchiveDetails->isChecked());
        o.Pane->tbtnArchiveView->click();
        QVERIFY(o.Pane->actArchiveLargeIcons->isChecked());

        // Ctrl+A in a folder selects every row, ".." too; the count is of items only.
        QVERIFY(FocusList(o));
        SelectRow(o.Archive, 0);
        QTest::keyClick(o.Archive->ShownList(), Qt::Key_Return);
        QCOMPARE(o.Archive->Model->rowCount(), 5);
        QTest::keyClick(o.Archive->ShownList(), Qt::Key_A, Qt::ControlModifier);
        int selected = 0;
        for (const QModelIndex& i : o.Archive->ShownList()->selectionModel()->selectedIndexes()) selected += i.column() == 0;
        QCOMPARE(selected, 5);
        QVERIFY2(o.Pane->lblArchiveInfo->text().startsWith(QStringLiteral("4 items, selected: ")), qPrintable(o.Pane->lblArchiveInfo->text()));
        // One file selected: one item with its size.
        SelectRow(o.Archive, 3);
        QVERIFY(o.Pane->lblArchiveInfo->text().startsWith(QStringLiteral("1 items, selected: 2")));

        // A tar that cannot be read shows its icon and no archive commands (tar has no
        // passwords); so does an empty zip.
        for (const char* name : {"BAD.TAR", "EMPTY.ZIP"}) {
            Select(*o.Form, FileByTail(name));
            QCOMPARE(o.Pane->frPreview_main->PreviewType(), ptClear);
            QVERIFY(!o.Archive->isVisible());
            QVERIFY(!o.Pane->pnArchive->isVisible());
        }
        // A tar.gz that unpacks to far more than it could hold is given up at the cap: the
        // entry listed before it shows, without waiting for the rest.
        QElapsedTimer bombTime;
        bombTime.start();
        Select(*o.Form, FileByTail("BOMB.TGZ"), 300000);
        QCOMPARE(o.Pane->frPreview_main->PreviewType(), ptArchive);
        QCOMPARE(Rows(o.Archive), QStringList({"zeros.bin"}));
        QVERIFY(!o.Archive->pnPassword->isVisible());
        // Minutes only on a machine busy to the full: unpacked whole it would not end at all.
        QVERIFY2(bombTime.elapsed() < 300000, qPrintable(QString::number(bombTime.elapsed())));
        // A zip that cannot be read may be a locked one: it shows the password panel.
        Select(*o.Form, FileByTail("BAD.ZIP"));
        QCOMPARE(o.Pane->frPreview_main->PreviewType(), ptArchive);
        QVERIFY(o.Archive->pnPassword->isVisible());
        QVERIFY(!o.Pane->pnArchive->isVisible());
        OnPrompt = nullptr;
    }

    void namelessAndFolderlessEntries() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, bsdtar, 7z or gzip is missing: no fixture image");
        TOpened o = Open();
        QVERIFY(o.Archive);
        Select(*o.Form, FileByTail("NONAME.GZ"));
        QCOMPARE(o.Pane->frPreview_main->PreviewType(), ptArchive);
        QCOMPARE(Rows(o.Archive), QStringList({"File 1"}));
        QCOMPARE(Cell(o.Archive, 0, 2), QString());  // the stream's size is not stored
        // A tar without an entry for docs: b.txt stands at the top level.
        Select(*o.Form, FileByTail("ORPHAN.TAR"));
        QCOMPARE(Rows(o.Archive), QStringList({"a.txt", "b.txt"}));
        // Hostile names: escaped bytes, backslashes taken as folders, a bounded length.
        Select(*o.Form, FileByTail("NAMES.TAR"));
        const QStringList rows = Rows(o.Archive);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], QStringLiteral("win"));
        QCOMPARE(rows[1], QStringLiteral("bad\\xFF\\x01.txt"));
        QVERIFY(rows[2].startsWith(QStringLiteral("LLLL")) && rows[2].size() == int(MaxArchiveEntryName));
        QVERIFY(FocusList(o));
        SelectRow(o.Archive, 0);
        QTest::keyClick(o.Archive->ShownList(), Qt::Key_Return);
        QCOMPARE(Rows(o.Archive), QStringList({"..", "sub.txt"}));
        OnPrompt = nullptr;
    }

    void thumbnailsNameTheTopLevel() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, bsdtar, 7z or gzip is missing: no fixture image");
        TOpened o = Open();
        QVERIFY(o.Pane);
        auto thumbnail = [&o](const char* Name) {
            const int n = FileByTail(Name);
            bool byPreview = false;
            if (!o.Pane->GetThumbnail(n, byPreview)) return QImage();
            const TThumbnail& t = Files.List[size_t(n)].FileInfo.Thumbnail;
            QImage i;
            i.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG");
            return i;
        };
        // Ten items in the 114-pixel box: rows 0 to 6 are drawn, the last on the bottom edge,
        // so six show whole.
        QImage ten = thumbnail("TEN.ZIP");
        QCOMPARE(ten.size(), QSize(114, 114));
        QCOMPARE(InkedRows(ten), QList<bool>({true, true, true, true, true, true}));
        // Two items: two rows.
        QImage two = thumbnail("PLAIN.ZIP");
        QCOMPARE(InkedRows(two), QList<bool>({true, true, false, false, false, false}));
        // The zip with encrypted entries shows its names; the 7z with encrypted names gets
        // the padlock thumbnail.
        QCOMPARE(InkedRows(thumbnail("LOCK.ZIP")), QList<bool>({true, true, false, false, false, false}));
        for (const char* name : {"LOCK.7Z"}) {
            const int lock = FileByTail(name);
            bool byPreview = false;
            QVERIFY(o.Pane->GetThumbnail(lock, byPreview));
            QImage padlock;
            const std::string& jpeg = Files.List[size_t(lock)].FileInfo.Thumbnail.Image.get();
            QVERIFY(padlock.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), int(jpeg.size()), "JPG"));
            QCOMPARE(padlock.size(), QSize(114, 114));
            // The file's icon and the padlock in the middle, no names at the top.
            const QList<bool> rows = InkedRows(padlock);
            QVERIFY(!rows[0] && rows[2] && rows[4]);
        }
        // A damaged tar has no thumbnail of its own.
        QVERIFY(thumbnail("BAD.TAR").isNull());
        OnPrompt = nullptr;
    }

    void entryNamesAreMadeSafe_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("docs/b.txt") << QStringLiteral("docs/b.txt");
        QTest::newRow("backslashes") << QByteArray("docs\\deep\\c.txt") << QStringLiteral("docs/deep/c.txt");
        QTest::newRow("leading dot and slashes") << QByteArray("./docs//b.txt/") << QStringLiteral("docs/b.txt");
        QTest::newRow("absolute") << QByteArray("/etc/passwd") << QStringLiteral("etc/passwd");
        QTest::newRow("utf-8 kept") << QByteArray("\xd0\x90\xe2\x82\xac.txt") << QString::fromUtf8("\xd0\x90\xe2\x82\xac.txt");
        QTest::newRow("invalid byte") << QByteArray("a\xff" "b") << QStringLiteral("a\\xFFb");
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << QStringLiteral("a\\xC0\\xAFb");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xED\\xA0\\x80");
        QTest::newRow("cut sequence") << QByteArray("a\xe2\x82") << QStringLiteral("a\\xE2\\x82");
        QTest::newRow("controls") << QByteArray("a\nb\x1b\x7f") << QStringLiteral("a\\x0Ab\\x1B\\x7F");
        QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8" "b") << QStringLiteral("a\\xE2\\x80\\xA8b");
        QTest::newRow("only dots") << QByteArray("./././") << QString();
    }
    void entryNamesAreMadeSafe() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(SafeArchiveEntryName(raw.constData(), size_t(raw.size()))), shown);
        // However long the stored name, the shown one is bounded.
        const QByteArray longName(100000, '\xff');
        QVERIFY(SafeArchiveEntryName(longName.constData(), size_t(longName.size())).size() <= MaxArchiveEntryName);
    }

    // Last: the password typed is remembered for the rest of the run.
    void encryptedArchivesAskForTheirPassword() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, bsdtar, 7z or gzip is missing: no fixture image");
        TOpened o = Open();
        QVERIFY(o.Archive);
        // A zip whose names are readable and whose entries are encrypted lists first: no
        // password is needed to see what it holds.
        Select(*o.Form, FileByTail("LOCK.ZIP"));
        QCOMPARE(o.Pane->frPreview_main->PreviewType(), ptArchive);
        QVERIFY(!o.Archive->pnPassword->isVisible());
        QVERIFY(o.Archive->ShownList()->isVisible());
        QCOMPARE(Rows(o.Archive), QStringList({"docs", "a.txt"}));
        QVERIFY(o.Pane->pnArchive->isVisible());

        // Names encrypted in a 7z: the listing fails and the password is asked for.
        Select(*o.Form, FileByTail("LOCK.7Z"));
        QVERIFY(o.Archive->pnPassword->isVisible());
        QVERIFY(!o.Archive->ShownList()->isVisible());
        QVERIFY(!o.Pane->pnArchive->isVisible());
        QCOMPARE(o.Archive->lblPassword->text(), QStringLiteral("This document is protected with a password."));
        QCOMPARE(o.Archive->btnPassword->text(), QStringLiteral("Enter Password..."));
        QCOMPARE(o.Archive->imgPassword->pixmap().size(), QSize(48, 48));
        // libarchive cannot read encrypted 7z names with any password: the panel stays and
        // says that the password did not fit.
        AnswerPassword(QStringLiteral("secret"));
        o.Archive->btnPassword->click();
        QVERIFY(o.Archive->pnPassword->isVisible());
        QCOMPARE(o.Archive->lblPassword->text(),
                 QStringLiteral("The saved password did not fit. Enter the password of the document."));

        // The remembered password does not stand in the way of the zip's listing.
        Select(*o.Form, FileByTail("PLAIN.ZIP"));
        Select(*o.Form, FileByTail("LOCK.ZIP"));
        QCOMPARE(Rows(o.Archive), QStringList({"docs", "a.txt"}));
        QVERIFY(!o.Archive->pnPassword->isVisible());
        OnPrompt = nullptr;
    }
};

QTEST_MAIN(TestPreviewArchive)
#include "tst_preview_archive.moc"
