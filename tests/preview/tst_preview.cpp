// The preview as a user meets it: a FAT image with a text file, a deleted RTF letter, a file
// of an unknown type, a JPEG and two large texts is mounted in the main window and opened;
// selecting a row in the file list shows the file in the preview pane (text, formatted RTF,
// or the file's icon); a new selection stops a large load within one 128 KiB step; the
// thumbnails view gets its pictures and texts from the preview in the background; the
// details of a found file come from the same previewers. Tables below cover the data
// link's neutral answers, the extension dispatch and limits, the thumbnail geometry and
// the details lists.
#include <QtTest>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFragment>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreview.h"
#include "preview/uPreviewDetails.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewFullWindow.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewLink.h"
#include "preview/uPreviewText.h"
#include "preview/uPreview_main.h"

using namespace previewtest;

namespace {
bool HasBoldFragment(QTextDocument* doc, const QString& text) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text) && it.fragment().charFormat().fontWeight() >= QFont::Bold) return true;
    return false;
}

const char kLetter[] =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red200\\green0\\blue0;}"
    "\\f0\\fs24 Dear {\\b Ann},\\par {\\i see you} on {\\cf1 Friday}.\\par}";
}  // namespace

class TestPreview : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;

    // Mounts the fixture through the program's command, analyses it and lists its root.
    bool OpenImage(TfMain& form) {
        return previewtest::OpenImage(form, image, [] { return FileByName("NOTES.TXT") >= 0; });
    }

    static TfrPreviewText* TextFrame(TfMain& form) {
        return static_cast<TfrPreviewText*>(Pane(form)->frPreview_main->Previewer(ptText));
    }
    void Select(TfMain& form, int FileNumber) { previewtest::Select(form, FileNumber, 20000); }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v mdel"));
        if (!haveTools) return;
        QFile notes(work.filePath("NOTES.TXT"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Shopping list\r\nmilk\r\nbread\r\n");
        notes.close();
        QFile letter(work.filePath("LETTER.RTF"));
        QVERIFY(letter.open(QIODevice::WriteOnly));
        letter.write(kLetter);
        letter.close();
        QFile data(work.filePath("DATA.XYZ"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write(QByteArray(3000, '\x5a'));
        data.close();
        QImage pic(300, 100, QImage::Format_RGB32);
        pic.fill(Qt::darkCyan);
        QVERIFY(pic.save(work.filePath("PHOTO.JPG"), "JPG"));
        // Two large texts: one just under the 8 MiB text limit, one of 50 MB.
        QVERIFY(Sh(d, QStringLiteral("yes 'a line of the large text file' | head -c 8000000 > LARGE.TXT && "
                                     "yes 'fifty megabytes of text' | head -c 50000000 > HUGE.TXT")));
        image = work.filePath(QStringLiteral("preview.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("preview.img"), 96, 32, QStringLiteral("PREVIEW"),
                             {"NOTES.TXT", "LETTER.RTF", "DATA.XYZ", "PHOTO.JPG", "LARGE.TXT", "HUGE.TXT"}, {"LETTER.RTF"}));
    }

    void init() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        ResetSession();
    }

    void selectingFilesShowsTextRtfOrIcon() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        QVERIFY(form->frPreview->isVisible());
        TfrPreview* pane = Pane(*form);
        TfrPreviewText* text = TextFrame(*form);
        QVERIFY(text);

        // A found text file shows its text.
        Select(*form, FileByName("NOTES.TXT"));
        QVERIFY(text->isVisible());
        QCOMPARE(pane->frPreview_main->PreviewType(), ptText);
        QVERIFY2(text->reMain->toPlainText().startsWith("Shopping list\nmilk\nbread"), qPrintable(text->reMain->toPlainText()));

        // The full-screen button shows the same file over the whole screen; Escape closes it.
        QVERIFY(pane->sbtnFullScreen->isVisible());
        QString fullText;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfPreviewFullWindow* w = PreviewFullWindow();
            if (!w || !w->isVisible()) return;
            auto* t = static_cast<TfrPreviewText*>(w->frPreview->frPreview_main->Previewer(ptText));
            if (!t->isVisible() || w->frPreview->frPreview_main->PreviewedFile.IsPrepearing) return;
            fullText = t->reMain->toPlainText();
            poll.stop();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
        });
        poll.start();
        pane->sbtnFullScreen->click();  // modal until Escape
        QVERIFY(fullText.startsWith("Shopping list"));
        QVERIFY(!PreviewFullWindow()->isVisible());
        QCOMPARE(PreviewFullWindow()->frPreview->frPreview_main->PreviewedFile.FileIndex, -1);

        // The deleted RTF letter shows formatted text, not its source.
        const int letter = FileByName("?ETTER.RTF") >= 0 ? FileByName("?ETTER.RTF") : FileByName("_ETTER.RTF");
        QVERIFY2(letter >= 0, "the deleted letter was not found");
        QVERIFY(Files.List[size_t(letter)].FileInfo.blnDeleted);
        Select(*form, letter);
        QVERIFY(text->isVisible());
        QCOMPARE(text->reMain->toPlainText(), QStringLiteral("Dear Ann,\nsee you on Friday."));
        QVERIFY(HasBoldFragment(text->reMain->document(), "Ann"));
        QVERIFY(!text->reMain->toPlainText().contains("rtf1"));

        // A file of unknown type shows its icon, the one its row shows.
        Select(*form, FileByName("DATA.XYZ"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptClear);
        QVERIFY(!text->isVisible());
        QVERIFY(pane->frPreview_main->frPreviewIcon->isVisible());
        QVERIFY(!pane->frPreview_main->frPreviewIcon->imgIcon->pixmap().isNull());
        QVERIFY(!pane->pnMenu->isVisible());

        // A picture shows with the picture commands.
        Select(*form, FileByName("PHOTO.JPG"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptImage);
        QVERIFY(!pane->frPreview_main->frPreviewIcon->isVisible());
        QCOMPARE(pane->GetImage().size(), QSize(300, 100));
        QVERIFY(pane->tbImage->isVisible());

        // Moving to another folder (Up): the picture selected before leaves the pane too.
        const int folder = form->SelectedFolder;
        form->CheckActionsEnabled();
        QVERIFY(form->actNavigateUp->isEnabled());
        form->actNavigateUp->trigger();
        QTRY_VERIFY(form->SelectedFolder != folder);
        QTRY_COMPARE(pane->frPreview_main->PreviewedFile.FileIndex, -1);
        QVERIFY(!pane->tbImage->isVisible());
        form->SelectNode(folder);
        QTRY_COMPARE(form->SelectedFolder, folder);
        Select(*form, FileByName("PHOTO.JPG"));

        // Hiding the pane clears it.
        form->actPreview->trigger();
        QVERIFY(!form->frPreview->isVisible());
        QCOMPARE(pane->frPreview_main->PreviewedFile.FileIndex, -1);
        OnPrompt = nullptr;
    }

    void newSelectionStopsALargeLoadWithinOneStep() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        const int large = FileByName("LARGE.TXT"), huge = FileByName("HUGE.TXT"), notes = FileByName("NOTES.TXT");
        QVERIFY(large >= 0 && huge >= 0 && notes >= 0);

        // Watch the reads the preview makes; every read still goes to the engine.
        TPreviewLink& link = PreviewLink();
        const auto engineRead = link.OnGetFileData;
        int largeReads = 0, readsAfterRequest = 0;
        bool requested = false, delivered = false;
        link.OnGetFileData = [&](int n, int64_t start, int64_t size) {
            if (n == large) {
                ++largeReads;
                if (delivered) ++readsAfterRequest;
                if (largeReads == 3 && !requested) {
                    requested = true;
                    // The user picks another file: the request arrives with the next events.
                    QMetaObject::invokeMethod(pane, [&] {
                        delivered = true;
                        pane->PreviewFile(notes, false);
                    }, Qt::QueuedConnection);
                }
            }
            return engineRead(n, start, size);
        };
        pane->PreviewFile(large, false);
        QTRY_VERIFY_WITH_TIMEOUT(delivered, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pane->frPreview_main->PreviewedFile.FileIndex == notes &&
                                     !pane->frPreview_main->PreviewedFile.IsPrepearing &&
                                     !pane->frPreview_main->tmrPreview.isActive(),
                                 10000);
        QVERIFY2(readsAfterRequest <= 1, qPrintable(QString::number(readsAfterRequest)));
        QVERIFY(largeReads < 61);  // 8 MB is 62 steps of 128 KiB: the load stopped early
        QVERIFY(TextFrame(*form)->reMain->toPlainText().startsWith("Shopping list"));

        // A 50 MB text is over the text limit: it is read in pieces of a range each, never
        // whole; its first part shows, with the line saying how much of it.
        int hugeReads = 0;
        link.OnGetFileData = [&](int n, int64_t start, int64_t size) {
            if (n == huge) ++hugeReads;
            return engineRead(n, start, size);
        };
        QElapsedTimer t;
        t.start();
        pane->PreviewFile(huge, false);
        QTRY_VERIFY_WITH_TIMEOUT(pane->frPreview_main->PreviewedFile.FileIndex == huge &&
                                     !pane->frPreview_main->PreviewedFile.IsPrepearing &&
                                     !pane->frPreview_main->tmrPreview.isActive(),
                                 60000);
        QVERIFY(hugeReads > 0);
        QCOMPARE(pane->frPreview_main->PreviewType(), ptText);
        QVERIFY(TextFrame(*form)->reMain->toPlainText().startsWith("fifty megabytes of text\nfifty"));
        QCOMPARE(TextFrame(*form)->reMain->document()->blockCount(), int(kMaxShownLines));
        // 50,000,000 bytes in lines of 24, the last one in part.
        QCOMPARE(TextFrame(*form)->lblLinesShown->text(), QStringLiteral("lines 1-%1 of %2 shown")
                                                                 .arg(QString::fromStdString(FormatNumber(kMaxShownLines)),
                                                                      QString::fromStdString(FormatNumber(int64_t(2083334)))));
        link.ResetToDefaults();
        OnPrompt = nullptr;
    }

    void thumbnailsAndDetailsComeFromThePreview() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        const int photo = FileByName("PHOTO.JPG"), notes = FileByName("NOTES.TXT"), data = FileByName("DATA.XYZ");
        // The thumbnails view of the file list (the view command's effect).
        form->FileListFrame->ChangeViewStyle(vsThumbnails);
        QTRY_VERIFY_WITH_TIMEOUT(Files.List[size_t(photo)].FileInfo.Thumbnail.Received &&
                                     Files.List[size_t(notes)].FileInfo.Thumbnail.Received,
                                 20000);
        const TThumbnail& pt = Files.List[size_t(photo)].FileInfo.Thumbnail;
        QImage thumb;
        QVERIFY(thumb.loadFromData(reinterpret_cast<const uchar*>(pt.Image.get().data()), int(pt.Image.get().size()), "JPG"));
        QCOMPARE(thumb.size(), QSize(114, 38));
        QCOMPARE(QString::fromStdString(Files.List[size_t(notes)].FileInfo.Thumbnail.Text.get()),
                 QStringLiteral("Shopping list\r\nmilk\r\nbread"));
        QVERIFY(Files.List[size_t(notes)].FileInfo.Thumbnail.Image.empty());
        // The list shows them: its model hands the picture to the delegate.
        bool shown = false;
        TfrFileList* fl = form->FileListFrame;
        for (int r = 0; r < fl->Model()->rowCount(); ++r) {
            const QModelIndex i = fl->Model()->index(r, 0);
            if (fl->ShownItems[size_t(r)].FileNumber == photo) shown = !i.data(TFileListModel::ThumbnailRole).value<QImage>().isNull();
        }
        QVERIFY(shown);

        // Details for the properties dialog.
        const TDetails d = GetFileDetails(notes);
        QVERIFY(d.size() >= 5);
        QCOMPARE(d[1].Value, std::string("NOTES"));
        QCOMPARE(d[3].Value, std::string("22"));  // characters without line breaks
        QCOMPARE(d[4].Value, std::string("3"));   // lines
        const TDetails p = GetFileDetails(photo);
        QVERIFY(p.size() == 4 && p[1].Value == "300 x 100");
        QVERIFY(GetFileDetails(data).empty());

        // A details request arriving while a thumbnail job loads: the job stores nothing in
        // any record and stays unreceived; the details are the asked file's.
        TfrPreview* pane = Pane(*form);
        Files.List[size_t(photo)].FileInfo.Thumbnail = TThumbnail{};
        Files.List[size_t(notes)].FileInfo.Thumbnail = TThumbnail{};
        TPreviewLink& link = PreviewLink();
        const auto engineRead = link.OnGetFileData;
        TDetails during;
        bool asked = false;
        link.OnGetFileData = [&](int n, int64_t start, int64_t size) {
            if (n == photo && !asked) {
                asked = true;
                QMetaObject::invokeMethod(pane, [&] { during = pane->GetDetails(notes); }, Qt::QueuedConnection);
            }
            return engineRead(n, start, size);
        };
        bool byPreview = false;
        QVERIFY(!pane->GetThumbnail(photo, byPreview));
        QVERIFY(asked);
        QVERIFY(!Files.List[size_t(photo)].FileInfo.Thumbnail.Received);
        QVERIFY(Files.List[size_t(photo)].FileInfo.Thumbnail.Image.empty());
        QVERIFY(Files.List[size_t(notes)].FileInfo.Thumbnail.Image.empty());
        QVERIFY(during.size() >= 5 && during[1].Value == "NOTES");
        link.ResetToDefaults();
        QVERIFY(pane->GetThumbnail(photo, byPreview));
        QVERIFY(!Files.List[size_t(photo)].FileInfo.Thumbnail.Image.empty());
        OnPrompt = nullptr;
    }

    // ---- Tables without an image

    void linkAnswersNeutralValues() {
        TPreviewLink bare;  // no handler bound
        QCOMPARE(bare.GetFileSize(0), int64_t(0));
        QCOMPARE(bare.GetFileName(0), std::string());
        QVERIFY(bare.GetFileData(0, 0, 10).empty());
        QVERIFY(!bare.IsFileWrongNumber(0) && !bare.GetFirstClusters(0) && !bare.GetFileIsFolder(0));
        bare.OnGetFileName = [](int) -> std::string { throw std::runtime_error("broken"); };
        QCOMPARE(bare.GetFileName(3), std::string());
        TPreviewLink link;
        link.ResetToDefaults();
        Files.List.clear();
        for (int n : {-1, 0, 1}) {
            QVERIFY(link.IsFileWrongNumber(n));
            QCOMPARE(link.GetFileName(n), std::string());
            QVERIFY(link.GetFileData(n, 0, 100).empty());
            QVERIFY(!link.GetFirstClusters(n));
        }
        TFileInfo fi;
        fi.strName = "a.txt";
        fi.aSize = 10;
        fi.aDriveNumber = 7;  // no such drive
        fi.FirstClusters = {5, 6};
        Files.List.push_back(TFile{0, fi});
        QVERIFY(!link.GetFirstClusters(0));
        QCOMPARE(Files.List[0].FileInfo.FirstClusters.size(), size_t(2));
        QVERIFY(link.GetFileData(0, 0, 0).empty());
        Files.List.clear();
    }

    void extensionsPickKindsAndLimits() {
        struct Case {
            const char* Name;
            TPreviewType Kind;
            bool Raw;
            int64_t Limit;
        };
        const Case cases[] = {
            {"README", ptMail, false, 512 << 20},   {"page.SHTML", ptHtml, false, 8 << 20},
            {"photo.CR2", ptImage, true, 128 << 20}, {"a.jpg", ptImage, false, 64 << 20},
            {"film.mkv", ptMultimedia, false, 0},    {"x.rtf", ptText, false, 8 << 20},
            {"data.xyz", ptClear, false, 128 << 20}, {"a.tar.GZ", ptArchive, false, 512 << 20},
        };
        for (const Case& c : cases) {
            bool raw = false;
            QCOMPARE(PreviewTypeOfName(c.Name, &raw), c.Kind);
            QCOMPARE(raw, c.Raw);
            QCOMPARE(GetMaxPreviewSize(c.Name), c.Limit);
        }
    }

    void thumbnailGeometry() {
        struct Case {
            QSize In, Out;
        };
        const Case cases[] = {{{300, 100}, {114, 38}}, {{100, 300}, {38, 114}}, {{50, 50}, {50, 50}}, {{10000, 50}, {114, 1}}};
        for (const Case& c : cases) {
            QImage in(c.In, QImage::Format_RGB32);
            in.fill(Qt::red);
            std::string jpeg;
            QVERIFY(TfrPreview_main::SaveThumbnailToJPEG(in, jpeg, 114, 114, 70));
            QImage out;
            QVERIFY(out.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), int(jpeg.size()), "JPG"));
            QCOMPARE(out.size(), c.Out);
        }
        std::string none;
        QVERIFY(!TfrPreview_main::SaveThumbnailToJPEG(QImage(), none, 114, 114, 70));
    }

    // A previewer that reports a password-protected file gets the padlock picture at the
    // high quality; the record is marked received and not broken.
    void protectedFilesGetThePadlock() {
        class TLocked : public TPreviewerFrame {
        public:
            using TPreviewerFrame::TPreviewerFrame;
            bool PreviewFile(const std::string&, bool) override { return false; }
            bool GetThumbnail(TThumbnailJob& Job) override {
                Job.IsPasswordProtected = true;
                return true;
            }
        };
        RegisterPreviewer(ptSpreadsheet, [](TfrPreview_main* h) -> TPreviewerFrame* { return new TLocked(h); });
        TfrPreview pane(nullptr);
        RegisterPreviewer(ptSpreadsheet, nullptr);
        Files.List.clear();
        TFileInfo fi;
        fi.strName = "budget.xls";
        fi.aSize = 100;
        Files.List.push_back(TFile{0, fi});
        bool byPreview = false;
        QVERIFY(pane.GetThumbnail(0, byPreview));
        const TThumbnail& t = Files.List[0].FileInfo.Thumbnail;
        QVERIFY(t.Received && !t.Broken);
        QImage out;
        QVERIFY(out.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG"));
        QCOMPARE(out.size(), QSize(114, 114));
        // The padlock's lower right part shows beside the file's icon, which covers its corner.
        const QColor lock = out.pixelColor(62 + 30, 62 + 35);
        QVERIFY2(lock.red() > 150 && lock.blue() < 120, qPrintable(lock.name()));
        // A thumbnail that exists is not made again.
        QVERIFY(!pane.GetThumbnail(0, byPreview));
        Files.List.clear();
    }

    void detailsLists() {
        LoadLanguage("English");
        const TDetails img = PreviewDetails.GetImageDetails(640, 480);
        QCOMPARE(img.size(), size_t(4));
        QVERIFY(img[0].IsGroup);
        QCOMPARE(img[1].Value, std::string("640 x 480"));
        QCOMPARE(img[2].Value, std::string("640 pixels"));
        const TDetails text = PreviewDetails.GetTextDetails("notes.txt", "ab\ncde");
        QCOMPARE(text[1].Value, std::string("notes"));
        QCOMPARE(text[3].Value, std::string("5"));
        QCOMPARE(text[4].Value, std::string("2"));
        const TDetails doc = PreviewDetails.GetDocumentDetails(nullptr, {"abc"}, "");
        // Heading 0 (title, application), heading 1 (characters); heading 2 dropped.
        QCOMPARE(doc.size(), size_t(5));
        QVERIFY(doc[0].IsGroup && doc[3].IsGroup && !doc.back().IsGroup);
        QVERIFY(PreviewDetails.GetPDFDetails({}).empty());
        const TDetails pdf = PreviewDetails.GetPDFDetails({"Title=Report", "CreationDate=D:20090315101530+01'00'", "Empty=", "Bare"});
        QCOMPARE(pdf.size(), size_t(6));
        QCOMPARE(pdf[1].Value, std::string("Report"));
        QCOMPARE(pdf[2].Caption, std::string("Empty"));
        QCOMPARE(pdf[3].Caption, std::string("Bare"));
        QVERIFY(pdf[4].IsGroup);
        QVERIFY(QString::fromStdString(pdf[5].Value).contains("10:15:30"));
        std::string v;
        QVERIFY(TPreviewDetails::GetMetaContent("<META NAME=\"Author\" CONTENT=\"Ann\">", "author", v) && v == "Ann");
        QVERIFY(TPreviewDetails::GetMetaContent("<meta charset=\"UTF-8\">", "charset", v) && v == "UTF-8");
        QVERIFY(TPreviewDetails::GetMetaContent("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
                                                "charset", v) &&
                v == "windows-1251");
        const TDetails html = PreviewDetails.GetHTMLDetails("T", "<html><meta name=keywords content='a,b'><body>");
        QCOMPARE(html.back().Value, std::string("a,b"));
    }

    void plainTextDecoding() {
        const QByteArray utf16 = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"Привет"), 12);
        QCOMPARE(DecodePlainText(reinterpret_cast<const uint8_t*>(utf16.data()), size_t(utf16.size())), QStringLiteral("Привет"));
        const QByteArray utf8 = QStringLiteral("café").toUtf8();
        QCOMPARE(DecodePlainText(reinterpret_cast<const uint8_t*>(utf8.data()), size_t(utf8.size())), QStringLiteral("café"));
        const QByteArray legacy("caf\xE9", 4);
        QCOMPARE(DecodePlainText(reinterpret_cast<const uint8_t*>(legacy.data()), size_t(legacy.size())), QStringLiteral("café"));
        // A prefix cut inside a UTF-8 sequence is still UTF-8.
        const QByteArray cut = utf8.left(utf8.size() - 1);
        QCOMPARE(DecodePlainText(reinterpret_cast<const uint8_t*>(cut.data()), size_t(cut.size()), true), QStringLiteral("caf"));
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
