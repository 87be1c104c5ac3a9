// Word documents, in memory and in the preview pane. The reader is driven over documents
// written at test time: the text of a Word 97 document with a one-byte and a UTF-16 piece,
// its summary, the password answer of an encrypted one, the Word 95 text range, damaged
// documents refused, and truncated or corrupted copies read without a crash. In the pane, a
// FAT image holds such a document, a Word 95 template and an encrypted document, and the
// user selects them in the file list: the text, the password panel, the thumbnails (text,
// padlock) and the summary in the details.
#include "WordFixtures.h"

#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextEdit>
#include <QtTest>

#include "common/e_uDateTime.h"
#include "common/uDecodeHelper.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreview.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreview_main.h"
#include "preview/uWordDocument.h"
#include "preview/uPreviewPasswordDialog.h"

using namespace previewtest;
using namespace wordfixture;

// The tests fall into two groups. Those that call the loader directly build their documents in
// memory and run on every machine. Those that open the main form need the FAT image, and each
// checks haveTools itself and skips when the image could not be made.
class TestPreviewWord : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    // Holds the written documents and the image made from them. QTemporaryDir deletes the
    // directory when the test object goes, so the files last through every test.
    QTemporaryDir work;
    bool haveTools = false;
    QString image;

    // This member hides the function of the same name in previewtest, hence the qualified call.
    // The condition it passes holds once LETTER.DOT is found in the file list.
    bool OpenImage(TfMain& form) {
        return previewtest::OpenImage(form, image, [] { return FileByTail("LETTER.DOT") >= 0; });
    }

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and each data row. A skip for missing tools
    // placed here would also drop the in-memory tests, so that check stays in the pane tests.
    void init() { ResetSession(); }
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
    void piecesRepeatingTheStreamEndTheReading();
    void survivesTruncatedAndCorruptedCopies();
    void documentShowsItsTextAndSummary();
    void thumbnailAndDetailsReadTheDocumentOnce();
    void encryptedDocumentShowsThePasswordPanel();
};

// The flag decides which table stream holds the piece table, and both names must lead to the same
// text. The cast on the zero matters: Qt Test checks each value against the column's type at run
// time, and a plain 0 would be an int.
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
    // Dates are counted in days, so 1.0 / 86400 is one second. The tolerance absorbs rounding in
    // the conversion, and the expected value goes through the same conversion to local time.
    QVERIFY(qAbs(s.Created - UnixToLocalDateTime(double(kCreated))) < 1.0 / 86400);
    QVERIFY(qAbs(s.LastSaved - UnixToLocalDateTime(double(kLastSaved))) < 1.0 / 86400);
    QCOMPARE(s.LastPrinted, 0.0);

    // A document without summary streams is still a good document: loading succeeds, HasSummary
    // stays false and the text is complete.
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
    // A protected document makes the loader return false, just as a damaged one does.
    // IsPasswordProtected is what tells the two apart, so both results are checked together.
    QCOMPARE(LoadWordDocument(file, doc), !isProtected);
    QCOMPARE(doc.IsPasswordProtected, isProtected);
    if (isProtected) QVERIFY(doc.Text.isEmpty());
}

void TestPreviewWord::readsWord95TextRange_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint16>("language");
    QTest::addColumn<QStringList>("lines");
    // The text is stored in one-byte characters, and the language picks the code page: 0x0409
    // reads 0x93 and 0x94 as curly quotes, 0x0419 reads the next row's bytes as Cyrillic. The
    // closing paragraph mark adds no empty line, so two marks here give two lines.
    QTest::newRow("English") << QByteArray("Old \x93text\x94\rsecond line\r") << quint16(0x0409)
                             << QStringList({QString::fromUtf8("Old “text”"), QStringLiteral("second line")});
    // The 0x0B between the words is a line break inside a paragraph, and it must split the text
    // into lines just as a paragraph mark does.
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

