// The Word document reader on documents written at test time: the text of a Word 97
// document with a one-byte and a UTF-16 piece, its summary, the password answer of an
// encrypted one, the Word 95 text range, damaged documents refused, and truncated or
// corrupted copies read without a crash.
#include "WordFixtures.h"

#include <QRandomGenerator>
#include <QtTest>

#include "engine/e_uDateTime.h"
#include "preview/uWordDocument.h"

using namespace wordfixture;

class TestPreviewWord : public QObject {
    Q_OBJECT
private slots:
    void readsTextOfBothPieceKinds_data();
    void readsTextOfBothPieceKinds();
    void readsSummary();
    void encryptedIsPasswordProtected_data();
    void encryptedIsPasswordProtected();
    void readsWord95TextRange_data();
    void readsWord95TextRange();
    void refusesDamagedDocuments_data();
    void refusesDamagedDocuments();
    void pieceOutsideTheStreamIsLeftOut();
    void survivesTruncatedAndCorruptedCopies();
};

void TestPreviewWord::readsTextOfBothPieceKinds_data() {
    QTest::addColumn<quint16>("flags");
    QTest::newRow("1Table") << fWhichTblStm;
    QTest::newRow("0Table") << quint16(0);
}

void TestPreviewWord::readsTextOfBothPieceKinds() {
    QFETCH(quint16, flags);
    TWordDocument doc;
    QVERIFY(LoadWordDocument(MakeWord97File(flags), doc));
    QVERIFY(!doc.IsPasswordProtected);
    QCOMPARE(doc.Text, ExpectedLines());
}

void TestPreviewWord::readsSummary() {
    TWordDocument doc;
    QVERIFY(LoadWordDocument(MakeWord97File(), doc));
    QVERIFY(doc.HasSummary);
    const TSMWordSummaryInformation& s = doc.Summary;
    QCOMPARE(s.Title, std::string("Quarterly report"));
    QCOMPARE(s.Author, std::string("Ann Author"));
    QCOMPARE(s.AppName, std::string("Word Processor 8.0"));
    QCOMPARE(s.Template, std::string("Normal.dot"));
    QCOMPARE(s.LastAuthor, std::string("Len Editor"));
    QCOMPARE(s.Company, std::string("Acme Ltd"));
    QCOMPARE(s.Manager, std::string("Meg Manager"));
    QCOMPARE(s.PageCount, 3);
    QVERIFY(qAbs(s.Created - UnixToLocalDateTime(double(kCreated))) < 1.0 / 86400);
    QVERIFY(qAbs(s.LastSaved - UnixToLocalDateTime(double(kLastSaved))) < 1.0 / 86400);
    QCOMPARE(s.LastPrinted, 0.0);

    TWordDocument bare;
    QVERIFY(LoadWordDocument(MakeWord97File(fWhichTblStm, false), bare));
    QVERIFY(!bare.HasSummary);
    QCOMPARE(bare.Text, ExpectedLines());
}

void TestPreviewWord::encryptedIsPasswordProtected_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("isProtected");
    QTest::newRow("Word 97, encrypted") << MakeWord97File(fWhichTblStm | fEncrypted) << true;
    QTest::newRow("Word 97, encrypted by XOR") << MakeWord97File(fWhichTblStm | fEncrypted | fObfuscated) << true;
    QTest::newRow("Word 97, obfuscation flag alone") << MakeWord97File(fWhichTblStm | fObfuscated) << false;
    QTest::newRow("Word 95, encrypted") << MakeOle({{"WordDocument", MakeWord95("secret\r", fEncrypted)}}, true) << true;
}

void TestPreviewWord::encryptedIsPasswordProtected() {
    QFETCH(QByteArray, file);
    QFETCH(bool, isProtected);
    TWordDocument doc;
    QCOMPARE(LoadWordDocument(file, doc), !isProtected);
    QCOMPARE(doc.IsPasswordProtected, isProtected);
    if (isProtected) QVERIFY(doc.Text.isEmpty());
}

void TestPreviewWord::readsWord95TextRange_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint16>("language");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("English") << QByteArray("Old \x93text\x94\rsecond line\r") << quint16(0x0409)
                             << QStringList({QString::fromUtf8("Old “text”"), QStringLiteral("second line")});
    QTest::newRow("Russian") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\x0B\xEC\xE8\xF0\r") << quint16(0x0419)
                             << QStringList({QString::fromUtf8("Привет"), QString::fromUtf8("мир")});
}

void TestPreviewWord::readsWord95TextRange() {
    QFETCH(QByteArray, text);
    QFETCH(quint16, language);
    QFETCH(QStringList, lines);
    TWordDocument doc;
    QVERIFY(LoadWordDocument(MakeOle({{"WordDocument", MakeWord95(text, 0, language)}}, true), doc));
    QCOMPARE(doc.Text, lines);
    QVERIFY(doc.HasSummary);
    QCOMPARE(doc.Summary.Title, std::string("Quarterly report"));
}

