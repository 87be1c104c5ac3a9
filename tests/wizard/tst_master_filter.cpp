// The result filter of the recovery wizard against tables of found files: the size classes
// at their byte boundaries, the date spans at their day boundaries (with the time of day of
// "now" moving the month and year edges), a window of days, masks, types, the deleted-only
// test by the flag handed in, and hidden and system files.
#include <QtTest>

#include <limits>

#include "common/e_uDateTime.h"
#include "engine/e_uFiles.h"
#include "wizard/uMasterResultFilter.h"

namespace {

// Checks the filter on file records built in memory, with no disk, form or clock involved. FileOf
// makes a record whose created, modified and accessed stamps are all equal, so whichever stamp a
// filter reads gives the same answer until a test changes one. Day makes the stamps and also the
// "now" that is handed to the filter, which keeps the date results the same on whatever day the
// tests run. The table-driven tests take one row at a time from their _data partner, fill an
// options struct and compare the verdict with the row's last column.
TFileInfo FileOf(const char* name, int64_t size = 0, double modified = 0) {
    TFileInfo f;
    f.strName = name;
    f.aSize = size;
    f.TimeStamp.dtCreated = modified;
    f.TimeStamp.dtModified = modified;
    f.TimeStamp.dtAccessed = modified;
    return f;
}

// With hour and minute left out this gives midnight, the first moment of the day, so the rows
// below can sit exactly on a day edge. The parameter n is the minute; seconds are fixed at zero.
double Day(int y, int m, int d, int h = 0, int n = 0) { return EncodeDateTime(y, m, d, h, n, 0); }

}  // namespace

// Lets the enum travel through the test tables by value. The macro must stand at global scope,
// outside the namespace above, and before the addColumn and QFETCH calls that use the type.
Q_DECLARE_METATYPE(TMasterSizeType)
Q_DECLARE_METATYPE(TMasterDateType)

class TestMasterFilter : public QObject {
    Q_OBJECT
private slots:
    // The classes share their edge values: 102400 bytes (100 * 1024) passes as both stSmall and
    // stNotBig, and 1048576 (1024 * 1024) as both stNotBig and stBig. One byte past an edge leaves
    // one class only. The atLeast and kb columns matter to the stSpecified rows, where 10 KB means
    // 10240 bytes and the bound itself passes in both directions. The INT64_MAX row guards the
    // conversion to bytes: a plain multiplication by 1024 would overflow and could turn the upper
    // bound negative, hiding even a 1-byte file.
    void sizeClasses_data() {
        QTest::addColumn<qlonglong>("size");
        QTest::addColumn<TMasterSizeType>("type");
        QTest::addColumn<bool>("atLeast");
        QTest::addColumn<qlonglong>("kb");
        QTest::addColumn<bool>("shown");
        const struct {
            const char* name;
            int64_t size;
            TMasterSizeType type;
            bool atLeast;
            int64_t kb;
            bool shown;
        } rows[] = {
            {"102399 small", 102399, stSmall, true, 0, true},
            {"102399 not big", 102399, stNotBig, true, 0, false},
            {"102400 small", 102400, stSmall, true, 0, true},
            {"102400 not big", 102400, stNotBig, true, 0, true},
            {"102401 small", 102401, stSmall, true, 0, false},
            {"1048575 big", 1048575, stBig, true, 0, false},
            {"1048576 not big", 1048576, stNotBig, true, 0, true},
            {"1048576 big", 1048576, stBig, true, 0, true},
            {"1048577 not big", 1048577, stNotBig, true, 0, false},
            {"0 small", 0, stSmall, true, 0, true},
            {"0 KB at most keeps empty", 0, stSpecified, false, 0, true},
            {"0 KB at most drops 1 byte", 1, stSpecified, false, 0, false},
            {"0 KB at least keeps all", 5000000000LL, stSpecified, true, 0, true},
            {"10 KB at least 10239", 10239, stSpecified, true, 10, false},
            {"10 KB at least 10240", 10240, stSpecified, true, 10, true},
            {"10 KB at most 10240", 10240, stSpecified, false, 10, true},
            {"10 KB at most 10241", 10241, stSpecified, false, 10, false},
            {"huge bound does not wrap", 1, stSpecified, false, INT64_MAX, true},
        };
        // The values must follow the order and exact types of the columns above. The casts to
        // qlonglong are there because int64_t can be a different type, such as long, which the
        // table would not accept for that column.
        for (const auto& r : rows) QTest::newRow(r.name) << qlonglong(r.size) << r.type << r.atLeast << qlonglong(r.kb) << r.shown;
    }
    void sizeClasses() {
        QFETCH(qlonglong, size);
        QFETCH(TMasterSizeType, type);
        QFETCH(bool, atLeast);
        QFETCH(qlonglong, kb);
        QFETCH(bool, shown);
        TMasterFileOptions o;
        o.FilterBySize = true;
        o.SizeType = type;
        o.SizeAtLeast = atLeast;
        o.SizeInKB = kb;
        QCOMPARE(MatchesFileOptions(FileOf("a.bin", size), false, o, Day(2024, 3, 15, 13)), shown);
    }