// Each row made from the good streams spoils one thing and leaves the rest intact, so a refusal
// can be traced to the check for that one thing.
void TestPreviewWord::refusesDamagedDocuments_data() {
    QTest::addColumn<QByteArray>("file");
    const TWord97 good = MakeWord97();
    auto with = [&](const QByteArray& Word, const QByteArray& Table, const char* TableName = "1Table") {
        return MakeOle({{"WordDocument", Word}, {TableName, Table}}, true);
    };
    QByteArray badIdent = good.WordDocument;
    badIdent[0] = 'x';
    QByteArray clxOutside = good.WordDocument;
    // The pair holds the offset of the Clx and, four bytes on, its length. This length is positive
    // as a signed number, but adding an offset of 16 or more to it overflows 32 bits, so a
    // careless range check would let it through.
    Put32(clxOutside, kClxPairOffset + 4, 0x7FFFFFF0);
    QByteArray unknownEntry = good.Table;
    // The first byte of a Clx entry gives its kind: 1 for a property run, 2 for the piece table. A
    // 5 is neither, so the reader cannot know where the next entry starts.
    unknownEntry[0] = '\x05';
    QByteArray runTooLong = good.Table;
    Put16(runTooLong, 1, 0xFFFF);
    QByteArray oddPlc = good.Table;
    // The good table opens with a 6-byte property run, then a kind byte at 6, the piece table's
    // length at 7 and its positions from 11. Three pieces take four positions of 4 bytes and three
    // descriptors of 8, 40 bytes in all. With 39, no whole number of pieces fits.
    Put32(oddPlc, 7, 4 * 4 + 3 * 8 - 1);
    QByteArray backwards = good.Table;
    // Overwrites the second of the four positions, so that the third one is smaller than it and
    // the second piece would have a negative length.
    Put32(backwards, 11 + 4, 0xFFFFFF00);
    const QByteArray whole = MakeWord97File();
    QTest::newRow("not a compound file") << QByteArray(4096, 'A');
    QTest::newRow("half of the file") << whole.left(whole.size() / 2);
    QTest::newRow("no WordDocument stream") << MakeOle({{"1Table", good.Table}}, true);
    QTest::newRow("not a Word identifier") << with(badIdent, good.Table);
    QTest::newRow("FIB cut short") << with(good.WordDocument.left(0x1A), good.Table);
    // The streams themselves are good, but the flag still asks for 1Table while the file holds
    // only 0Table.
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
    // Damage must not be mistaken for encryption, or the user would be told of a password that
    // does not exist. No partly read text may be left behind either.
    QVERIFY(!doc.IsPasswordProtected);
    QVERIFY(doc.Text.isEmpty());
}

void TestPreviewWord::pieceOutsideTheStreamIsLeftOut() {
    // The UTF-16 piece says it starts far past the end of the stream: the rest is shown.
    TWord97 d = MakeWord97();
    // Skips the property run (6), the kind byte (1), the length (4), four positions (16), the
    // first descriptor (8) and the two bytes before the offset in the second: byte 37.
    const int secondFc = 6 + 1 + 4 + 4 * 4 + 8 + 2;
    // Bit 0x40000000 is clear, so the piece still counts as UTF-16 and only its place is wrong.
    // Unlike a broken piece table, this does not make the loader refuse the document.
    Put32(d.Table, secondFc, 0x3FFFFF00);
    TWordDocument doc;
    QVERIFY(LoadWordDocument(MakeOle({{"WordDocument", d.WordDocument}, {"1Table", d.Table}}, false), doc));
    QCOMPARE(doc.Text, ExpectedLines().mid(0, 4));
}

