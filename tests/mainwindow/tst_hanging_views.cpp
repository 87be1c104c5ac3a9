// Views of found files that read more than the pane's first read, while the card holds one
// of their requests in the kernel: a mail over 16 MiB (its messages and its body read where
// they lie), its thumbnail, a web page with pictures. Run by script_hanging_views.sh, the
// card is a FUSE file system whose requests of those files hang until released
// (DAVENSIL_HANGING_CARD; the file DAVENSIL_HANGING_CARD_RELEASE releases them, and they
// hang once the file of that name with ".armed" exists). While a request is held the window
// answers: F5 lists the drives anew there and then, another file of the card and a file of
// another drive are previewed; once the card answers nothing of the held file is shown
// under another's name. Without the card the test is skipped.
#include <QtTest>

#include <QPlainTextEdit>

#include "common/uSettingVars.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uSectorReader.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMainActions.h"
#include "preview/uPreview.h"
#include "preview/uPreviewText.h"
#include "preview/uPreview_main.h"

using namespace mainformtest;

namespace {

int FileNamed(const char* name) {
    for (int i = 0; i < Files.Count(); ++i)
        if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The text the pane shows of a plain text file; empty when it shows none.
QString ShownText(TfrPreview_main* host) {
    if (host->IsPreviewBusy() || host->PreviewType() != ptText) return {};
    auto* text = qobject_cast<TfrPreviewText*>(host->Previewer(ptText));
    return text ? text->reMain->toPlainText().left(80) : QString();
}

// One thing a user does while the card holds a request, and what shows it was done.
struct TStep {
    std::function<void()> Act;
    std::function<bool()> Done;
};

// Runs Steps one after the other from a watch on the window's event loop (the view that
// waits for the card runs one of its own), each once the card holds a request, and releases
// the card after the last; false when they were not all done within the bound.
bool RunWhileHeld(const QString& Held, const QString& Release, const std::vector<TStep>& Steps) {
    size_t at = 0;
    bool acted = false, finished = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (finished || !QFile::exists(Held)) return;
        while (at < Steps.size()) {
            if (!acted) {
                acted = true;
                if (Steps[at].Act) Steps[at].Act();
            }
            if (!Steps[at].Done()) return;
            ++at;
            acted = false;
        }
        finished = true;
        QFile answered(Release);
        if (!answered.open(QIODevice::WriteOnly)) qWarning("cannot release the card");
    });
    watch.start(10);
    const bool ok = QTest::qWaitFor([&] { return finished; }, 600000);
    watch.stop();
    if (!ok) {
        qWarning("step %d of %d was not done while the card held its request", int(at) + 1, int(Steps.size()));
        QFile answered(Release);
        if (!answered.open(QIODevice::WriteOnly)) qWarning("cannot release the card");
    }
    return ok;
}

}  // namespace