    // The week goes by calendar days: with now at 15 March 13:00, a stamp of 9 March 00:00 passes
    // and one a minute earlier, 8 March 23:59, does not. It reaches ahead as well, to 22 March but
    // not 23 March. Month and year depend on the time of day: midnight of 14 February is 30 days
    // and 5 hours before the morning now and passes, but 30 days and 13 hours before the afternoon
    // now and fails. The year has the same edge at 365 days; 2024 is a leap year, so 15 March 2023
    // is 366 days back.
    void dateSpans_data() {
        QTest::addColumn<double>("now");
        QTest::addColumn<double>("stamp");
        QTest::addColumn<TMasterDateType>("type");
        QTest::addColumn<bool>("shown");
        const double afternoon = Day(2024, 3, 15, 13);
        const double morning = Day(2024, 3, 15, 5);
        QTest::newRow("week: 6 days ago late") << afternoon << Day(2024, 3, 9, 23, 59) << dtLastWeek << true;
        QTest::newRow("week: 6 days ago midnight") << afternoon << Day(2024, 3, 9) << dtLastWeek << true;
        QTest::newRow("week: 7 days ago late") << afternoon << Day(2024, 3, 8, 23, 59) << dtLastWeek << false;
        QTest::newRow("week: 7 days ago, now midnight") << Day(2024, 3, 15) << Day(2024, 3, 8) << dtLastWeek << false;
        QTest::newRow("week: today") << afternoon << Day(2024, 3, 15, 20) << dtLastWeek << true;
        QTest::newRow("week: 3 days ahead") << afternoon << Day(2024, 3, 18) << dtLastWeek << true;
        QTest::newRow("week: 7 days ahead") << afternoon << Day(2024, 3, 22) << dtLastWeek << true;
        QTest::newRow("week: 8 days ahead") << afternoon << Day(2024, 3, 23, 12) << dtLastWeek << false;
        QTest::newRow("month: 29 days ago") << afternoon << Day(2024, 2, 15) << dtLastMonth << true;
        QTest::newRow("month: 30 days ago, afternoon") << afternoon << Day(2024, 2, 14) << dtLastMonth << false;
        QTest::newRow("month: 30 days ago, morning") << morning << Day(2024, 2, 14) << dtLastMonth << true;
        QTest::newRow("month: 31 days ago") << morning << Day(2024, 2, 13) << dtLastMonth << false;
        QTest::newRow("year: 364 days ago") << afternoon << Day(2023, 3, 17) << dtLastYear << true;
        QTest::newRow("year: 365 days ago, afternoon") << afternoon << Day(2023, 3, 16) << dtLastYear << false;
        QTest::newRow("year: 365 days ago, morning") << morning << Day(2023, 3, 16) << dtLastYear << true;
        QTest::newRow("year: 366 days ago") << morning << Day(2023, 3, 15) << dtLastYear << false;
    }
    void dateSpans() {
        QFETCH(double, now);
        QFETCH(double, stamp);
        QFETCH(TMasterDateType, type);
        QFETCH(bool, shown);
        TMasterFileOptions o;
        // The filter is switched on explicitly and pinned to the modified stamp; the 1-byte size
        // plays no part in the result.
        o.FilterByDate = true;
        o.DateAttribute = daModified;
        o.DateType = type;
        QCOMPARE(MatchesFileOptions(FileOf("a.txt", 1, stamp), false, o, now), shown);
    }

    void dateWindowAndAttribute() {
        TMasterFileOptions o;
        o.FilterByDate = true;
        o.DateType = dtSpecify;
        // Both bounds are midnight of the same day, yet the window covers that whole day: 10 March
        // 23:59 passes, while 9 March 23:59 and 11 March 00:00 fall outside. The upper bound
        // therefore counts as a day, not as a moment.
        o.DateFrom = o.DateTo = Day(2024, 3, 10);
        const double now = Day(2024, 3, 15, 13);
        QVERIFY(MatchesFileOptions(FileOf("a", 1, Day(2024, 3, 10, 23, 59)), false, o, now));
        QVERIFY(MatchesFileOptions(FileOf("a", 1, Day(2024, 3, 10)), false, o, now));
        QVERIFY(!MatchesFileOptions(FileOf("a", 1, Day(2024, 3, 9, 23, 59)), false, o, now));
        QVERIFY(!MatchesFileOptions(FileOf("a", 1, Day(2024, 3, 11)), false, o, now));
        // From after To lets nothing through.
        o.DateFrom = Day(2024, 3, 11);
        QVERIFY(!MatchesFileOptions(FileOf("a", 1, Day(2024, 3, 10, 12)), false, o, now));
        // The attribute picks the stamp.
        TFileInfo f = FileOf("a", 1, Day(2020, 1, 1));
        // Created and modified stay in 2020 and only the access stamp is recent, so the same
        // record must fail by daModified and pass by daAccessed.
        f.TimeStamp.dtAccessed = Day(2024, 3, 14);
        o.DateType = dtLastWeek;
        o.DateAttribute = daModified;
        QVERIFY(!MatchesFileOptions(f, false, o, now));
        o.DateAttribute = daAccessed;
        QVERIFY(MatchesFileOptions(f, false, o, now));
        // A stamp that is no date is accepted.
        f.TimeStamp.dtAccessed = std::numeric_limits<double>::quiet_NaN();
        // The week test is still on and reads this stamp. Comparisons with NaN are false, so
        // rewriting a "reject if outside" test as "accept if inside" would flip this result.
        QVERIFY(MatchesFileOptions(f, false, o, now));
    }