void TestPreviewWord::piecesRepeatingTheStreamEndTheReading() {
    // 2,000 pieces that all point at the same 20,000 paragraph marks: the document claims
    // 40 million lines, though its stream holds 20,000. The reader goes through about twice
    // the stream and stops; the text it made is kept.
    constexpr int kMarks = 20000, kPieces = 2000;
    // Keeps the first 0x400 bytes, with the file information block, and puts new text right behind
    // them, so fc is 0x400.
    QByteArray w = MakeWord97().WordDocument.left(0x400);
    const quint32 fc = quint32(w.size());
    w += QByteArray("first\r") + QByteArray(kMarks, '\r');
    // The sum is 0x4C, the place of the main text's character count in the block. It is set to
    // 40,000,000 to agree with the last position in the piece table below.
    Put32(w, 0x20 + 2 + 28 + 2 + 3 * 4, quint32(kMarks) * kPieces);
    QByteArray t;
    t.append('\x02');
    // 2,000 pieces need 2,001 positions and 2,000 descriptors: 8,004 + 16,000 = 24,004 bytes.
    Append32(t, quint32(4 * (kPieces + 1) + 8 * kPieces));
    for (int i = 0; i <= kPieces; ++i) Append32(t, quint32(i) * kMarks);
    for (int i = 0; i < kPieces; ++i) {
        Append16(t, 0);
        // Bit 0x40000000 marks a piece of one-byte characters, whose offset is stored doubled:
        // 0x400 becomes 0x40000800.
        Append32(t, (fc * 2) | 0x40000000u);
        Append16(t, 0);
    }
    Put32(w, kClxPairOffset, 0);
    Put32(w, kClxPairOffset + 4, quint32(t.size()));
    TWordDocument doc;
    QVERIFY(LoadWordDocument(MakeOle({{"WordDocument", w}, {"1Table", t}}, false), doc));
    QCOMPARE(doc.Text.value(0), QStringLiteral("first"));
    // The stream is 1,024 + 20,006 = 21,030 bytes, so at most 107,596 lines may come out.
    QVERIFY2(doc.Text.size() <= 2 * w.size() + 65536, qPrintable(QString::number(doc.Text.size())));
    // One piece covers "first", its mark and 19,994 more marks, which is 19,995 lines. More than
    // 20,000 therefore proves that the reader went on past the first piece.
    QVERIFY(doc.Text.size() > kMarks);
}

void TestPreviewWord::survivesTruncatedAndCorruptedCopies() {
    // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
    QRandomGenerator rng(20261214);
    const TWord97 good = MakeWord97();
    const QByteArray whole = MakeWord97File();
    // Makes one to eight changes within the first Span bytes. The array is taken by value, so the
    // good document stays intact for later rounds.
    auto mutate = [&](QByteArray B, int Span) {
        const int n = 1 + int(rng.bounded(8));
        for (int i = 0; i < n && !B.isEmpty(); ++i) {
            const int at = int(rng.bounded(qMin<qsizetype>(B.size(), Span)));
            // Four bytes are written only where they fit; closer to the end a single byte changes.
            // One in four of these numbers is below 0x1000, since small values are more likely to
            // pass the range checks and reach the code behind them.
            if (rng.bounded(2) && at + 4 <= B.size())
                Put32(B, at, rng.bounded(4) ? rng.generate() : quint32(rng.bounded(0x1000)));
            else
                B[at] = char(rng.generate());
        }
        return B;
    };
    // The compound file is opened by libgsf in the decoding helper, a process per file: its
    // damage is tried over the first rounds; the streams, which our own reader walks, over all.
    auto streams = [](const QByteArray& Word, const QByteArray& Table) {
        // Stands for a compound file that was opened successfully, so LoadWordStreams can be tried
        // without starting the helper.
        TCompoundFile f;
        f.Status = dsOk;
        f.Streams["WordDocument"] = Word.toStdString();
        f.Streams["1Table"] = Table.toStdString();
        return f;
    };
    int loaded = 0;
    // Each case gets 375 of the 1,500 rounds, but the first two stop at round 200. That leaves 50
    // each, or 100 whole files, against 750 rounds on the streams. The continue inside the switch
    // moves on to the next round.
    for (int round = 0; round < 1500; ++round) {
        TWordDocument doc;
        bool read = false;
        switch (round % 4) {
            case 0:  // the file cut anywhere
                if (round >= 200) continue;
                read = LoadWordDocument(whole.left(qsizetype(rng.bounded(quint32(whole.size())))), doc);
                break;
            case 1:  // bytes of the compound file changed
                if (round >= 200) continue;
                read = LoadWordDocument(mutate(whole, int(whole.size())), doc);
                break;
            case 2:  // the file information block changed
                read = LoadWordStreams(streams(mutate(good.WordDocument, 0x400), good.Table), doc);
                break;
            default:  // the Clx changed, or cut short
                // The entries of the good Clx take 51 bytes, so a cut at 0 to 59 mostly falls
                // inside them and sometimes leaves them whole.
                read = LoadWordStreams(
                    streams(good.WordDocument, mutate(good.Table, int(good.Table.size())).left(int(rng.bounded(60)))), doc);
                break;
        }
        // Either answer is acceptable for a damaged copy. What counts is that the call returns and
        // the text stays within 64 Mi characters.
        if (read) ++loaded;
        qint64 chars = 0;
        for (const QString& l : doc.Text) chars += l.size();
        QVERIFY(chars <= qint64(64) * 1024 * 1024);
    }
    // If every round were refused, the limit on the text would have been checked against nothing.
    QVERIFY(loaded > 0);
}