void TestPreviewWord::refusesDamagedDocuments_data() {
    QTest::addColumn<QByteArray>("file");
    const TWord97 good = MakeWord97();
    auto with = [&](const QByteArray& Word, const QByteArray& Table, const char* TableName = "1Table") {
        return MakeOle({{"WordDocument", Word}, {TableName, Table}}, true);
    };
    QByteArray badIdent = good.WordDocument;
    badIdent[0] = 'x';
    QByteArray clxOutside = good.WordDocument;
    Put32(clxOutside, kClxPairOffset + 4, 0x7FFFFFF0);
    QByteArray unknownEntry = good.Table;
    unknownEntry[0] = '\x05';
    QByteArray runTooLong = good.Table;
    Put16(runTooLong, 1, 0xFFFF);
    QByteArray oddPlc = good.Table;
    Put32(oddPlc, 7, 4 * 4 + 3 * 8 - 1);
    QByteArray backwards = good.Table;
    Put32(backwards, 11 + 4, 0xFFFFFF00);
    const QByteArray whole = MakeWord97File();
    QTest::newRow("not a compound file") << QByteArray(4096, 'A');
    QTest::newRow("half of the file") << whole.left(whole.size() / 2);
    QTest::newRow("no WordDocument stream") << MakeOle({{"1Table", good.Table}}, true);
    QTest::newRow("not a Word identifier") << with(badIdent, good.Table);
    QTest::newRow("FIB cut short") << with(good.WordDocument.left(0x1A), good.Table);
    QTest::newRow("table stream missing") << with(good.WordDocument, good.Table, "0Table");
    QTest::newRow("Clx beyond the table stream") << with(clxOutside, good.Table);
    QTest::newRow("unknown Clx entry") << with(good.WordDocument, unknownEntry);
    QTest::newRow("property run beyond the Clx") << with(good.WordDocument, runTooLong);
    QTest::newRow("piece table of a broken size") << with(good.WordDocument, oddPlc);
    QTest::newRow("positions going backwards") << with(good.WordDocument, backwards);
}

void TestPreviewWord::refusesDamagedDocuments() {
    QFETCH(QByteArray, file);
    QVERIFY(!file.isEmpty());
    TWordDocument doc;
    QVERIFY(!LoadWordDocument(file, doc));
    QVERIFY(!doc.IsPasswordProtected);
    QVERIFY(doc.Text.isEmpty());
}

void TestPreviewWord::pieceOutsideTheStreamIsLeftOut() {
    // The UTF-16 piece says it starts far past the end of the stream: the rest is shown.
    TWord97 d = MakeWord97();
    const int secondFc = 6 + 1 + 4 + 4 * 4 + 8 + 2;
    Put32(d.Table, secondFc, 0x3FFFFF00);
    TWordDocument doc;
    QVERIFY(LoadWordDocument(MakeOle({{"WordDocument", d.WordDocument}, {"1Table", d.Table}}, false), doc));
    QCOMPARE(doc.Text, ExpectedLines().mid(0, 4));
}

void TestPreviewWord::survivesTruncatedAndCorruptedCopies() {
    QRandomGenerator rng(20261214);
    const TWord97 good = MakeWord97();
    const QByteArray whole = MakeWord97File();
    auto mutate = [&](QByteArray B, int Span) {
        const int n = 1 + int(rng.bounded(8));
        for (int i = 0; i < n && !B.isEmpty(); ++i) {
            const int at = int(rng.bounded(qMin<qsizetype>(B.size(), Span)));
            if (rng.bounded(2) && at + 4 <= B.size())
                Put32(B, at, rng.bounded(4) ? rng.generate() : quint32(rng.bounded(0x1000)));
            else
                B[at] = char(rng.generate());
        }
        return B;
    };
    int loaded = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray file;
        switch (round % 4) {
            case 0:  // the file cut anywhere
                file = whole.left(qsizetype(rng.bounded(quint32(whole.size()))));
                break;
            case 1:  // bytes of the compound file changed
                file = mutate(whole, int(whole.size()));
                break;
            case 2:  // the file information block changed
                file = MakeOle({{"WordDocument", mutate(good.WordDocument, 0x400)}, {"1Table", good.Table}}, round % 8 == 2);
                break;
            default:  // the Clx changed, or cut short
                file = MakeOle({{"WordDocument", good.WordDocument},
                                {"1Table", mutate(good.Table, int(good.Table.size())).left(int(rng.bounded(60)))}},
                               false);
                break;
        }
        TWordDocument doc;
        if (LoadWordDocument(file, doc)) ++loaded;
        qint64 chars = 0;
        for (const QString& l : doc.Text) chars += l.size();
        QVERIFY(chars <= qint64(64) * 1024 * 1024);
    }
    QVERIFY(loaded > 0);
}

QTEST_GUILESS_MAIN(TestPreviewWord)
#include "tst_preview_word.moc"
