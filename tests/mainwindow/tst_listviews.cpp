// List-view utilities: the drive list's groups and headers, group rows that cannot be
// selected, the used-space bar cache, column widths and the Left/Right key navigation.
#include <QtTest>

#include <QFontDatabase>
#include <QStandardItemModel>
#include <QListView>
#include <QPainter>

#include "common/e_uLanguage.h"
#include "gui/uListViews.h"
#include "engine/e_uDrives.h"

namespace {
TDriveInfo MakeDrive(int type, const char* caption, int64_t sectors = 2048, int64_t freeBytes = 0, bool sub = false) {
    TDriveInfo d;
    d.DriveType = type;
    d.Caption = caption;
    d.DriveLetter = caption;
    d.BytesPerSector = 512;
    d.SectorsCount = sectors;
    d.aFreeSize = freeBytes;
    d.IsSubDrive = sub;
    return d;
}
// An Arabic caption ("unallocated space on the first large disk"), read right to left.
QString ArabicCaption() {
    return QString::fromUtf8("\xD9\x85\xD8\xB3\xD8\xA7\xD8\xAD\xD8\xA9 \xD8\xBA\xD9\x8A\xD8\xB1 "
                             "\xD9\x85\xD8\xAE\xD8\xB5\xD8\xB5\xD8\xA9 \xD8\xB9\xD9\x84\xD9\x89 "
                             "\xD8\xA7\xD9\x84\xD9\x82\xD8\xB1\xD8\xB5 \xD8\xA7\xD9\x84\xD8\xA3\xD9\x88\xD9\x84 "
                             "\xD8\xA7\xD9\x84\xD9\x83\xD8\xA8\xD9\x8A\xD8\xB1 \xD8\xAC\xD8\xAF\xD8\xA7");
}

// The fonts captions are tried in: the application's, DejaVu Sans, every font of this
// machine with Arabic letters, and a serif font without them (whose Arabic letters come
// from a font it falls back to). Fonts shape, join and fall back each in their own way.
QList<QFont> CaptionFonts() {
    const QFont app = QApplication::font();
    QStringList families = QFontDatabase::families(QFontDatabase::Arabic);
    families.prepend(QStringLiteral("DejaVu Sans"));
    families << QStringLiteral("DejaVu Serif");
    families.removeDuplicates();
    QList<QFont> fonts{app};
    for (const QString& family : families) {
        QFont font(family);
        font.setPointSizeF(app.pointSizeF());
        fonts << font;
    }
    return fonts;
}

// The lines of a caption as they should be: some, at most maxLines, none wider than the
// cell as the font draws it, and read in order they are the caption's beginning (its whole
// when no line ends in an ellipsis), nothing lost or moved.
bool CaptionFits(const QString& text, const QFont& font, int width, int maxLines, const QStringList& lines) {
    const QFontMetrics fm(font);
    if (lines.isEmpty() || lines.size() > maxLines) return false;
    for (const QString& line : lines)
        if (line.isEmpty() || fm.horizontalAdvance(line) > width) return false;
    const QChar ellipsis(0x2026);
    const bool cut = lines.last().endsWith(ellipsis);
    QString shown = lines.join(QString());
    // Spaces at the breaks, the ellipsis and the joiner that keeps a cut Arabic letter joined.
    for (const QChar c : {QChar(u' '), ellipsis, QChar(0x200D)}) shown.remove(c);
    QString whole = text;
    whole.remove(QLatin1Char(' '));
    return cut ? whole.startsWith(shown) && shown.size() < whole.size() : shown == whole;
}

}  // namespace

class TestListViews : public QObject {
    Q_OBJECT
    TDrives drives;

private slots:
    void initTestCase() {
        e_Drives[0] = "Hard disk drives";
        e_Drives[1] = "Physical disks";
        e_Drives[2] = "Found partitions";
        e_Drives[3] = "Mounted images";
        e_Drives[4] = "Removable drives";
        e_General[10] = "Libraries";
    }
    void init() {
        drives.List.clear();
        drives.Libraries.clear();
        IsRightToLeft = false;
    }

    void groupCounts() {
        drives.List = {MakeDrive(dtFixedVolume, "sda1"), MakeDrive(dtFixedVolume, "sda2"), MakeDrive(dtVirtualPartition, "v1"),
                       MakeDrive(dtRemovableVolume, "sdb1"), MakeDrive(dtFixedDisk, "sda")};
        std::array<int, 6> expected{3, 1, 1, 0, 0, 0};
        QCOMPARE(CountDriveListGroups(drives, false), expected);
        QCOMPARE(QString::fromStdString(DriveListGroupHeader(dgHardDiskVolumes, 3)), QStringLiteral("Hard disk drives (3)"));
        IsRightToLeft = true;
        QCOMPARE(QString::fromStdString(DriveListGroupHeader(dgRemovableVolumes, 1)), QStringLiteral("(1) Removable drives"));
    }