// ---- In the preview pane, as a user selects the documents in the file list ----

void TestPreviewWord::initTestCase() {
    QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
    const QString d = work.path();
    // Reports a failed open or a short write to the caller, because QVERIFY inside the lambda
    // could not end initTestCase. The file is closed on return, before the image is made from it.
    auto write = [&](const char* Name, const QByteArray& Bytes) {
        QFile f(work.filePath(QLatin1String(Name)));
        return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
    };
    QVERIFY(write("REPORT.DOC", MakeWord97File()));
    QVERIFY(write("LOCKED.DOC", MakeWord97File(fWhichTblStm | fEncrypted)));
    QVERIFY(write("LETTER.DOT", MakeOle({{"WordDocument", MakeWord95("Dear reader,\r\rkind regards\r")}}, false)));
    // Only the test that counts helper runs asks for this document by name, so the other tests'
    // requests for their documents do not touch it.
    QVERIFY(write("ONCE.DOC", MakeOle({{"WordDocument", MakeWord95("Read once\r")}}, false)));
    haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy"));
    if (!haveTools) return;
    image = work.filePath(QStringLiteral("words.img"));
    QVERIFY(MakeFatImage(d, QStringLiteral("words.img"), 8, 12, QStringLiteral("WORDS"),
                         {"REPORT.DOC", "LOCKED.DOC", "LETTER.DOT", "ONCE.DOC"}));
}

void TestPreviewWord::documentShowsItsTextAndSummary() {
    if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
    auto form = OpenMainForm(QSize(1200, 800));
    QVERIFY(OpenImage(*form));
    // The action toggles the preview, so triggering it while the preview is on would switch it
    // off.
    if (!form->blnPreview) form->actPreview->trigger();
    TfrPreview* pane = Pane(*form);
    auto* frame = static_cast<TfrPreviewDocument*>(pane->frPreview_main->Previewer(ptDocument));
    QVERIFY(frame);

    Select(*form, FileByTail("REPORT.DOC"));
    QCOMPARE(pane->frPreview_main->PreviewType(), ptDocument);
    QVERIFY(frame->isVisible() && frame->pnDocument->isVisible());
    QVERIFY(!frame->pnPassword->isVisible());
    QCOMPARE(frame->reMain->toPlainText().split(QLatin1Char('\n')), ExpectedLines());

    Select(*form, FileByTail("LETTER.DOT"));
    // The two paragraph marks in a row must survive as an empty line, while the mark at the end
    // adds none.
    QCOMPARE(frame->reMain->toPlainText().split(QLatin1Char('\n')),
             QStringList({QStringLiteral("Dear reader,"), QString(), QStringLiteral("kind regards")}));

    const int report = FileByTail("REPORT.DOC");
    bool byPreview = false;
    // The thumbnail is read straight after this call, with no waiting, so true has to mean that it
    // is already filled in.
    QVERIFY(pane->GetThumbnail(report, byPreview));
    const TThumbnail& t = Files.List[size_t(report)].FileInfo.Thumbnail;
    QVERIFY(QString::fromStdString(t.Text.get()).startsWith(QString::fromUtf8("Café “quoted”")));
    QString details;
    // All details are joined into one text so that a failing check prints the whole list. The
    // checks look for the values anywhere in it, not under a particular caption.
    for (const auto& line : pane->GetDetails(report))
        details += QString::fromStdString(line.Caption + "=" + line.Value) + QLatin1Char('\n');
    for (const char* s : {"Quarterly report", "Ann Author", "Word Processor 8.0", "Acme Ltd", "Len Editor"})
        QVERIFY2(details.contains(QLatin1String(s)), qPrintable(details));
    OnPrompt = nullptr;
}