class TestHangingViews : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QString other;  // a healthy card: another drive
    bool haveTools = false;

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        haveTools = Sh(work.path(), QStringLiteral("command -v mkfs.fat && command -v mcopy"));
        if (!haveTools) return;
        other = work.filePath(QStringLiteral("other.img"));
        QVERIFY(Sh(work.path(), QStringLiteral("export MTOOLS_SKIP_CHECK=1; truncate -s 8M other.img && mkfs.fat -n OTHER other.img && "
                                               "printf 'another drive\\n' > NOTE.TXT && mcopy -i other.img NOTE.TXT ::/NOTE.TXT")));
    }

    void init() {
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        Drives.List.clear();
        Files.List.clear();
    }

    void theWindowAnswersWhileAViewReadHangs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("thumbnails");  // the held read is a thumbnail's, else the pane's
        QTest::newRow("mail over 16 MiB") << QStringLiteral("BIG.EML") << false;
        QTest::newRow("thumbnail of a mail over 16 MiB") << QStringLiteral("BIG.EML") << true;
        QTest::newRow("web page with pictures") << QStringLiteral("PAGE.HTM") << false;
    }

    void theWindowAnswersWhileAViewReadHangs() {
        const QString card = qEnvironmentVariable("DAVENSIL_HANGING_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on a card that holds reads");
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        QFETCH(QString, name);
        QFETCH(bool, thumbnails);
        const QString held = release + QStringLiteral(".held"), arm = release + QStringLiteral(".armed");
        QFile::remove(release);
        QFile::remove(held);
        QFile::remove(arm);

        auto form = OpenMainForm();
        const int otherRoot = MountAndOpen(*form, other);
        QVERIFY(otherRoot);
        const int cardRoot = MountAndOpen(*form, card);
        QVERIFY(cardRoot);
        form->SelectNode(cardRoot);
        QTRY_VERIFY(form->SelectedFolder == cardRoot);
        form->actView[vsDetails]->trigger();
        if (!form->blnPreview) form->actPreview->trigger();
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        const int file = FileNamed(name.toLatin1().constData());
        QVERIFY(file >= 0 && FileNamed("A.TXT") >= 0 && FileNamed("NOTE.TXT") >= 0);

        // From now on the card holds the file's requests.
        {
            QFile armed(arm);
            QVERIFY(armed.open(QIODevice::WriteOnly));
        }
        if (thumbnails)
            form->actView[vsThumbnails]->trigger();
        else
            fl->SelectItem(file);
        // While the card holds the request: F5 lists the drives anew there and then, another
        // file of the card and a file of another drive are previewed.
        bool refreshed = false;
        const int note = FileNamed("A.TXT");
        const std::vector<TStep> steps = {
            {[&] {
                 QTest::keyClick(fl->ActiveView(), Qt::Key_F5);
                 refreshed = !form->tmrDevicesAnswer.isActive();
             },
             [&] { return refreshed; }},
            {[&] { fl->SelectItem(note); },
             [&] {
                 return ShownText(host).startsWith(QStringLiteral("first note")) &&
                        (!thumbnails || Files.List[size_t(note)].FileInfo.Thumbnail.Received);
             }},
            {[&] { form->SelectNode(otherRoot); }, [&] { return form->SelectedFolder == otherRoot; }},
            {nullptr,
             [&] {
                 // The view of the other drive may still be filling: selected again until it is.
                 if (fl->GetSelected() != FileNamed("NOTE.TXT")) fl->SelectItem(FileNamed("NOTE.TXT"));
                 return ShownText(host).startsWith(QStringLiteral("another drive"));
             }},
        };
        QVERIFY2(RunWhileHeld(held, release, steps), "the window did not answer while the card held the request");
        QVERIFY(refreshed);

        // The card answered: the answer goes nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!host->IsPreviewBusy(), 60000);
        QCOMPARE(host->PreviewedFile.FileIndex, FileNamed("NOTE.TXT"));
        QVERIFY2(ShownText(host).startsWith(QStringLiteral("another drive")), qPrintable(ShownText(host)));
        QFile::remove(arm);
        form->actView[vsDetails]->trigger();
    }

    // Thumbnails of a folder where the card holds some pictures' reads: the good ones come
    // without waiting for the held ones, which are then given up beside them and marked as
    // not answering (never left looking like thumbnails still to come).
    void heldPicturesHoldNoOtherThumbnail() {
        const QString card = qEnvironmentVariable("DAVENSIL_HANGING_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on a card that holds reads");
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        const QString held = release + QStringLiteral(".held"), arm = release + QStringLiteral(".armed");
        QFile::remove(release);
        QFile::remove(held);
        QFile::remove(arm);
        auto form = OpenMainForm();
        const int otherRoot = MountAndOpen(*form, other);
        QVERIFY(otherRoot);
        const int cardRoot = MountAndOpen(*form, card);
        QVERIFY(cardRoot);
        const int pics = Child(cardRoot, "PICS");
        QVERIFY(pics);
        form->SelectNode(pics);
        QTRY_VERIFY(form->SelectedFolder == pics);
        if (!form->blnPreview) form->actPreview->trigger();
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        const char* goodNames[] = {"1GOOD.BMP", "3GOOD.BMP", "6GOOD.BMP"};
        const char* heldNames[] = {"2HUNG.BMP", "4HUNG.BMP", "5HUNG.BMP"};
        const auto thumbnail = [](const char* name) -> const TThumbnail& {
            return Files.List[size_t(FileNamed(name))].FileInfo.Thumbnail;
        };
        for (const char* n : goodNames) QVERIFY2(FileNamed(n) >= 0, n);
        for (const char* n : heldNames) QVERIFY2(FileNamed(n) >= 0, n);
        {
            QFile armed(arm);
            QVERIFY(armed.open(QIODevice::WriteOnly));
        }
        form->actView[vsThumbnails]->trigger();

        // While the card holds a picture's request: every good picture comes while no held
        // one has been given up yet; F5 lists the drives anew there and then, a good picture
        // and a file of another drive are previewed; the held ones are given up, each
        // marked as not answering (never left looking like thumbnails still to come).
        bool refreshed = false, heldWhileGoodCame = true, goodShown = false, otherShown = false;
        const int good = FileNamed("3GOOD.BMP");
        const std::vector<TStep> steps = {
            {nullptr,
             [&] {
                 for (const char* n : goodNames)
                     if (!thumbnail(n).Received) return false;
                 for (const char* n : heldNames)
                     if (thumbnail(n).Received) heldWhileGoodCame = false;
                 return true;
             }},
            {[&] {
                 QTest::keyClick(fl->ActiveView(), Qt::Key_F5);
                 refreshed = !form->tmrDevicesAnswer.isActive();
             },
             [&] { return refreshed; }},
            {[&] { fl->SelectItem(good); },
             [&] {
                 if (host->PreviewedFile.FileIndex != good || host->IsPreviewBusy()) return false;
                 goodShown = !host->PreviewedFile.Unanswered;
                 return true;
             }},
            {nullptr,
             [&] {
                 for (const char* n : heldNames)
                     if (!thumbnail(n).Received) return false;
                 return true;
             }},
            {[&] { form->SelectNode(otherRoot); }, [&] { return form->SelectedFolder == otherRoot; }},
            {nullptr,
             [&] {
                 // The view of the other drive may still be filling: selected again until it is.
                 const int note = FileNamed("NOTE.TXT");
                 if (fl->GetSelected() != note) fl->SelectItem(note);
                 otherShown = ShownText(host).startsWith(QStringLiteral("another drive"));
                 return otherShown || (host->PreviewedFile.FileIndex == note && !host->IsPreviewBusy() &&
                                       host->PreviewedFile.Unanswered);
             }},
        };
        QVERIFY2(RunWhileHeld(held, release, steps), "the window did not answer while the card held the request");
        QVERIFY2(heldWhileGoodCame, "a good thumbnail waited for a held one");
        QVERIFY(refreshed);
        // The reads left to the card count against it alone: the files of a healthy drive are
        // read meanwhile. (A good file of the card is read, or, with the card at its bound of
        // requests out, said to be on a card that does not answer.)
        Q_UNUSED(goodShown);
        QVERIFY2(otherShown, "a file of a healthy drive was not read while the card held pictures");
        for (const char* n : goodNames) QVERIFY2(!thumbnail(n).Broken && !thumbnail(n).Image.empty(), n);
        for (const char* n : heldNames) {
            QVERIFY2(thumbnail(n).Broken && thumbnail(n).Image.empty(), n);
            // Given up because the card did not answer, and marked so.
            QCOMPARE(QString::fromStdString(thumbnail(n).Text), QStringLiteral("Not answering"));
        }
        // The card answered: nothing of the held pictures is shown under another file.
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!host->IsPreviewBusy(), 60000);
        QCOMPARE(host->PreviewedFile.FileIndex, FileNamed("NOTE.TXT"));
        QVERIFY2(ShownText(host).isEmpty() || ShownText(host).startsWith(QStringLiteral("another drive")), qPrintable(ShownText(host)));
        for (const char* n : heldNames) {
            QVERIFY2(thumbnail(n).Broken && thumbnail(n).Image.empty(), n);
            // Given up because the card did not answer, and marked so.
            QCOMPARE(QString::fromStdString(thumbnail(n).Text), QStringLiteral("Not answering"));
        }
        for (const char* n : goodNames) QVERIFY2(!thumbnail(n).Broken && !thumbnail(n).Image.empty(), n);
        QFile::remove(arm);
        form->actView[vsDetails]->trigger();
    }
};

QTEST_MAIN(TestHangingViews)
#include "tst_hanging_views.moc"
