// The disk tools as a user drives them from the main window's launchers: the sector-range
// frame's edits and unit list, the find-partitions dialog on a disk whose table was wiped,
// the disk-image dialog writing a compressed range that mounts back byte for byte (and
// refusing targets it must not write to), and the virtual-partition dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uViewWork.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uNavigate.h"
#include "sectortools/uCreateImage.h"
#include "sectortools/uCreateVirtualPartition.h"
#include "sectortools/uDiskSize.h"
#include "sectortools/uDiskTools.h"
#include "sectortools/uFindPartitions.h"
#include "platform/pReadFaults.h"

namespace {
// The partitions of tests/fixtures/make_lost_partitions.sh: first sector, sectors.
struct TPart {
    int64_t Start, Count;
    TDriveSystem System;
};
constexpr TPart kParts[] = {{2048, 32768, dsFAT16}, {34816, 81920, dsFAT32}, {116736, 40960, dsNTFS}};

// The rows of the found-partitions list: name, system, start, size.
QList<QStringList> Rows(QTreeWidget* lv) {
    QList<QStringList> rows;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        QStringList r;
        for (int c = 0; c < 4; ++c) r << lv->topLevelItem(i)->text(c);
        rows << r;
    }
    return rows;
}

// The drive numbers of the found partitions in the drive list.
std::vector<int> FoundDrives() {
    std::vector<int> found;
    for (int n = 0; n < Drives.Count(); ++n)
        if (Drives.IsFound(n)) found.push_back(n);
    return found;
}

void Type(QLineEdit* e, const QString& text) {
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
}
}  // namespace