// The file list asks for the thumbnail, the properties for the details: one run of the
// decoding helper reads the document for both.
void TestPreviewWord::thumbnailAndDetailsReadTheDocumentOnce() {
    if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
    auto form = OpenMainForm(QSize(1200, 800));
    QVERIFY(OpenImage(*form));
    TfrPreview* pane = Pane(*form);
    const int once = FileByTail("ONCE.DOC");
    QVERIFY(once >= 0);
    // The counter covers the whole process, including earlier tests, so only the difference
    // counts. The test does not select the document, which leaves just the two requests between
    // the readings.
    const int before = DecodeHelperRuns();
    bool byPreview = false;
    QVERIFY(pane->GetThumbnail(once, byPreview));
    QVERIFY(QString::fromStdString(Files.List[size_t(once)].FileInfo.Thumbnail.Text.get()).startsWith(QStringLiteral("Read once")));
    QVERIFY(!pane->GetDetails(once).empty());
    QCOMPARE(DecodeHelperRuns() - before, 1);
    OnPrompt = nullptr;
}

void TestPreviewWord::encryptedDocumentShowsThePasswordPanel() {
    if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
    auto form = OpenMainForm(QSize(1200, 800));
    QVERIFY(OpenImage(*form));
    if (!form->blnPreview) form->actPreview->trigger();
    TfrPreview* pane = Pane(*form);
    auto* frame = static_cast<TfrPreviewDocument*>(pane->frPreview_main->Previewer(ptDocument));
    const int locked = FileByTail("LOCKED.DOC");

    // Its thumbnail is the host's padlock picture (at 62, 62 under the file's icon), not text.
    bool byPreview = false;
    QVERIFY(pane->GetThumbnail(locked, byPreview));
    const TThumbnail& t = Files.List[size_t(locked)].FileInfo.Thumbnail;
    QVERIFY(t.Text.get().empty());
    QImage thumb;
    QVERIFY(thumb.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG"));
    QCOMPARE(thumb.size(), QSize(114, 114));
    // Builds the expected picture from the thumbnail's own background colour, taken near its
    // corner, and the padlock drawn over it. The temporary painter ends with its statement, so the
    // drawing is finished before any pixel is read.
    QImage padlock(thumb.size(), QImage::Format_RGB32);
    padlock.fill(thumb.pixelColor(2, 2));
    QPainter(&padlock).drawImage(62, 62, pane->frPreview_main->PasswordPicture);
    int differ = 0;
    // Compares a square of 28 by 28 pixels that starts 20 pixels inside the padlock's corner.
    for (int y = 82; y < 110; ++y)
        for (int x = 82; x < 110; ++x) {
            const QColor a = thumb.pixelColor(x, y), b = padlock.pixelColor(x, y);
            differ += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    // JPEG is lossy, so exact equality cannot be asked for. The sum is averaged over 28 * 28 * 3 =
    // 2,352 colour values and must stay below 12, which means a total under 28,224.
    QVERIFY2(differ / (28 * 28 * 3) < 12, qPrintable(QString::number(differ / (28 * 28 * 3))));

    Select(*form, locked);
    QCOMPARE(pane->frPreview_main->PreviewType(), ptDocument);
    QVERIFY(frame->isVisible());
    QVERIFY(frame->pnPassword->isVisible());
    QVERIFY(!frame->pnDocument->isVisible());
    QCOMPARE(frame->lblPassword->text(), QStringLiteral("This file is protected with a password."));
    QVERIFY(!frame->imgPassword->pixmap().isNull());
    QVERIFY(frame->reMain->toPlainText().isEmpty());

    // The next document shows its text again.
    Select(*form, FileByTail("REPORT.DOC"));
    // Both panels belong to the same frame, so leaving a locked document has to hide one and bring
    // back the other.
    QVERIFY(!frame->pnPassword->isVisible());
    QVERIFY(frame->pnDocument->isVisible());
    QVERIFY(frame->reMain->toPlainText().startsWith(QString::fromUtf8("Café")));
    OnPrompt = nullptr;
}

// Supplies main with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPreviewWord)
#include "tst_preview_word.moc"