    void groupsOfEveryKind() {
        drives.List = {MakeDrive(dtFloppy, "fd0"), MakeDrive(dtFoundOnFixed, "$1"), MakeDrive(dtFoundOnImage, "$2"),
                       MakeDrive(dtDiskImage, "a.dd"), MakeDrive(dtPartitionImage, "b.dsk"), MakeDrive(dtVMware, "c.vmdk"),
                       MakeDrive(dtRemovableDisk, "sdc"), MakeDrive(dtFixedVolume, "sub", 2048, 0, true)};
        drives.Libraries.resize(5);
        std::array<int, 6> without{0, 1, 1, 2, 3, 5};
        QCOMPARE(CountDriveListGroups(drives, false), without);
        std::array<int, 6> with{1, 1, 1, 2, 3, 5};
        QCOMPARE(CountDriveListGroups(drives, true), with);
    }

    void modelGroupRowsCannotBeSelected() {
        drives.List = {MakeDrive(dtFixedVolume, "sda1"), MakeDrive(dtFixedDisk, "sda"), MakeDrive(dtFixedVolume, "sda2")};
        TDriveListModel model(drives);
        QAbstractItemModelTester tester(&model);
        QCOMPARE(model.rowCount(), 2);  // empty groups are left out
        const QModelIndex g = model.index(0, 0);
        QCOMPARE(g.data().toString(), QStringLiteral("Hard disk drives (2)"));
        QVERIFY(!(model.flags(g) & Qt::ItemIsSelectable));
        QCOMPARE(model.rowCount(g), 2);
        QCOMPARE(model.index(1, 0, g).data(TDriveListModel::DriveNumberRole).toInt(), 2);
        QVERIFY(model.flags(model.index(1, 0, g)) & Qt::ItemIsSelectable);
        QCOMPARE(model.IndexOfDrive(1).parent().data(TDriveListModel::GroupIdRole).toInt(), int(dgPhysicalDisks));

        TDriveListView view;
        view.setModel(&model);
        view.selectAll();
        for (const QModelIndex& i : view.selectionModel()->selectedRows())
            QVERIFY(!i.data(TDriveListModel::IsGroupRole).toBool());
        QCOMPARE(view.selectionModel()->selectedRows().size(), 3);
    }

    void usageBars() {
        drives.List = {MakeDrive(dtFixedVolume, "half", 2048, 512 * 1024), MakeDrive(dtFixedDisk, "disk", 2048, 100),
                       MakeDrive(dtFixedVolume, "empty", 2048, 2048 * 512), MakeDrive(dtFixedVolume, "nofree", 2048, 0)};
        TTileInfoDiskSizes cache;
        const int i = GetDriveUsageBarIndex(cache, drives, 0, 120);
        QVERIFY(i >= 0);
        QCOMPARE(cache[i].Bitmap.width(), 120);
        QCOMPARE(GetDriveUsageBarIndex(cache, drives, 0, 120), i);  // reused
        QCOMPARE(GetDriveUsageBarIndex(cache, drives, 0, 80), i);   // redrawn in the same entry
        QCOMPARE(cache[i].Bitmap.width(), 80);
        QCOMPARE(GetDriveUsageBarIndex(cache, drives, 1, 80), -1);  // a physical disk has no bar
        QCOMPARE(GetDriveUsageBarIndex(cache, drives, 2, 80), -1);  // free equals total
        QCOMPARE(GetDriveUsageBarIndex(cache, drives, 3, 80), -1);  // nothing free known
        QCOMPARE(GetDriveUsageBarIndex(cache, drives, 2, 60), -1);  // an entry without a bar stays so
        QCOMPARE(GetDriveUsageBarIndex(cache, drives, 99, 60), -1);
        FreeTileInfoDiskSizes(cache);
        QVERIFY(cache.empty());
    }