class TestDiskTools : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString disk_;
    QStringList prompts_;
    TPromptResult answer_ = TPromptResult::No;

    // Runs Act on a modal dialog once it shows, while Open (which execs it) runs. The dialog
    // lets events through while it prepares, so the check waits until it is really shown.
    template <typename W>
    void WhileShown(W* (*Window)(), const std::function<void(W*)>& Act, const std::function<void()>& Open) {
        bool ran = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            W* w = Window();
            if (!w->isVisible() || QApplication::activeModalWidget() != w) return;
            poll.stop();
            if (QTest::qWaitForWindowExposed(w)) Act(w);
            ran = true;
            if (w->isVisible()) w->done(QDialog::Rejected);
        });
        poll.start();
        Open();
        poll.stop();
        QVERIFY(ran);
    }
    int MountDisk() {
        Drives.Clear();
        if (!Drives.Mount(disk_.toStdString())) return -1;
        return Drives.Count() - 1;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("run")));
        QVERIFY(SetUpMainFormEnvironment(dir_.filePath(QStringLiteral("run")), dir_.path()));
        Settings = TSettings{};
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts_ << QString::fromStdString(text);
            return answer_;
        };
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        InstallDiskTools();
        if (!fixtures::HaveLostPartitionTools()) return;
        if (fixtures::MakeLostPartitionsDisk(dir_.path().toStdString()) != 0) return;
        disk_ = dir_.filePath(QStringLiteral("disk.img"));
        // The disk as its table lists its partitions, kept.
        QFile::remove(dir_.filePath(QStringLiteral("listed.img")));
        QVERIFY(QFile::copy(disk_, dir_.filePath(QStringLiteral("listed.img"))));
        // The table is wiped: only the search can find the partitions.
        std::fstream f(disk_.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(512, '\0');
        f.write(zeros.data(), 512);
    }
    void init() {
        prompts_.clear();
        answer_ = TPromptResult::No;
    }

    // ---- The sector-range frame --------------------------------------------------------

    void rangeFrameWholeDriveAndUnits() {
        TfrDiskSize f;
        f.PrepareInfo(true);
        f.SetDiskSize(1000000000);
        QCOMPARE(f.edStart->text(), QStringLiteral("0"));
        QCOMPARE(f.edSize->text().toStdString(), FormatNumber(1953125));
        QCOMPARE(f.GetSectorsCount(), int64_t(1953125));
        QCOMPARE(f.GetFirstSector(), int64_t(0));
        // Full data ignores the edits.
        f.edStart->setText(QStringLiteral("100"));
        QCOMPARE(f.GetFirstSector(), int64_t(0));
        QCOMPARE(f.GetSectorsCount(), int64_t(1953125));
        QVERIFY(!f.edStart->isEnabled());

        f.rbPartialContent->click();
        QVERIFY(f.edStart->isEnabled());
        f.SetDiskSize(1000000000);
        QCOMPARE(f.GetSectorsCount(), int64_t(1953125));
        // KB with decimals: 1.5 KB starts at sector 3, 1.4 KB at sector 2.
        f.cmbUnits->setCurrentIndex(suKB);
        emit f.cmbUnits->activated(suKB);
        QCOMPARE(f.DiskMultiplier, int64_t(1024));
        Type(f.edSize, QStringLiteral("10"));
        Type(f.edStart, QString::fromStdString("1" + FormatSettings.DecimalSeparator + "5"));
        QCOMPARE(f.GetFirstSector(), int64_t(3));
        Type(f.edStart, QString::fromStdString("1" + FormatSettings.DecimalSeparator + "4"));
        QCOMPARE(f.GetFirstSector(), int64_t(2));
        QCOMPARE(f.GetSectorsCount(), int64_t(20));
    }

    void rangeFrameClampsToTheDrive() {
        TfrDiskSize f;
        f.PrepareInfo(false);
        f.SetDiskSize(1000 * 512);
        // A size larger than the drive is cut to it.
        Type(f.edSize, QStringLiteral("5000"));
        QCOMPARE(f.GetSectorsCount(), int64_t(1000));
        QCOMPARE(f.btnSizeRight->Left, TfrDiskSize::kTrackLeft + TfrDiskSize::kTrackWidth - TfrDiskSize::kHandleWidth - 3);
        // A typed start lowers the size; a typed size lowers the start.
        Type(f.edStart, QStringLiteral("600"));
        QCOMPARE(f.GetFirstSector(), int64_t(600));
        QCOMPARE(f.GetSectorsCount(), int64_t(400));
        Type(f.edSize, QStringLiteral("900"));
        QCOMPARE(f.GetSectorsCount(), int64_t(900));
        QCOMPARE(f.GetFirstSector(), int64_t(100));
        QVERIFY(f.btnSizeLeft->Left + TfrDiskSize::kHandleWidth <= f.btnSizeRight->Left);
        // Letters, thousands separators and (in sectors) the decimal separator are dropped.
        const QString before = f.edStart->text();
        f.edStart->setFocus();
        f.edStart->end(false);
        QTest::keyClicks(f.edStart, QString::fromStdString("x" + FormatSettings.ThousandSeparator +
                                                          FormatSettings.DecimalSeparator));
        QCOMPARE(f.edStart->text(), before);
        // A drive of size 0 leaves everything disabled.
        f.SetDiskSize(0);
        QVERIFY(!f.rbFullData->isEnabled());
        QVERIFY(!f.rbPartialContent->isEnabled());
    }

    void rangeFrameDragsTheHandles() {
        TfrDiskSize f;
        f.PrepareInfo(false);
        f.SetDiskSize(int64_t(1000) * 512);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Drag the left handle to the middle of the track: start about half, the rest the size.
        const QPoint grab(4, 8);
        QTest::mousePress(f.btnSizeLeft, Qt::LeftButton, {}, grab);
        QMouseEvent move(QEvent::MouseMove, QPointF(grab) + QPointF(147, 0), f.btnSizeLeft->mapToGlobal(QPointF(grab) + QPointF(147, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.btnSizeLeft, &move);
        QVERIFY(f.LeftTag >= 45 && f.LeftTag <= 55);
        QCOMPARE(f.LeftTag + f.RightTag, 100);
        QVERIFY(f.GetFirstSector() >= 450 && f.GetFirstSector() <= 550);
        QVERIFY(f.GetFirstSector() + f.GetSectorsCount() <= 1000);
    }

    // ---- Find partitions ---------------------------------------------------------------

    void findPartitionsAddsEachLostPartition() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const int disk = MountDisk();
        QVERIFY(disk >= 0);
        answer_ = TPromptResult::Yes;  // the full pass after the quick one
        int chosen = -2;
        QList<QStringList> rows;
        WhileShown<TfFindPartitions>(
            &FindPartitionsDialog,
            [&](TfFindPartitions* w) {
                TfrmFindPartitionsOptions* o = w->frmFindPartitionsOptions;
                QCOMPARE(o->DriveNumber(), disk);
                // An 80 MiB disk: FAT12 and FAT16 are searched for as well.
                QVERIFY(o->cbFAT12->isChecked() && o->cbFAT16->isChecked());
                QVERIFY(o->frDiskSize->rbFullData->isChecked());
                QVERIFY(w->btnFind->isEnabled());
                QTest::mouseClick(w->btnFind, Qt::LeftButton);
                QCOMPARE(w->FFrame, frResults);
                QCOMPARE(w->btnFind->text(), QStringLiteral("Back"));
                QTreeWidget* lv = w->frmFindPartitionsResults->lvPartitions;
                rows = Rows(lv);
                // Choosing a row closes the dialog with that partition.
                lv->setCurrentItem(lv->topLevelItem(1));
                QTest::keyClick(lv, Qt::Key_Return);
            },
            [&] { chosen = ShowFindPartitions(disk); });
        QCOMPARE(rows.size(), 3);
        QVERIFY(chosen >= 0 && Drives.IsFound(chosen));
        const std::vector<int> found = FoundDrives();
        QCOMPARE(found.size(), size_t(3));
        for (size_t i = 0; i < 3; ++i) {
            const TDriveInfo& d = Drives.List[size_t(found[i])];
            QCOMPARE(d.FirstSector, kParts[i].Start);
            QCOMPARE(d.DriveSystem, kParts[i].System);
            // Each spans its whole partition, as the table said (NTFS with the copy of its
            // boot sector in the last sector).
            QCOMPARE(d.SectorsCount, kParts[i].Count);
            QCOMPARE(rows[int(i)][2].toStdString(), FormatFileSize(kParts[i].Start * 512));
            QCOMPARE(rows[int(i)][3].toStdString(), FormatFileSize(Drives.GetSize(found[i], false)));
        }
        QCOMPARE(chosen, found[1]);
        QVERIFY(!Drives.OnFound && !Drives.OnFindProgressChanged);
    }

    // The result list's captions show whole in a language whose words are long (Russian's
    // "Файловая система" was cut to "Файловая си"), and the dialog is wide enough for all of
    // its columns ("Размер" lay outside it).
    void findPartitionsCaptionsShowWholeInRussian() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        QVERIFY(LoadLanguage("Russian"));
        struct TBack {
            ~TBack() { LoadLanguage("English"); }
        } back;
        const int disk = MountDisk();
        QVERIFY(disk >= 0);
        answer_ = TPromptResult::No;  // the quick pass is enough
        int checked = 0;
        WhileShown<TfFindPartitions>(
            &FindPartitionsDialog,
            [&](TfFindPartitions* w) {
                QTest::mouseClick(w->btnFind, Qt::LeftButton);
                QTreeWidget* lv = w->frmFindPartitionsResults->lvPartitions;
                QCOMPARE(lv->headerItem()->text(1), QString::fromUtf8("Файловая система"));
                QHeaderView* h = lv->header();
                const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
                for (int c = 0; c < lv->columnCount(); ++c) {
                    const QString t = lv->headerItem()->text(c);
                    QVERIFY2(h->sectionSize(c) >= h->fontMetrics().horizontalAdvance(t) + margins,
                             qPrintable(QStringLiteral("%1: %2").arg(t).arg(h->sectionSize(c))));
                    ++checked;
                }
                // Every column, the size last of all, lies inside the list as the dialog opens.
                const int last = lv->columnCount() - 1;
                QVERIFY2(h->sectionViewportPosition(last) + h->sectionSize(last) <= lv->viewport()->width(),
                         qPrintable(QStringLiteral("the last column ends at %1 of a list %2 wide")
                                        .arg(h->sectionViewportPosition(last) + h->sectionSize(last))
                                        .arg(lv->viewport()->width())));
            },
            [&] { ShowFindPartitions(disk); });
        QCOMPARE(checked, 4);
    }

    void findPartitionsAnsweredNoListsWhatTheQuickPassFound() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        // The partitions start on 1 MiB boundaries of a disk whose table was wiped: the
        // quick pass finds them there, asks whether to search every sector, and the
        // answer No keeps its list.
        const int disk = MountDisk();
        QVERIFY(disk >= 0);
        answer_ = TPromptResult::No;
        QList<QStringList> rows;
        WhileShown<TfFindPartitions>(
            &FindPartitionsDialog,
            [&](TfFindPartitions* w) {
                QTest::mouseClick(w->btnFind, Qt::LeftButton);
                QCOMPARE(w->FFrame, frResults);
                rows = Rows(w->frmFindPartitionsResults->lvPartitions);
            },
            [&] { ShowFindPartitions(disk); });
        QCOMPARE(prompts_.size(), 1);
        QCOMPARE(rows.size(), 3);
        const std::vector<int> found = FoundDrives();
        QCOMPARE(found.size(), size_t(3));
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(Drives.List[size_t(found[i])].FirstSector, kParts[i].Start);
            QCOMPARE(Drives.List[size_t(found[i])].DriveSystem, kParts[i].System);
            QCOMPARE(rows[int(i)][2].toStdString(), FormatFileSize(kParts[i].Start * 512));
        }
        Drives.Clear();
    }

    // Places the search cannot read are named with their sectors at the end of the quick
    // pass and below the results, and counted; a search that read everything says nothing.
    void findPartitionsNamesThePlacesItCouldNotRead_data() {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QString>("named");  // what the question and the results name; empty: nothing
        QTest::newRow("every read went through") << QString() << QString();
        // The FAT32 partition's boot sector and its copy cannot be read.
        QTest::newRow("the boot sectors of one partition") << QStringLiteral("disk.img=34816-34823")
                                                           << QStringLiteral("34816");
    }
    void findPartitionsNamesThePlacesItCouldNotRead() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        QFETCH(QString, faults);
        QFETCH(QString, named);
        const int disk = MountDisk();
        QVERIFY(disk >= 0);
        QVERIFY(davensil::platform::SetReadFaults(faults.toStdString()));
        CloseDrive();
        answer_ = TPromptResult::Yes;  // the full pass after the quick one
        QString shown;
        bool visible = false;
        QStringList starts;
        WhileShown<TfFindPartitions>(
            &FindPartitionsDialog,
            [&](TfFindPartitions* w) {
                // From the first partition on: the quick pass finds it and asks about a full pass.
                TfrDiskSize* range = w->frmFindPartitionsOptions->frDiskSize;
                range->rbPartialContent->click();
                Type(range->edStart, QStringLiteral("2048"));
                QCOMPARE(w->frmFindPartitionsOptions->FirstSector(), kParts[0].Start);
                QTest::mouseClick(w->btnFind, Qt::LeftButton);
                QCOMPARE(w->FFrame, frResults);
                QLabel* l = w->frmFindPartitionsResults->lblReadFailures;
                shown = l->text();
                visible = l->isVisible();
                QTreeWidget* lv = w->frmFindPartitionsResults->lvPartitions;
                for (int i = 0; i < lv->topLevelItemCount(); ++i) starts << lv->topLevelItem(i)->text(2);
            },
            [&] { ShowFindPartitions(disk); });
        davensil::platform::SetReadFaults("");
        CloseDrive();
        // The partitions that could be read are found either way.
        QVERIFY(starts.contains(QString::fromStdString(FormatFileSize(kParts[0].Start * 512))));
        QVERIFY(starts.contains(QString::fromStdString(FormatFileSize(kParts[2].Start * 512))));
        QVERIFY(!prompts_.isEmpty());
        const QString question = prompts_.first();
        QVERIFY2(question.startsWith(QStringLiteral("The quick search has finished.")), qPrintable(question));
        if (named.isEmpty()) {
            QVERIFY(!visible);
            QVERIFY(!question.contains(QStringLiteral("could not be read")));
            return;
        }
        // The quick pass does not end on a clean "finished": the question names the places.
        QVERIFY2(question.contains(QStringLiteral("could not be read")) && question.contains(named), qPrintable(question));
        // The results count them and name their sectors.
        QVERIFY(visible);
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]* places? could not be read")).match(shown).hasMatch(),
                 qPrintable(shown));
        QVERIFY2(shown.contains(named), qPrintable(shown));
    }

    void findPartitionsListsAnNtfsVolumeFoundByItsCopyWithItsSize() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        // The NTFS volume's first sector is gone: only the copy at its end places it.
        const QString wiped = dir_.filePath(QStringLiteral("ntfs-first-lost.img"));
        QFile::remove(wiped);
        QVERIFY(QFile::copy(disk_, wiped));
        {
            QFile f(wiped);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(kParts[2].Start * 512));
            QCOMPARE(f.write(QByteArray(512, '\0')), qint64(512));
        }
        Drives.Clear();
        QVERIFY(Drives.Mount(wiped.toStdString()));
        const int disk = Drives.Count() - 1;
        answer_ = TPromptResult::Yes;
        QList<QStringList> rows;
        WhileShown<TfFindPartitions>(
            &FindPartitionsDialog,
            [&](TfFindPartitions* w) {
                QTest::mouseClick(w->btnFind, Qt::LeftButton);
                rows = Rows(w->frmFindPartitionsResults->lvPartitions);
            },
            [&] { ShowFindPartitions(disk); });
        bool ntfs = false;
        for (const QStringList& r : rows)
            if (r[2].toStdString() == FormatFileSize(kParts[2].Start * 512)) {
                ntfs = true;
                QCOMPARE(r[3].toStdString(), FormatFileSize(kParts[2].Count * 512));
            }
        QVERIFY2(ntfs, qPrintable(QString::number(rows.size())));
        Drives.Clear();
    }

    // The text under the results agrees with them: a search that finds no FAT or NTFS
    // partition (a blank disk) says so; one that finds only the partitions the disk's table
    // lists says that they are listed already, whether it ran to its end or was stopped; one
    // that finds lost partitions says nothing.
    void findPartitionsSaysWhatItFound_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("tables");  // the fixture disk is needed
        QTest::addColumn<int>("rows");     // rows of the results; -1: some
        QTest::addColumn<int>("stopAt");   // the search stopped by Stop Search at that row; 0: run to its end
        QTest::addColumn<QString>("said"); // the text's start; empty: none shown
        QTest::newRow("a blank disk") << "blank.img" << false << 0 << 0 << "No FAT or NTFS partition was found on blank.img";
        QTest::newRow("the partitions its table lists") << "listed.img" << true << 3 << 0
                                                        << "Every partition found on listed.img is one its partition table lists already";
        QTest::newRow("the partitions its table lists, stopped") << "listed.img" << true << -1 << 1
                                                                 << "Every partition found on listed.img is one its partition table lists already";
        QTest::newRow("lost partitions") << "disk.img" << true << 3 << 0 << "";
    }
    void findPartitionsSaysWhatItFound() {
        QFETCH(QString, image);
        QFETCH(bool, tables);
        QFETCH(int, rows);
        QFETCH(int, stopAt);
        QFETCH(QString, said);
        if (tables && disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const QString path = dir_.filePath(image);
        if (!tables) {
            QFile::remove(path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(qint64(16) << 20));
        }
        Drives.Clear();
        int disk = -1;
        {
            // Mounted as the user mounts it: the disk, then the partitions its table lists.
            const TUserCommand command;
            QVERIFY(Drives.Mount(path.toStdString()));
            disk = Drives.Count() - 1;
            Drives.AddImagePartitions(disk);
        }
        answer_ = TPromptResult::Yes;  // the full pass after the quick one
        QString shown;
        bool visible = false;
        int listed = -1;
        WhileShown<TfFindPartitions>(
            &FindPartitionsDialog,
            [&](TfFindPartitions* w) {
                QTreeWidget* lv = w->frmFindPartitionsResults->lvPartitions;
                // Stop Search once the list holds that row: the button, as the user presses it.
                QTimer stop;
                if (stopAt > 0) {
                    connect(&stop, &QTimer::timeout, w, [&stop, w, lv, stopAt] {
                        if (w->FFrame == frSearch && lv->topLevelItemCount() >= stopAt) {
                            stop.stop();
                            QTest::mouseClick(w->btnFind, Qt::LeftButton);
                        }
                    });
                    stop.start(1);
                }
                QTest::mouseClick(w->btnFind, Qt::LeftButton);
                stop.stop();
                QCOMPARE(w->FFrame, frResults);
                listed = lv->topLevelItemCount();
                shown = w->frmFindPartitionsResults->lblReadFailures->text();
                visible = w->frmFindPartitionsResults->lblReadFailures->isVisible();
            },
            [&] { ShowFindPartitions(disk); });
        if (rows >= 0) QCOMPARE(listed, rows);
        else QVERIFY(listed >= stopAt);
        QCOMPARE(visible, !said.isEmpty());
        if (!said.isEmpty()) QVERIFY2(shown.startsWith(said), qPrintable(shown));
        Drives.Clear();
    }

    void findPartitionsOnAVolumePresetsItsDiskAndRange() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const int disk = MountDisk();
        int volume = -1;
        {
            // Stands for the virtual partition the user made with the disk tools.
            const TUserCommand command;
            volume = Drives.CreateVirtual(disk, 34816, 81920);
        }
        QVERIFY(volume >= 0);
        WhileShown<TfFindPartitions>(
            &FindPartitionsDialog,
            [&](TfFindPartitions* w) {
                TfrmFindPartitionsOptions* o = w->frmFindPartitionsOptions;
                QCOMPARE(o->DriveNumber(), disk);
                QVERIFY(o->frDiskSize->rbPartialContent->isChecked());
                QCOMPARE(o->FirstSector(), int64_t(34816));
                QCOMPARE(o->SectorsCount(), int64_t(81920));
                // Closing while nothing runs asks nothing.
                QTest::mouseClick(w->btnClose, Qt::LeftButton);
                QVERIFY(!w->isVisible());
            },
            [&] { QCOMPARE(ShowFindPartitions(volume), -1); });
        QVERIFY(prompts_.isEmpty());
    }

    // ---- Disk image ---------------------------------------------------------------------

    void compressedImageOfARangeMountsByteIdentical() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const int disk = MountDisk();
        const QString target = dir_.filePath(QStringLiteral("range"));
        Settings.MountImage.Create = dir_.path().toStdString();
        bool created = false;
        WhileShown<TfCreateImage>(
            &CreateImageDialog,
            [&](TfCreateImage* w) {
                // The default name: the remembered folder and the drive's caption.
                QVERIFY(w->edPath->text().startsWith(dir_.path() + QLatin1Char('/')));
                QVERIFY(w->edPath->text().endsWith(QStringLiteral(".dsk")));
                w->edPath->setText(target);
                w->cbCompressData->click();
                w->frDiskSize->rbPartialContent->click();
                w->frDiskSize->cmbUnits->setCurrentIndex(suMB);
                emit w->frDiskSize->cmbUnits->activated(suMB);
                Type(w->frDiskSize->edSize, QStringLiteral("64"));
                // From half a megabyte on: a disk's range (table gap, two volumes), not one volume.
                Type(w->frDiskSize->edStart, QString::fromStdString("0" + FormatSettings.DecimalSeparator + "5"));
                QCOMPARE(w->frDiskSize->GetFirstSector(), int64_t(1024));
                QCOMPARE(w->frDiskSize->GetSectorsCount(), int64_t(131072));
                QCOMPARE(w->SpaceRequired, int64_t(64) << 20);
                QVERIFY(w->btnSave->isEnabled());
                QTest::mouseClick(w->btnSave, Qt::LeftButton);
                QVERIFY(!w->pnProgress->isVisible());
                QCOMPARE(w->btnClose->text(), QStringLiteral("Close"));
            },
            [&] { created = ShowCreateImage(disk); });
        QVERIFY(created);
        QCOMPARE(prompts_.size(), 1);
        QVERIFY2(prompts_[0].contains(QStringLiteral("range.dsk")), qPrintable(prompts_[0]));
        QVERIFY(!Drives.OnSaveProgressChanged);
        QCOMPARE(Settings.MountImage.Create, dir_.path().toStdString() + "/");
        // Smaller than the range: the blocks were compressed.
        const std::string image = (target + QStringLiteral(".dsk")).toStdString();
        QVERIFY(TDrives::GetFileSizeByName(image) < (int64_t(64) << 20));
        // Stands for the user mounting the image and reading it through in the hex viewer.
        const TUserCommand command;
        QVERIFY(Drives.Mount(image));
        const int mounted = Drives.Count() - 1;
        QCOMPARE(Drives.GetSize(mounted, false), int64_t(64) << 20);
        std::ifstream in(disk_.toStdString(), std::ios::binary);
        constexpr int64_t kPiece = 16 << 20;
        for (int64_t at = 0; at < (int64_t(64) << 20); at += kPiece) {
            std::string expected(size_t(kPiece), '\0');
            in.seekg((int64_t(1) << 19) + at);
            in.read(expected.data(), kPiece);
            const std::vector<uint8_t> got = Drives.GetDriveData(mounted, at, kPiece);
            QCOMPARE(int64_t(got.size()), kPiece);
            QVERIFY2(std::equal(got.begin(), got.end(), reinterpret_cast<const uint8_t*>(expected.data())),
                     qPrintable(QStringLiteral("differs in the piece at %1").arg(at)));
        }
    }

    // Switching between the whole disk and a part keeps "Space required" with the choice;
    // Ctrl+A selects the whole text of the Start and Size boxes.
    void spaceRequiredFollowsTheChoiceAndCtrlASelects() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const int disk = MountDisk();
        const int64_t whole = Drives.GetSize(disk, false);
        QStringList shown;
        int64_t required[3] = {};
        QString selected[2];
        WhileShown<TfCreateImage>(
            &CreateImageDialog,
            [&](TfCreateImage* w) {
                w->frDiskSize->rbPartialContent->click();
                Type(w->frDiskSize->edSize, QStringLiteral("2048"));
                required[0] = w->SpaceRequired;
                shown << w->lblSpaceRequired->text();
                w->frDiskSize->rbFullData->click();
                required[1] = w->SpaceRequired;
                shown << w->lblSpaceRequired->text();
                w->frDiskSize->rbPartialContent->click();
                required[2] = w->SpaceRequired;
                shown << w->lblSpaceRequired->text();
                int k = 0;
                for (QLineEdit* e : {w->frDiskSize->edStart, w->frDiskSize->edSize}) {
                    e->setFocus();
                    e->deselect();
                    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
                    selected[k++] = e->selectedText() == e->text() && !e->text().isEmpty() ? QStringLiteral("all") : e->selectedText();
                }
                QTest::mouseClick(w->btnClose, Qt::LeftButton);
            },
            [&] { ShowCreateImage(disk); });
        QCOMPARE(required[0], int64_t(2048) * 512);
        QCOMPARE(required[1], whole);
        QCOMPARE(required[2], int64_t(2048) * 512);
        QVERIFY2(shown[1].contains(QString::fromStdString(FormatFileSize(whole))), qPrintable(shown.join('|')));
        QVERIFY2(shown[2].contains(QString::fromStdString(FormatFileSize(int64_t(2048) * 512))), qPrintable(shown.join('|')));
        QCOMPARE(selected[0], QStringLiteral("all"));
        QCOMPARE(selected[1], QStringLiteral("all"));
    }

    void imageTargetsThatAreRefused_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("says");
        QTest::newRow("the source disk itself") << QStringLiteral("@source") << QStringLiteral("cannot be written onto");
        QTest::newRow("a device") << QStringLiteral("/dev/null") << QStringLiteral("cannot be written onto");
        QTest::newRow("a folder") << QStringLiteral("@folder") << QStringLiteral("cannot be written onto");
        QTest::newRow("below a file: the write fails") << QStringLiteral("@file/image.dsk")
                                                       << QStringLiteral("could not be written");
    }
    void imageTargetsThatAreRefused() {
        QFETCH(QString, target);
        QFETCH(QString, says);
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const int disk = MountDisk();
        QDir(dir_.path()).mkpath(QStringLiteral("afolder.dsk"));
        QFile plain(dir_.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        target.replace(QStringLiteral("@source"), disk_);
        target.replace(QStringLiteral("@folder"), dir_.filePath(QStringLiteral("afolder.dsk")));
        target.replace(QStringLiteral("@file"), dir_.filePath(QStringLiteral("plain.txt")));
        const QByteArray before = testsupport::RunOutput("md5sum '" + disk_.toStdString() + "'").c_str();
        bool created = true;
        WhileShown<TfCreateImage>(
            &CreateImageDialog,
            [&](TfCreateImage* w) {
                w->edPath->setText(target);
                QVERIFY(w->btnSave->isEnabled());
                QTest::mouseClick(w->btnSave, Qt::LeftButton);
            },
            [&] { created = ShowCreateImage(disk); });
        QVERIFY(!created);
        QCOMPARE(prompts_.size(), 1);
        QVERIFY2(prompts_[0].contains(says), qPrintable(prompts_[0]));
        QCOMPARE(QByteArray(testsupport::RunOutput("md5sum '" + disk_.toStdString() + "'").c_str()), before);
        QVERIFY(QFileInfo(QStringLiteral("/dev/null")).exists());
    }

    void existingImageIsKeptUnlessReplaced() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const int disk = MountDisk();
        const std::string keep = dir_.filePath(QStringLiteral("keep.dsk")).toStdString();
        QVERIFY(testsupport::WriteFile(keep, std::string("an older image")));
        answer_ = TPromptResult::Cancel;  // to the question whether to replace it
        bool created = true;
        WhileShown<TfCreateImage>(
            &CreateImageDialog,
            [&](TfCreateImage* w) {
                w->edPath->setText(QString::fromStdString(keep));
                QTest::mouseClick(w->btnSave, Qt::LeftButton);
            },
            [&] { created = ShowCreateImage(disk); });
        QVERIFY(!created);
        QCOMPARE(prompts_.size(), 1);
        QVERIFY2(prompts_[0].contains(QStringLiteral("already exists")), qPrintable(prompts_[0]));
        const std::vector<uint8_t> bytes = testsupport::ReadFile(keep);
        QCOMPARE(std::string(bytes.begin(), bytes.end()), std::string("an older image"));
    }

    void stoppingAWriteShowsNoCompletion() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const int disk = MountDisk();
        answer_ = TPromptResult::Ok;  // yes, stop
        bool created = true, stopShown = false;
        WhileShown<TfCreateImage>(
            &CreateImageDialog,
            [&](TfCreateImage* w) {
                w->edPath->setText(dir_.filePath(QStringLiteral("stopped.dsk")));
                w->cbCompressData->setChecked(true);
                // Stop is pressed as soon as the progress shows.
                QTimer stopper;
                stopper.setInterval(5);
                connect(&stopper, &QTimer::timeout, w, [&] {
                    if (!w->pnProgress->isVisible()) return;
                    stopShown = w->btnClose->text() == QStringLiteral("Stop");
                    stopper.stop();
                    QTest::mouseClick(w->btnClose, Qt::LeftButton);
                });
                stopper.start();
                QTest::mouseClick(w->btnSave, Qt::LeftButton);
                stopper.stop();
                QVERIFY(!Drives.CanSave);
                QCOMPARE(w->btnClose->text(), QStringLiteral("Close"));
            },
            [&] { created = ShowCreateImage(disk); });
        QVERIFY(stopShown);
        QVERIFY(!created);
        // Only the question whether to stop: no completion box.
        QCOMPARE(prompts_.size(), 1);
        QVERIFY2(prompts_[0].contains(QStringLiteral("stop")), qPrintable(prompts_[0]));
    }

    void imagePathsFromNames() {
        QCOMPARE(DiskImageNameOf("Local Disk (C:)"), std::string("Local Disk (C)"));
        QCOMPARE(DiskImagePathOf("/x/image.bin"), std::string("/x/image.dsk"));
        QCOMPARE(DiskImagePathOf("/x/image"), std::string("/x/image.dsk"));
        QCOMPARE(DiskImagePathOf("/x/my.disks/image"), std::string("/x/my.disks/image.dsk"));
    }

    // ---- Virtual partition --------------------------------------------------------------

    void virtualPartitionOverARange() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const int disk = MountDisk();
        int added = -1;
        Drives.OnAdded = [&](int n) { added = n; };
        int created = -2;
        WhileShown<TfCreateVirtualPartition>(
            &CreateVirtualPartitionDialog,
            [&](TfCreateVirtualPartition* w) {
                QCOMPARE(w->FSelectedDriveNumber, disk);
                QVERIFY(w->frDiskSize->rbPartialContent->isChecked());
                Type(w->frDiskSize->edSize, QStringLiteral("0"));
                QVERIFY(!w->btnCreate->isEnabled());
                Type(w->frDiskSize->edSize, QStringLiteral("32768"));
                Type(w->frDiskSize->edStart, QStringLiteral("2048"));
                QVERIFY(w->btnCreate->isEnabled());
                QTest::mouseClick(w->btnCreate, Qt::LeftButton);
            },
            [&] { created = ShowCreateVirtualPartition(disk); });
        Drives.OnAdded = nullptr;
        QVERIFY(created >= 0);
        QCOMPARE(added, created);
        QVERIFY(Drives.IsVirtual(created));
        QCOMPARE(Drives.List[size_t(created)].FirstSector, int64_t(2048));
        Drives.GetInfo(created, false, false, false);
        QCOMPARE(Drives.List[size_t(created)].DriveSystem, dsFAT16);
        QVERIFY(prompts_.isEmpty());
    }

    void cleanupTestCase() {
        Drives.Clear();
        OnPrompt = nullptr;
        OnProcessMessages = nullptr;
    }
};

QTEST_MAIN(TestDiskTools)
#include "tst_disktools.moc"
