// Images of one file name opened with Mount Image: each is named with the nearest folders
// that tell it from the others, and its partition and unallocated area with it, in the drive
// list, the tree, the path box (shown and typed) and the program's messages; an image left
// alone with its name is named by its file alone again.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSet>
#include <unistd.h>

#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFolders.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "gui/uTextOrder.h"
#include "common/e_uLanguage.h"
#include "common/uSettingVars.h"

using namespace mainformtest;

namespace {

QString Caption(int Drive) { return QString::fromStdString(Drives.List[size_t(Drive)].Caption); }

}  // namespace

class TestImageNamesakes : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString disk;  // a disk image: one FAT16 partition holding DOCS/A.TXT, then 5 MiB unallocated
    std::vector<std::string> prompts;

    std::unique_ptr<TfMain> OpenForm() {
        auto form = NewMainForm();
        form->show();
        WaitUntilLoaded(*form);
        prompts.clear();
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts.push_back(text);
            return TPromptResult::Ok;
        };
        return form;
    }

    // A copy of the disk image at Path (relative to the work folder), made with its folders.
    QString Place(const QString& Path) {
        const QString to = work.filePath(Path);
        QDir().mkpath(QFileInfo(to).path());
        QFile::remove(to);
        return QFile::copy(disk, to) ? to : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        haveTools = Sh(work.path(), QStringLiteral("command -v sfdisk && command -v mkfs.fat && command -v mmd && command -v mcopy"));
        if (!haveTools) return;
        disk = work.filePath(QStringLiteral("disk.img"));
        QVERIFY(Sh(work.path(), QStringLiteral(
            "export MTOOLS_SKIP_CHECK=1; truncate -s 8M part.img && mkfs.fat -F 16 -s 2 -n NAMESAKE part.img && "
            "echo hello > a.txt && mmd -i part.img ::/DOCS && mcopy -i part.img a.txt ::/DOCS/A.TXT && "
            "truncate -s 14M disk.img && printf 'label: dos\\nstart=2048, size=16384, type=6\\n' | "
            "sfdisk -q --no-reread --no-tell-kernel disk.img && "
            "dd if=part.img of=disk.img bs=512 seek=2048 conv=notrunc status=none")));
    }

    void init() {
        if (!haveTools) QSKIP("sfdisk, mkfs.fat or mtools is missing: no fixture image");
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        IsAnalysing = IsRecovering = IsSearching = false;
    }

    void namesakesAreNamedApartEverywhere_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("loopDevice");
        QTest::newRow("two folders") << QStringList{"a/card.img", "b/card.img"}
                                     << QStringList{"card.img (.../a)", "card.img (.../b)"} << false;
        QTest::newRow("three, two folders of one name")
            << QStringList{"a/x/card.img", "b/x/card.img", "a/y/card.img"}
            << QStringList{"card.img (.../a/x)", "card.img (.../b/x)", "card.img (.../a/y)"} << false;
        QTest::newRow("one alone beside two") << QStringList{"c/card.img", "d/card.img", "c/other.img"}
                                              << QStringList{"card.img (.../c)", "card.img (.../d)", "other.img"} << false;
        // The first path is replaced by the loop device that reads the disk image; the file
        // beside it has the device's name.
        QTest::newRow("a loop device and an image") << QStringList{"", "e/LOOP"} << QStringList{"LOOP (/dev)", "LOOP (.../e)"}
                                                   << true;
    }

    void namesakesAreNamedApartEverywhere() {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, names);
        QFETCH(bool, loopDevice);
        std::string loop;
        struct TDetach {
            std::string Device;
            ~TDetach() {
                if (!Device.empty()) fixtures::Shell("/", "losetup -d " + fixtures::Quote(Device));
            }
        } detach;
        if (loopDevice) {
            if (::geteuid() != 0 || !fixtures::HaveTools({"losetup"})) QSKIP("attaching a loop device needs root and losetup");
            // A copy of its own: the device reads a file no other row mounts.
            const QString file = Place(QStringLiteral("loopfile/disk.img"));
            QVERIFY(!file.isEmpty());
            QProcess p;
            p.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), file});
            QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
            loop = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().toStdString();
            QVERIFY(loop.rfind("/dev/loop", 0) == 0);
            detach.Device = loop;
            const QString name = QString::fromStdString(loop.substr(5));
            paths.replaceInStrings(QStringLiteral("LOOP"), name);
            names.replaceInStrings(QStringLiteral("LOOP"), name);
        }
        auto form = OpenForm();
        std::vector<std::string> images;
        for (const QString& p : paths) {
            const QString image = p.isEmpty() ? QString::fromStdString(loop) : Place(p);
            QVERIFY(!image.isEmpty());
            QVERIFY2(MountImage(*form, image), qPrintable(image));
            images.push_back(image.toStdString());
        }

        // The images, their partitions and areas: named apart in the list and the tree.
        QSet<QString> all;
        std::vector<int> docs;
        for (size_t k = 0; k < images.size(); ++k) {
            const std::vector<int> on = DrivesOn(images[k]);
            QVERIFY2(on.size() == 3, qPrintable(names[int(k)]));  // the image, its partition, its free area
            QCOMPARE(Caption(on[0]), names[int(k)]);
            for (int d : on) {
                if (d != on[0]) QVERIFY2(Caption(d).endsWith(QStringLiteral(" (") + names[int(k)] + QLatin1Char(')')), qPrintable(Caption(d)));
                QVERIFY2(!all.contains(Caption(d)), qPrintable(Caption(d)));
                all.insert(Caption(d));
                const int node = Folders.GetDriveRootNode(d);
                QVERIFY(node);
                QCOMPARE(QString::fromStdString(FT().Text(node)), Caption(d));
            }
            // The partition opened: the path box shows its folder under its own name.
            const int root = Folders.GetDriveRootNode(on[1]);
            QVERIFY(OpenNode(*form, root));
            const int folder = Child(root, "DOCS");
            QVERIFY(folder);
            form->SelectNode(folder);
            QTRY_COMPARE(form->SelectedFolder, folder);
            QCOMPARE(form->cbPath->currentText(), Caption(on[1]) + QStringLiteral("/DOCS"));
            docs.push_back(folder);
        }
        // Each path typed in the path box goes to that image's folder, not to a namesake's.
        for (size_t k = docs.size(); k-- > 0;) {
            const QString typed = Caption(DrivesOn(images[k])[1]) + QStringLiteral("/DOCS");
            form->SelectNode(docs[(k + 1) % docs.size()]);
            QTRY_COMPARE(form->SelectedFolder, docs[(k + 1) % docs.size()]);
            form->cbPath->setFocus();
            form->cbPath->setEditText(typed);
            QTest::keyClick(form->cbPath->lineEdit(), Qt::Key_Return);
            QTRY_COMPARE(form->SelectedNode(), docs[k]);
            QCOMPARE(form->cbPath->currentText(), typed);
        }
        // Opened again: the message names the image the user has, as the tree names it.
        prompts.clear();
        form->RunCommand(QStringLiteral("dsk_file ") + QString::fromStdString(images[0]));
        QCOMPARE(prompts.size(), size_t(1));
        QVERIFY2(QString::fromStdString(prompts[0]).contains(names[0]), prompts[0].c_str());

        // The namesakes of the first image unmounted: it is named by its file alone again, and so
        // are its partition and area.
        for (size_t k = images.size(); k-- > 1;) {
            const std::vector<int> on = DrivesOn(images[k]);
            if (on.empty()) continue;
            // The image chosen in the tree (coming from the first image's folder).
            form->SelectNode(docs[0]);
            QTRY_COMPARE(form->SelectedFolder, docs[0]);
            form->SelectNode(Folders.GetDriveRootNode(on[0]));
            QTRY_COMPARE(Drives.Current, on[0]);
            form->CheckActionsEnabled();
            QVERIFY(form->actUnmountImage->isEnabled());
            form->actUnmountImage->trigger();
            QTRY_VERIFY(DrivesOn(images[k]).empty());
        }
        const std::vector<int> first = DrivesOn(images[0]);
        QCOMPARE(first.size(), size_t(3));
        const QString alone = QFileInfo(QString::fromStdString(images[0])).fileName();
        QCOMPARE(Caption(first[0]), alone);
        for (int d : first) {
            if (d != first[0]) QVERIFY2(Caption(d).endsWith(QStringLiteral(" (") + alone + QLatin1Char(')')), qPrintable(Caption(d)));
            QCOMPARE(QString::fromStdString(FT().Text(Folders.GetDriveRootNode(d))), Caption(d));
        }
        form->SelectNode(docs[0]);
        QTRY_COMPARE(form->SelectedFolder, docs[0]);
        QCOMPARE(form->cbPath->currentText(), Caption(first[1]) + QStringLiteral("/DOCS"));
        form.reset();
    }

    // Below Mounted Images each image stands first and its partition and unallocated area
    // right after it, in every language (whatever the names of its parts sort like), with
    // one image and with two, mounted in either order.
    void imagesStandBeforeTheirParts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("paths");
        for (const char* language : {"English", "Russian", "Arabic"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, one image").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << QStringList{QStringLiteral("one/card.img")};
            QTest::newRow(qPrintable(QStringLiteral("%1, two images").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << QStringList{QStringLiteral("two/zeta.img"), QStringLiteral("two/alpha.img")};
        }
    }

    void imagesStandBeforeTheirParts() {
        QFETCH(QString, language);
        QFETCH(QStringList, paths);
        struct TEnglish {
            ~TEnglish() { LoadLanguage("English"); }
        } english;
        Settings.Main.Language = language.toStdString();
        LoadLanguage(language.toStdString());
        auto form = OpenForm();
        std::vector<std::string> images;
        for (const QString& p : paths) {
            const QString image = Place(p);
            QVERIFY(!image.isEmpty());
            QVERIFY2(MountImage(*form, image), qPrintable(image));
            images.push_back(image.toStdString());
        }
        // Each image's nodes in a row, the image first; the images by their names.
        std::sort(images.begin(), images.end());
        QStringList expected, shown;
        for (const std::string& image : images) {
            const std::vector<int> on = DrivesOn(image);
            QCOMPARE(on.size(), size_t(3));
            QVERIFY(Drives.IsPhysical(on[0]));
            expected << Caption(on[0]);
            QStringList parts;
            for (size_t k = 1; k < on.size(); ++k) parts << Caption(on[k]);
            // The parts among themselves as the tree sorts any names.
            std::sort(parts.begin(), parts.end(), [](const QString& a, const QString& b) { return CompareTexts(a, b) < 0; });
            expected << parts;
        }
        const int group = Folders.GetRootGroupNode(ndMountedPartitions);
        QVERIFY(group);
        for (int n : FT().Children(group)) shown << QString::fromStdString(FT().Text(n));
        QCOMPARE(shown, expected);
        form.reset();
    }
};

QTEST_MAIN(TestImageNamesakes)
#include "tst_image_namesakes.moc"