    void tiles() {
        drives.List = {MakeDrive(dtFixedDisk, "sda", 2048, 100), MakeDrive(dtFixedVolume, "sda1", 2048, 512 * 100)};
        TTileInfoDiskSizes cache;
        QImage canvas(300, 64, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        QStyleOptionViewItem o;
        o.rect = QRect(0, 0, 300, 64);
        o.palette = QApplication::palette();
        o.font = QApplication::font();
        // A physical disk: no bar, two lines (caption and the last sub-item).
        TTileContent disk{QIcon(), QStringLiteral("Disk"), QStringLiteral("ignored for drives"), QStringLiteral("1 MB"), 0};
        DrawDriveTile(&p, o, disk, cache, drives, false);
        QCOMPARE(cache.size(), size_t(1));
        QVERIFY(cache[0].Bitmap.isNull());
        QCOMPARE(TileLineCount(disk, false), 3);  // a file's middle text would count
        TTileContent volume{QIcon(), QStringLiteral("Volume"), QString(), QStringLiteral("FAT16, 1 MB"), 1};
        DrawDriveTile(&p, o, volume, cache, drives, false);
        QCOMPARE(cache.size(), size_t(2));
        QVERIFY(!cache[1].Bitmap.isNull());
        QCOMPARE(TileLineCount(volume, true), 3);
        QCOMPARE(TileLineCount(TTileContent{QIcon(), QStringLiteral("Desktop"), QStringLiteral("x"), QString(), -1, true}, false), 1);
    }

    // Captions of the icon styles at the cells' widths: broken at words where they can and
    // inside a word longer than the cell where they must, never wider than the cell, and the
    // last line ends in an ellipsis when the caption goes on. Drawn, nothing spills out of the
    // cell. So in every font a desktop may draw them in (CaptionFonts).
    void wrappedCaptions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("widestWord");  // when given, the cell is as wide as it and a little more
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("NOTES.txt") << 96 << QString() << 2 << false << false;
        QTest::newRow("two words on two lines") << QStringLiteral("Holiday photographs") << 0 << QStringLiteral("photographs") << 2
                                                << false << false;
        QTest::newRow("many words") << QStringLiteral("Debian GNU/Linux 12 (bookworm) system volume") << 96 << QString() << 2
                                    << false << true;
        QTest::newRow("one long word") << QStringLiteral("AVeryLongFileNameWithoutAnySpace_0123456789.jpg") << 96 << QString()
                                       << 2 << false << true;
        // (Cells narrow enough that the caption is cut in any font, also a narrow one.)
        QTest::newRow("number on one line") << QStringLiteral("536,870,912 bytes") << 48 << QString() << 1 << false << true;
        QTest::newRow("right to left") << ArabicCaption() << 56 << QString() << 2 << true << true;
    }
    void wrappedCaptions() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, widestWord);
        QFETCH(int, maxLines);
        QFETCH(bool, rtl);
        QFETCH(bool, cut);
        for (const QFont& font : CaptionFonts()) {
            const QFontMetrics fm(font);
            const int cellWidth = widestWord.isEmpty() ? width : fm.horizontalAdvance(widestWord) + 4;
            const QString in = QStringLiteral(" (%1, %2 px)").arg(font.family()).arg(cellWidth);
            const QStringList lines = WrapCaption(text, font, cellWidth, maxLines);
            QVERIFY2(CaptionFits(text, font, cellWidth, maxLines, lines), qPrintable(lines.join(QLatin1Char('|')) + in));
            QVERIFY2(lines.last().contains(QChar(0x2026)) == cut, qPrintable(lines.join(QLatin1Char('|')) + in));

            // Drawn into a cell of maxLines lines: every line inside it, nothing outside.
            const int cellHeight = fm.lineSpacing() * maxLines;
            QImage image(cellWidth + 20, cellHeight + 30, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setFont(font);
            p.setPen(Qt::black);
            DrawWrappedCaption(&p, QRect(10, 0, cellWidth, cellHeight), text, rtl ? Qt::RightToLeft : Qt::LeftToRight);
            p.end();
            bool inked = false;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
                    inked = true;
                    QVERIFY2(y < cellHeight && x >= 10 && x < 10 + cellWidth,
                             qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y) + in));
                }
            QVERIFY2(inked, qPrintable(in));
        }
    }

    // Every cell width a view may give, in every font: no line wider than the cell.
    void captionsFitEveryWidth() {
        const QStringList captions = {ArabicCaption(), QStringLiteral("Debian GNU/Linux 12 (bookworm) system volume"),
                                      QStringLiteral("AVeryLongFileNameWithoutAnySpace_0123456789.jpg"),
                                      QStringLiteral("Photos ") + ArabicCaption().left(12) + QStringLiteral(" 2024.jpg")};
        for (const QFont& font : CaptionFonts())
            for (const QString& text : captions)
                for (int width = 30; width <= 140; ++width)
                    for (int maxLines = 1; maxLines <= 3; ++maxLines) {
                        const QStringList lines = WrapCaption(text, font, width, maxLines);
                        QVERIFY2(CaptionFits(text, font, width, maxLines, lines),
                                 qPrintable(lines.join(QLatin1Char('|')) +
                                            QStringLiteral(" (%1, %2 px, %3 lines)").arg(font.family()).arg(width).arg(maxLines)));
                    }
    }

    void keyTargets_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("focused");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<int>("target");
        QTest::newRow("right moves on") << 5 << 2 << 0 << int(Qt::Key_Right) << false << false << true << 3;
        QTest::newRow("left moves back") << 5 << 2 << 4 << int(Qt::Key_Left) << false << false << true << 1;
        QTest::newRow("right on the last item") << 5 << 4 << 0 << int(Qt::Key_Right) << false << false << true << -1;
        QTest::newRow("no focused item") << 5 << -1 << 0 << int(Qt::Key_Left) << false << false << true << 0;
        QTest::newRow("right to left swaps") << 5 << 2 << 0 << int(Qt::Key_Right) << false << true << true << 1;
        QTest::newRow("details view left alone") << 5 << 2 << 1 << int(Qt::Key_Right) << false << false << false << -1;
        QTest::newRow("list view left alone") << 5 << 2 << 3 << int(Qt::Key_Right) << false << false << false << -1;
        QTest::newRow("alt held") << 5 << 2 << 0 << int(Qt::Key_Right) << true << false << false << -1;
        QTest::newRow("empty list") << 0 << -1 << 0 << int(Qt::Key_Right) << false << false << false << -1;
        QTest::newRow("other key") << 5 << 2 << 0 << int(Qt::Key_Down) << false << false << false << -1;
    }
    void keyTargets() {
        QFETCH(int, count);
        QFETCH(int, focused);
        QFETCH(int, style);
        QFETCH(int, key);
        QFETCH(bool, alt);
        QFETCH(bool, rtl);
        QFETCH(bool, consumed);
        QFETCH(int, target);
        const TKeyNavigation n = ListViewKeyTarget(count, focused, style, key, alt, rtl);
        QCOMPARE(n.Consumed, consumed);
        QCOMPARE(n.Target, target);
    }

    void keyNavigateSelection() {
        QStandardItemModel model;
        for (int i = 0; i < 4; ++i) model.appendRow(new QStandardItem(QString::number(i)));
        QListView view;
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        int key = Qt::Key_Left;
        ListViewKeyNavigate(&view, 0, key, Qt::NoModifier);  // nothing focused: the first item
        QCOMPARE(key, 0);
        QCOMPARE(view.currentIndex().row(), 0);
        QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
        key = Qt::Key_Right;
        ListViewKeyNavigate(&view, 0, key, Qt::ShiftModifier);  // Shift adds
        QCOMPARE(view.currentIndex().row(), 1);
        QCOMPARE(view.selectionModel()->selectedRows().size(), 2);
        key = Qt::Key_Right;
        ListViewKeyNavigate(&view, 0, key, Qt::NoModifier);  // plain: only the new item
        QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
        QCOMPARE(view.selectionModel()->selectedRows().first().row(), 2);
        key = Qt::Key_Right;
        ListViewKeyNavigate(&view, 0, key, Qt::ControlModifier);  // Ctrl: focus only
        QCOMPARE(view.currentIndex().row(), 3);
        QVERIFY(!view.selectionModel()->isSelected(model.index(3, 0)));
    }

    void columnWidths() {
        QStandardItemModel model(1, 3);
        QTreeView view;
        view.setModel(&model);
        view.setColumnWidth(0, 100);
        view.setColumnWidth(1, 50);
        view.setColumnWidth(2, 70);
        std::vector<int> stored = GetListViewColumnWidths(&view);
        QCOMPARE(stored, (std::vector<int>{100, 50, 70}));
        QVERIFY(!StoreChangedColumnWidth(&view, true, stored));
        view.setColumnWidth(1, 64);
        view.setColumnWidth(2, 80);
        QVERIFY(!StoreChangedColumnWidth(&view, false, stored));  // not in the details view
        QVERIFY(StoreChangedColumnWidth(&view, true, stored));
        QCOMPARE(stored, (std::vector<int>{100, 64, 70}));       // the first change only
        std::vector<int> tooShort{100};
        QVERIFY(!StoreChangedColumnWidth(&view, true, tooShort));
    }

    void itemBackgroundStates() {
        QCOMPARE(ListItemThemeState(cdisSelected | cdisGrayed), 5);
        QCOMPARE(ListItemThemeState(cdisSelected | cdisHot), 6);
        QCOMPARE(ListItemThemeState(cdisSelected | cdisFocus), 6);
        QCOMPARE(ListItemThemeState(cdisSelected), 3);
        QCOMPARE(ListItemThemeState(cdisHot), 2);
        QCOMPARE(ListItemThemeState(cdisFocus), 0);
        QCOMPARE(GetListItemCheckBoxRect(5, QRect(10, 20, 120, 130), QRect(), 0), QRect(QPoint(12, 22), QPoint(25, 35)));
        const QRect box = GetListItemCheckBoxRect(1, QRect(), QRect(0, 0, 16, 20), 16);
        QCOMPARE(box.right(), -1);
        QCOMPARE(box.height(), 13);
    }
};

QTEST_MAIN(TestListViews)
#include "tst_listviews.moc"