    // A mask without wildcards matches anywhere in the name, an empty mask or an unclosed set lets
    // the name through, and case is ignored. An empty type list, unlike an empty mask, shows
    // nothing. Types are compared with the part from the last dot on, so "a.jpg.txt" counts as
    // ".txt".
    void names_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::newRow("all") << int(fcAll) << "" << QStringList{} << "x.bin" << true;
        QTest::newRow("empty mask") << int(fcMask) << "" << QStringList{} << "x.bin" << true;
        QTest::newRow("unclosed set passes") << int(fcMask) << "[ab" << QStringList{} << "zzz.txt" << true;
        QTest::newRow("substring") << int(fcMask) << "abc" << QStringList{} << "xabcx.doc" << true;
        QTest::newRow("star dot, any case") << int(fcMask) << "*.doc" << QStringList{} << "a.DOC" << true;
        QTest::newRow("star dot, other ext") << int(fcMask) << "*.doc" << QStringList{} << "a.txt" << false;
        QTest::newRow("question mark") << int(fcMask) << "a?c.*" << QStringList{} << "AbC.jpg" << true;
        QTest::newRow("set") << int(fcMask) << "[pq]hoto*" << QStringList{} << "photo 1.jpg" << true;
        QTest::newRow("negated set") << int(fcMask) << "[!p]hoto*" << QStringList{} << "photo 1.jpg" << false;
        QTest::newRow("type any case") << int(fcTypes) << "" << QStringList{".jpg"} << "photo.JPG" << true;
        QTest::newRow("no dot") << int(fcTypes) << "" << QStringList{".jpg"} << "jpg" << false;
        QTest::newRow("last dot counts") << int(fcTypes) << "" << QStringList{".jpg"} << "a.jpg.txt" << false;
        QTest::newRow("no types") << int(fcTypes) << "" << QStringList{} << "a.jpg" << false;
    }
    void names() {
        QFETCH(int, choice);
        QFETCH(QString, mask);
        QFETCH(QStringList, types);
        QFETCH(QString, name);
        QFETCH(bool, shown);
        TMasterFile c;
        // The choice travels as a plain int, since its enum is not declared as a metatype here,
        // and is cast back.
        c.FileChoice = TMasterFileChoice(choice);
        c.FileMask = mask.toStdString();
        for (const QString& t : types) c.FileTypes.push_back(t.toStdString());
        const std::string n = name.toStdString();
        QCOMPARE(MatchesFileChoice(FileOf(n.c_str()), c), shown);
    }

    void deletedHiddenAndSystem() {
        TMasterFileOptions o;
        o.DeletedOnly = true;
        const TFileInfo f = FileOf("a.txt");
        // The flag handed in decides, not the file's own.
        QVERIFY(MatchesFileOptions(f, true, o, 0));
        QVERIFY(!MatchesFileOptions(f, false, o, 0));
        // Back to the defaults, which must show hidden and system files and must not ask for
        // deleted ones, as the next check passes false for the flag.
        o = {};
        TFileInfo hidden = FileOf("h.txt");
        hidden.Atributes.blnHidden = true;
        TFileInfo system = FileOf("s.sys");
        system.Atributes.blnSystem = true;
        QVERIFY(MatchesFileOptions(hidden, false, o, 0) && MatchesFileOptions(system, false, o, 0));
        o.HiddenFiles = false;
        QVERIFY(!MatchesFileOptions(hidden, false, o, 0));
        // Turning hidden files off must leave system files alone; each switch looks at its own
        // attribute.
        QVERIFY(MatchesFileOptions(system, false, o, 0));
        o.SystemFiles = false;
        QVERIFY(!MatchesFileOptions(system, false, o, 0));
        // Both tests together.
        TMasterFile c;
        c.FileChoice = fcTypes;
        c.FileTypes = {".txt"};
        // The options are left at their defaults, so the type list alone decides between these two
        // files.
        QVERIFY(IsFileShown(FileOf("b.txt"), false, c, {}, 0));
        QVERIFY(!IsFileShown(FileOf("b.bin"), false, c, {}, 0));
    }
};

QTEST_MAIN(TestMasterFilter)
#include "tst_master_filter.moc"
