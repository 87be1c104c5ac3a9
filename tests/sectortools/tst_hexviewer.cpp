// The hex viewer as a user drives it: a disk image opened from the launcher, the go-to
// bar, the find panel with the search window, the status bar and the structure panel; and,
// below the window, the view's geometry, page cache and partial repainting, the search's
// start rules, its matcher and the grouping of structure runs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QRadioButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

#include "common/e_uLanguage.h"
#include "gui/uHelp.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "common/uViewWork.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "platform/pReadFaults.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uProperties.h"
#include "sectortools/uHexGoTo.h"
#include "sectortools/uHexView.h"
#include "sectortools/uHexViewer.h"
#include "sectortools/uHexViewerSearchCore.h"
#include "sectortools/uHexViewerStatusBar.h"

namespace {
constexpr int64_t kTiB = int64_t(1) << 40;
const QByteArray kPattern = QByteArray::fromHex("DEADBEEFCAFE");

// Writes Bytes at Offset of a file (made sparse by the caller's truncate).
bool Plant(const QString& path, int64_t offset, const QByteArray& bytes) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(offset)) == bytes.size();
    ::close(fd);
    return ok;
}
// A paint device that keeps the texts drawn on it.
class TTextRecorder : public QPaintDevice {
public:
    TTextRecorder() { engine_.Owner = this; }
    QStringList Texts;
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return 1000;
        case PdmHeight: return 1000;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class TEngine : public QPaintEngine {
    public:
        TEngine() : QPaintEngine(AllFeatures) {}
        TTextRecorder* Owner = nullptr;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& t) override { Owner->Texts << t.text(); }
        Type type() const override { return QPaintEngine::User; }
    };
    mutable TEngine engine_;
};
}  // namespace

class TestHexViewer : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QStringList prompts_;

    // Mounts an image file as a drive; its number.
    int MountImage(const QString& path) {
        if (!Drives.Mount(path.toStdString())) return -1;
        return Drives.Count() - 1;
    }
    // Opens the viewer from the main window's launcher for a drive and runs Act while it
    // is shown (the window is modal), then closes it.
    void WithViewer(int drive, const std::function<void(TfHexViewer*)>& Act, int file = -1) {
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            TfHexViewer* v = HexViewerWindow();
            if (QTest::qWaitForWindowExposed(v)) Act(v);
            ran = true;
            v->close();
        });
        ShowHexViewer(drive, file, std::string());
        QVERIFY(ran);
    }
    // A key pressed in the viewer (it is the active window again after the search).
    static void Key(TfHexViewer* v, int key) {
        QVERIFY(QTest::qWaitForWindowActive(v));
        QTest::keyClick(v->HexViewer, Qt::Key(key));
    }
    // Types a search into the find panel and presses Find.
    static void Find(TfHexViewer* v, const QString& text, bool hex, bool up) {
        v->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(v));
        QTest::keyClick(v, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(v->frmFind->isVisible());
        v->frmFind->cmbText->setEditText(text);
        (hex ? v->frmFind->rbtnHexData : v->frmFind->rbtnText)->setChecked(true);
        (up ? v->frmFind->rbDirectionUp : v->frmFind->rbDirectionDown)->setChecked(true);
        QTest::mouseClick(v->frmFind->btnFind, Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(SetUpMainFormEnvironment(dir_.filePath(QStringLiteral("run")), dir_.path()));
        Settings = TSettings{};
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts_ << QString::fromStdString(text);
            return TPromptResult::Ok;
        };
        InstallHexViewer();
    }

    // ---- Below the window -------------------------------------------------------------

    void layoutMaths_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("visible");
        QTest::newRow("empty") << qint64(0) << 30;
        QTest::newRow("one line") << qint64(16) << 30;
        QTest::newRow("a sector and a byte") << qint64(513) << 30;
        QTest::newRow("64 KiB") << qint64(65536) << 30;
        QTest::newRow("3 TiB, beyond the scroll bar's range") << qint64(3 * kTiB) << 37;
        QTest::newRow("8 EiB less one") << qint64(INT64_MAX) << 10;
    }
    void layoutMaths() {
        QFETCH(qint64, size);
        QFETCH(int, visible);
        THexLayout l;
        l.SetDataSize(size);
        l.SetBytesPerSector(512);
        const int64_t maxTop = l.MaxTopLine(visible);
        QCOMPARE(maxTop, std::max<int64_t>(0, (size + 15) / 16 - visible));
        // The ends of the scroll bar are exactly the first and the last page.
        QCOMPARE(l.ScrollValueOfLine(0, visible), 0);
        QCOMPARE(l.ScrollValueOfLine(maxTop, visible), l.ScrollMaximum(visible));
        QCOMPARE(l.LineOfScrollValue(l.ScrollMaximum(visible), visible), maxTop);
        QCOMPARE(l.LineOfScrollValue(0, visible), int64_t(0));
        QVERIFY(l.ScrollMaximum(visible) <= THexLayout::kMaxScrollValue);
        // Values rise with lines, and a value leads back to a line at or before the one it
        // came from.
        for (int64_t line : {maxTop / 3, maxTop / 2, maxTop - 1}) {
            if (line <= 0) continue;
            const int v = l.ScrollValueOfLine(line, visible);
            QVERIFY(v <= l.ScrollValueOfLine(line + 1, visible));
            QVERIFY(l.LineOfScrollValue(v, visible) <= line);
        }
        QVERIFY(l.OffsetDigits() >= 8);
    }

    void layoutColumnsAndSectors() {
        THexLayout l;
        l.SetDataSize(4096);
        l.SetBytesPerSector(512);
        QVERIFY(!l.StartsSector(0));
        QVERIFY(l.StartsSector(32));  // byte 512
        QVERIFY(!l.StartsSector(33));
        QCOMPARE(l.LineOfSector(3), int64_t(96));
        QCOMPARE(l.BytesInLine(255), 16);
        QCOMPARE(l.BytesInLine(256), 0);
        // Hit tests of both columns land on the byte whose cells they touch.
        const int hex = l.HexColumnStart();
        QCOMPARE(l.HitTest(hex + THexLayout::HexCellOfByte(0)).Index, 0);
        QCOMPARE(l.HitTest(hex + THexLayout::HexCellOfByte(9) + 1).Index, 9);
        QCOMPARE(int(l.HitTest(l.TextColumnStart() + 15.5).Area), int(THexLayout::TArea::Text));
        QCOMPARE(l.HitTest(l.TextColumnStart() + 15.5).Index, 15);
        QCOMPARE(int(l.HitTest(2).Area), int(THexLayout::TArea::Offset));
        // A sector size that is not a multiple of the line still draws its lines.
        l.SetBytesPerSector(520);
        QVERIFY(l.StartsSector(32));
    }

    void pageCacheReadsEachPageOnce() {
        std::vector<uint8_t> data(1 << 20);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
        THexPageCache cache;
        cache.SetSource(std::make_shared<THexMemorySource>(data));
        uint8_t buf[5000];
        QCOMPARE(cache.Read(4090, buf, 5000), int64_t(5000));
        QCOMPARE(buf[0], data[4090]);
        QCOMPARE(buf[4999], data[9089]);
        const uint64_t fetched = cache.Fetches();
        QCOMPARE(fetched, uint64_t(3));
        cache.Read(4100, buf, 100);  // already held
        QCOMPARE(cache.Fetches(), fetched);
        QCOMPARE(cache.Read(int64_t(data.size()) - 3, buf, 100), int64_t(3));  // never past the end
        QCOMPARE(cache.Read(int64_t(data.size()), buf, 1), int64_t(0));
    }

    void searchStart_data() {
        QTest::addColumn<bool>("backward");
        QTest::addColumn<qint64>("selStart");
        QTest::addColumn<qint64>("selLength");
        QTest::addColumn<qint64>("topByte");
        QTest::addColumn<qint64>("blockBytes");
        QTest::addColumn<bool>("searches");
        QTest::addColumn<qint64>("block");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("forward after bytes 100-199") << false << 100LL << 100LL << 0LL << 65536LL << true << 0LL << 200LL;
        QTest::newRow("forward after a selection ending at 1000") << false << 900LL << 100LL << 0LL << 65536LL << true << 512LL << 488LL;
        QTest::newRow("forward from the top row") << false << 0LL << 0LL << 5120LL << 65536LL << true << 5120LL << 0LL;
        QTest::newRow("backward at the top row 0") << true << 0LL << 0LL << 0LL << 32768LL << false << 0LL << 0LL;
        QTest::newRow("backward at top row sector 5, 64-sector blocks") << true << 0LL << 0LL << 2560LL << 32768LL << true << 0LL << 2559LL;
        QTest::newRow("backward at a block's first sector") << true << 0LL << 0LL << 65536LL << 65536LL << true << 0LL << 65535LL;
        QTest::newRow("backward from a selection at byte 1") << true << 1LL << 1LL << 0LL << 65536LL << true << 0LL << 0LL;
        QTest::newRow("backward from a selection at byte 0") << true << 0LL << 1LL << 0LL << 65536LL << false << 0LL << 0LL;
    }
    void searchStart() {
        QFETCH(bool, backward);
        QFETCH(qint64, selStart);
        QFETCH(qint64, selLength);
        QFETCH(qint64, topByte);
        QFETCH(qint64, blockBytes);
        QFETCH(bool, searches);
        int64_t block = -1, offset = -1;
        QCOMPARE(HexSearchStart(backward, selStart, selLength, topByte, block, offset, blockBytes), searches);
        if (!searches) return;
        QTEST(qint64(block), "block");
        QTEST(qint64(offset), "offset");
    }

    void hexTextAndMatcher() {
        std::vector<uint8_t> b;
        QVERIFY(HexTextToBytes("ABC", b));
        QCOMPARE(b, (std::vector<uint8_t>{0x0A, 0xBC}));
        QVERIFY(HexTextToBytes("de ad", b));
        QCOMPARE(b, (std::vector<uint8_t>{0xDE, 0xAD}));
        QVERIFY(!HexTextToBytes("ZZ", b));
        QVERIFY(!HexTextToBytes("0x41", b));
        QVERIFY(!HexTextToBytes("", b));
        const std::vector<uint8_t> block{1, 2, 3, 4, 5, 1, 2};
        const std::vector<uint8_t> p12{1, 2};
        int64_t pos = -1;
        QVERIFY(FindBytes(block, p12, 1, false, pos));
        QCOMPARE(pos, int64_t(5));  // ends on the block's last byte
        QVERIFY(FindBytes(block, p12, 6, true, pos));
        QCOMPARE(pos, int64_t(5));
        QVERIFY(FindBytes(block, p12, 4, true, pos));
        QCOMPARE(pos, int64_t(0));
        QVERIFY(!FindBytes(block, p12, 6, false, pos));
        QVERIFY(!FindBytes(block, std::vector<uint8_t>(8, 1), 0, false, pos));  // L > N
        QVERIFY(!FindBytes(block, {}, 0, false, pos));
        // Every start in both directions over a block long enough for the matcher's steps of
        // 32 places, with few byte values (many near misses): the first hit in the scan's
        // order, as a plain scan finds it.
        std::vector<uint8_t> big(300);
        uint32_t x = 7;
        for (uint8_t& c : big) {
            x = x * 1103515245u + 12345u;
            c = uint8_t((x >> 16) % 4);
        }
        const std::vector<uint8_t> pat{1, 2, 3};
        const int64_t last = int64_t(big.size() - pat.size());
        for (int64_t start = 0; start < int64_t(big.size()); ++start) {
            for (const bool back : {false, true}) {
                int64_t want = -1;
                auto at = [&](int64_t p) { return std::equal(pat.begin(), pat.end(), big.begin() + p); };
                if (!back) {
                    for (int64_t p = start; p <= last && want < 0; ++p)
                        if (at(p)) want = p;
                } else {
                    for (int64_t p = std::min(start, last); p >= 0 && want < 0; --p)
                        if (at(p)) want = p;
                }
                int64_t got = -1;
                QCOMPARE(FindBytes(big, pat, start, back, got), want >= 0);
                if (want >= 0) QCOMPARE(got, want);
            }
        }
    }

    void groupingRuns() {
        // MFT records at sectors 0, 2, 4, 100, 102 with records of 2 sectors: runs of 3 and 2.
        const auto mft = GroupMFTRecords({0, 2, 4, 100, 102}, 2);
        QCOMPARE(mft.size(), size_t(2));
        QCOMPARE(mft[0].size(), size_t(3));
        QCOMPARE(mft[1].size(), size_t(2));
        QCOMPARE(mft[1][0].MFTNumber, int64_t(3));
        QCOMPARE(mft[1][0].SectorNumber, int64_t(100));
        const auto file = GroupFileSectors({10, 11, 12, -1, -1, 40, 41});
        QCOMPARE(file.size(), size_t(3));
        QCOMPARE(file[1].SectorInDrive, int64_t(-1));
        QCOMPARE(file[1].Count, int64_t(2));
        QCOMPARE(file[2].SectorInFile, int64_t(5));
        // A FAT file of 3,000 bytes, 4 sectors a cluster, in two adjacent clusters: one run of 6.
        const auto fat = FATFileRuns(5, 4, 100, 6, 1000, [](uint32_t c) { return c + 1; });
        QCOMPARE(fat.size(), size_t(1));
        QCOMPARE(fat[0].SectorInDrive, int64_t(112));
        QCOMPARE(fat[0].Count, int64_t(6));
        // A chain that loops back on itself ends.
        const auto loop = FATFileRuns(5, 1, 0, 1000000, 1000, [](uint32_t) { return 5u; });
        QVERIFY(!loop.empty());
    }

    void statusBarTexts() {
        QCOMPARE(TfrmHexViewerStatusBar::SelectionText(16, 1), QStringLiteral("10 - 10"));
        QCOMPARE(TfrmHexViewerStatusBar::SelectionText(0, 0), QString());
        QCOMPARE(TfrmHexViewerStatusBar::SectorText(12, 5), QStringLiteral("12"));
        QVERIFY(TfrmHexViewerStatusBar::SectorText(0, 0).contains(QLatin1Char('0')));
    }

    void viewRepaintsOnlyWhatChanged() {
        THexView v;
        v.resize(700, 420);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.SetSource(std::make_shared<THexMemorySource>(std::vector<uint8_t>(1 << 20, 0x41)));
        v.repaint();
        QCoreApplication::processEvents();
        const int visible = v.VisibleLines();
        QVERIFY(visible > 10);
        uint64_t before = v.PaintedLines();
        v.SetSelection(40, 4, false, true);  // inside line 2
        QCoreApplication::processEvents();
        QVERIFY(v.PaintedLines() - before <= 2);
        QVERIFY(v.PaintedLines() > before);
        before = v.PaintedLines();
        v.GoToLine(v.TopLine() + 1);  // one line scrolled: one new line drawn
        QCoreApplication::processEvents();
        QVERIFY(v.PaintedLines() - before <= 3);
        // Keys: Shift+Right twice selects two bytes from the caret.
        v.SetSelection(100, 0, true, true);
        QTest::keyClick(v.viewport(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&v, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(v.SelStart(), int64_t(100));
        QCOMPARE(v.SelLength(), int64_t(2));
    }

    void goToDialogKeepsItsChoices() {
        TfHexGoTo* d = HexGoTo();
        bool ran = false;
        auto first = [&] {
            QVERIFY(QTest::qWaitForWindowExposed(d));
            d->cbHex->setChecked(true);
            d->cmbBytes->setCurrentIndex(1);
            d->edPosition->selectAll();
            QTest::keyClicks(d->edPosition, QStringLiteral("1G"));  // not hex: red, Go refused
            QVERIFY(!IsGotoEditValid(d->edPosition));
            QTest::mouseClick(d->btnGo, Qt::LeftButton);
            QVERIFY(d->isVisible());
            d->edPosition->selectAll();
            QTest::keyClicks(d->edPosition, QStringLiteral("1F"));
            QTest::keyClick(d->edPosition, Qt::Key_Up, Qt::ControlModifier);  // +16
            QCOMPARE(d->edPosition->text(), QStringLiteral("2F"));
            ran = true;
            QTest::mouseClick(d->btnGo, Qt::LeftButton);
        };
        QTimer::singleShot(0, this, [&] {
            first();
            if (d->isVisible()) d->reject();
        });
        QCOMPARE(d->exec(), int(QDialog::Accepted));
        QVERIFY(ran);
        QCOMPARE(d->Position(), int64_t(0x2F));
        QCOMPARE(d->Unit(), 1);
        // Shown again: the position, unit and hex mode stayed; Esc closes it.
        auto second = [&] {
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QCOMPARE(d->edPosition->text(), QStringLiteral("2F"));
            QTest::keyClick(d->edPosition, Qt::Key_Escape);
        };
        QTimer::singleShot(0, this, [&] {
            second();
            if (d->isVisible()) d->accept();
        });
        QCOMPARE(d->exec(), int(QDialog::Rejected));
        QVERIFY(d->cbHex->isChecked());
    }

    // ---- The window -------------------------------------------------------------------

    void sparseThreeTiBImageGoesToItsLastSector() {
        const QString path = dir_.filePath(QStringLiteral("huge.img"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(3 * kTiB));
        f.close();
        const int64_t size = 3 * kTiB;
        const int64_t lastSector = size / 512 - 1;
        QVERIFY(Plant(path, lastSector * 512, QByteArray("LASTSECT")));
        QVERIFY(Plant(path, size - 8, QByteArray("ENDMARK!")));
        const int drive = MountImage(path);
        QVERIFY(drive >= 0);
        WithViewer(drive, [&](TfHexViewer* v) {
            QCOMPARE(v->HexViewer->DataSize(), size);
            QCOMPARE(v->FSectorsCount, lastSector + 1);
            QVERIFY(v->pnPhysical->isVisible());  // a disk image is a disk
            QCOMPARE(int(v->RightInfoKind), int(rikVolumes));    // its volumes: none known
            QVERIFY(!v->vstRightInfo->isVisible());
            v->cmbBytes->setCurrentIndex(1);      // Sector
            v->cbGotoHexMode->setChecked(false);
            v->edGoto->selectAll();
            QTest::keyClicks(v->edGoto, QString::number(lastSector));
            THexView* h = v->HexViewer;
            const int64_t sectorLine = h->Layout().LineOfSector(lastSector);
            const int64_t lastLine = h->Layout().LineCount() - 1;
            QCOMPARE(h->TopLine(), sectorLine);
            QVERIFY(h->LineText(sectorLine).startsWith(QStringLiteral("2FFFFFFFE00  4C 41 53 54 53 45 43 54")));
            // Ctrl+End in the view shows the data's last line.
            h->setFocus();
            QTest::keyClick(h, Qt::Key_End, Qt::ControlModifier);
            QVERIFY(lastLine >= h->TopLine() && lastLine < h->TopLine() + h->VisibleLines());
            QVERIFY(h->LineText(lastLine).endsWith(QStringLiteral("45 4E 44 4D 41 52 4B 21  ........ENDMARK!")));
            // The status bar names the top row's sector of the count.
            int64_t top = 0;
            QVERIFY(h->GetCurrentSector(0, top));
            QCOMPARE(v->frmStatusBar->lblValue0->text(), TfrmHexViewerStatusBar::SectorText(top, lastSector + 1));
            // Hex mode and the arrow keys: FF sectors, then Ctrl+Up adds 16.
            v->cbGotoHexMode->setChecked(true);
            v->edGoto->selectAll();
            QTest::keyClicks(v->edGoto, QStringLiteral("FF"));
            QCOMPARE(v->GotoPos, int64_t(255));
            QCOMPARE(h->TopLine(), h->Layout().LineOfSector(255));
            v->cbGotoHexMode->setChecked(false);
            QCOMPARE(v->edGoto->text(), QStringLiteral("255"));
            v->cbGotoHexMode->setChecked(true);
            QTest::keyClick(v->edGoto, Qt::Key_Up, Qt::ControlModifier);
            QCOMPARE(v->GotoPos, int64_t(255 + 16));
            QCOMPARE(v->edGoto->text(), QStringLiteral("10F"));
            // A number that cannot be read turns red and moves nothing.
            v->cbGotoHexMode->setChecked(false);
            v->edGoto->selectAll();
            QTest::keyClicks(v->edGoto, QStringLiteral("12x"));
            QVERIFY(!IsGotoEditValid(v->edGoto));
            QCOMPARE(v->GotoPos, int64_t(12));
        });
    }

    // A sector the disk cannot give is never shown as data: its bytes are "??" in the
    // unreadable colour and the status bar names it with why, while the sectors round it
    // show their bytes. The disk image's sector 5 fails at the platform layer.
    void unreadableSectorShowsAsUnreadable() {
        const QString path = dir_.filePath(QStringLiteral("badsector.img"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray(64 * 512, char(0x5A))) == 64 * 512);
        f.close();
        const int drive = MountImage(path);
        QVERIFY(drive >= 0);
        QVERIFY(davensil::platform::SetReadFaults("badsector.img=5"));
        CloseDrive();
        WithViewer(drive, [&](TfHexViewer* v) {
            THexView* h = v->HexViewer;
            QLabel* error = v->frmStatusBar->lblReadError;
            // Sector 0 at the top reads whole: nothing is named.
            QVERIFY(!error->isVisible());
            v->cmbBytes->setCurrentIndex(1);  // Sector
            v->cbGotoHexMode->setChecked(false);
            v->edGoto->selectAll();
            QTest::keyClicks(v->edGoto, QStringLiteral("5"));
            const int64_t bad = h->Layout().LineOfSector(5);
            QCOMPARE(h->TopLine(), bad);
            QTRY_VERIFY(error->isVisible());
            QVERIFY2(error->text().startsWith(QStringLiteral("Sector 5 could not be read: ")) &&
                         error->text().contains(QString::fromUtf8(std::strerror(EIO))),
                     qPrintable(error->text()));
            QVERIFY2(h->LineText(bad).contains(QStringLiteral("?? ?? ?? ?? ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ??")),
                     qPrintable(h->LineText(bad)));
            QVERIFY(!h->LineText(bad).contains(QStringLiteral("5A")));
            // The last line of sector 5 too, and not one byte of sector 6 or 4.
            QVERIFY(h->LineText(h->Layout().LineOfSector(6) - 1).contains(QStringLiteral("?? ??")));
            QVERIFY(h->LineText(h->Layout().LineOfSector(6)).contains(QStringLiteral("5A 5A 5A")));
            QVERIFY(h->LineText(bad - 1).contains(QStringLiteral("5A 5A 5A")));
            // The unreadable bytes are drawn in their own colour.
            const QImage shot = h->viewport()->grab().toImage();
            const QColor red = h->TextColorUnreadable;
            bool drawn = false;
            for (int y = 0; y < h->LineHeight() && !drawn; ++y)
                for (int x = 0; x < shot.width() && !drawn; ++x)
                    if (shot.pixelColor(x, y) == red) drawn = true;
            QVERIFY(drawn);
            // Back at sector 0 the line goes again.
            v->edGoto->selectAll();
            QTest::keyClicks(v->edGoto, QStringLiteral("0"));
            QTRY_VERIFY(!error->isVisible());
        });
        davensil::platform::SetReadFaults("");
        CloseDrive();
    }

    // Bad sectors in the middle of one large read: the viewer and the search read round
    // them through the sector reader. Exactly those sectors show "??" and are named; the
    // search never matches their bytes (zeros are found nowhere else here), finds what lies
    // just after them in the same block, and says how many sectors it could not read.
    void badSectorsInsideALargeReadAreExactlyTheUnreadableOnes() {
        const QString path = dir_.filePath(QStringLiteral("badrun.img"));
        QByteArray data(2048 * 512, char(0x5A));
        data.replace(300 * 512, 6, QByteArray("NEEDLE"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(data) == data.size());
        f.close();
        const int drive = MountImage(path);
        QVERIFY(drive >= 0);
        QVERIFY(davensil::platform::SetReadFaults("badrun.img=290-297,1000"));
        CloseDrive();
        WithViewer(drive, [&](TfHexViewer* v) {
            THexView* h = v->HexViewer;
            // Zeros lie only in the bad sectors: a search from the top finds none of them.
            prompts_.clear();
            h->SetSelection(0, 0, true, true);
            Find(v, QStringLiteral("00000000"), true, false);
            QVERIFY(!v->FFound);
            QCOMPARE(prompts_.size(), 1);
            QVERIFY2(prompts_[0].contains(QStringLiteral("9 sectors could not be read and were not searched.")),
                     qPrintable(prompts_[0]));
            // What lies 2 sectors after the bad run, in the same block, is found.
            prompts_.clear();
            h->SetSelection(0, 0, true, true);
            Find(v, QStringLiteral("4E4545444C45"), true, false);
            QVERIFY(v->FFound);
            QCOMPARE(h->SelStart(), int64_t(300 * 512));
            QCOMPARE(prompts_.size(), 1);
            QVERIFY2(prompts_[0].contains(QStringLiteral("8 sectors could not be read")), qPrintable(prompts_[0]));
            // The view: sector 289 and 298 hold their bytes, 290 to 297 are unreadable.
            const THexLayout& l = h->Layout();
            v->cmbBytes->setCurrentIndex(1);  // Sector
            v->cbGotoHexMode->setChecked(false);
            v->edGoto->selectAll();
            QTest::keyClicks(v->edGoto, QStringLiteral("290"));
            QCOMPARE(h->TopLine(), l.LineOfSector(290));
            QTRY_VERIFY(v->frmStatusBar->lblReadError->isVisible());
            QVERIFY(h->LineText(l.LineOfSector(290) - 1).contains(QStringLiteral("5A 5A 5A")));
            QVERIFY(h->LineText(l.LineOfSector(290)).contains(QStringLiteral("?? ?? ??")));
            QVERIFY(h->LineText(l.LineOfSector(298) - 1).contains(QStringLiteral("?? ?? ??")));
            QVERIFY(!h->LineText(l.LineOfSector(298) - 1).contains(QStringLiteral("5A")));
            QVERIFY(h->LineText(l.LineOfSector(298)).contains(QStringLiteral("5A 5A 5A")));
            const QString error = v->frmStatusBar->lblReadError->text();
            QVERIFY2(error.startsWith(QStringLiteral("Sector 290 could not be read: ")), qPrintable(error));
            QVERIFY2(error.contains(QString::fromUtf8(std::strerror(EIO))), qPrintable(error));
            // Exactly the bad sectors were noted, each once.
            QCOMPARE(int(v->UnreadableSectors.size()), 9);
            QCOMPARE(v->UnreadableSectors.begin()->first, int64_t(290));
            QCOMPARE(v->UnreadableSectors.rbegin()->first, int64_t(1000));
        });
        davensil::platform::SetReadFaults("");
        CloseDrive();
    }

    void searchFindsPatternsAcrossBlockEdges() {
        const QString path = dir_.filePath(QStringLiteral("blocks.img"));
        QByteArray data(3 * 65536 + 1024, char(0x11));
        data.replace(65536 - 3, kPattern.size(), kPattern);      // straddles the first edge
        data.replace(2 * 65536 - 2, kPattern.size(), kPattern);  // and the second
        data.replace(4999, 13, QByteArray(" Hello World "));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        const int drive = MountImage(path);
        QVERIFY(drive >= 0);
        WithViewer(drive, [&](TfHexViewer* v) {
            THexView* h = v->HexViewer;
            prompts_.clear();
            Find(v, QStringLiteral("DEADBEEFCAFE"), true, false);
            QVERIFY(v->FFound);
            QCOMPARE(h->SelStart(), int64_t(65536 - 3));
            QCOMPARE(h->SelLength(), int64_t(6));
            QCOMPARE(v->frmStatusBar->lblValue1->text(), QStringLiteral("FFFD - 10002"));
            Key(v, Qt::Key_F3);  // Find next starts after the hit
            QCOMPARE(h->SelStart(), int64_t(2 * 65536 - 2));
            Key(v, Qt::Key_F3);  // nothing further
            QVERIFY(!v->FFound);
            QCOMPARE(prompts_.size(), 1);
            // Backward from past the end of the data: the later hit, then the earlier one.
            h->SetSelection(3 * 65536 + 900, 1, true, true);
            Find(v, QStringLiteral("de ad be ef ca fe"), true, true);
            QCOMPARE(h->SelStart(), int64_t(2 * 65536 - 2));
            Key(v, Qt::Key_F3);
            QCOMPARE(h->SelStart(), int64_t(65536 - 3));
            // Text in the view's encoding: any case, then case-sensitive, then whole words.
            h->SetSelection(0, 0, true, true);
            Find(v, QStringLiteral("hello"), false, false);
            QCOMPARE(h->SelStart(), int64_t(5000));
            QCOMPARE(h->SelLength(), int64_t(5));
            h->SetSelection(0, 0, true, true);
            v->frmFind->cbCaseSensitive->setChecked(true);
            Find(v, QStringLiteral("hello"), false, false);
            QVERIFY(!v->FFound);
            v->frmFind->cbCaseSensitive->setChecked(false);
            v->frmFind->cbWholeWords->setChecked(true);
            h->SetSelection(0, 0, true, true);
            Find(v, QStringLiteral("Hell"), false, false);
            QVERIFY(!v->FFound);
            Find(v, QStringLiteral("WORLD"), false, false);
            QCOMPARE(h->SelStart(), int64_t(5006));
            v->frmFind->cbWholeWords->setChecked(false);
        });
    }

    void searchNeverMatchesFillerPastTheEnd() {
        const QString path = dir_.filePath(QStringLiteral("filler.img"));
        // Whole sectors, but not whole search blocks: the last block reaches past the end.
        QByteArray data(65536 + 512, char(0xFF));
        data[int(data.size()) - 1] = char(0xAB);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        const int drive = MountImage(path);
        QVERIFY(drive >= 0);
        WithViewer(drive, [&](TfHexViewer* v) {
            for (const char* pattern : {"AB00", "0000", "00"}) {
                prompts_.clear();
                v->HexViewer->SetSelection(0, 0, true, true);
                Find(v, QString::fromLatin1(pattern), true, false);
                QVERIFY2(!v->FFound, pattern);
                QCOMPARE(prompts_.size(), 1);  // the not-found box
            }
            Find(v, QStringLiteral("FFAB"), true, false);  // the data's own last bytes are found
            QVERIFY(v->FFound);
            QCOMPARE(v->HexViewer->SelStart(), int64_t(data.size() - 2));
        });
    }
    // The search box takes the pattern as typed: the history is offered by its list, not
    // completed into the edit.
    void searchBoxTakesThePatternAsTyped() {
        const QString path = dir_.filePath(QStringLiteral("typed.img"));
        QByteArray data(65536, char(0x22));
        data.replace(3000, kPattern.size(), kPattern);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        const int drive = MountImage(path);
        QVERIFY(drive >= 0);
        WithViewer(drive, [&](TfHexViewer* v) {
            // A longer pattern searched first stands in the history.
            prompts_.clear();
            Find(v, QStringLiteral("DEADBEEFCAFEBABE"), true, false);
            QVERIFY(!v->FFound);
            v->HexViewer->SetSelection(0, 0, true, true);
            v->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(v));
            QTest::keyClick(v, Qt::Key_F, Qt::ControlModifier);
            QLineEdit* edit = v->frmFind->cmbText->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("DEADBEEFCAFE"));
            QCOMPARE(v->frmFind->cmbText->currentText(), QStringLiteral("DEADBEEFCAFE"));
            QTest::mouseClick(v->frmFind->btnFind, Qt::LeftButton);
            QVERIFY(v->FFound);
            QCOMPARE(v->HexViewer->SelStart(), int64_t(3000));
            QCOMPARE(v->HexViewer->SelLength(), int64_t(6));
        });
    }

    // Rows past the end of the data stay empty: no offset is drawn for them.
    void noRowPastTheEnd() {
        THexView view;
        view.resize(600, 300);
        view.SetSource(std::make_shared<THexMemorySource>(std::vector<uint8_t>(32, 0x41)));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage shot = view.viewport()->grab().toImage();
        const QColor base = view.palette().color(QPalette::Base);
        const int h = view.LineHeight();
        // Line 1 holds data; the row below it (offset 20) holds nothing at all.
        bool ink = false;
        for (int y = 2 * h + 1; y < 3 * h - 1; ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) != base) ink = true;
        QVERIFY(!ink);
        QVERIFY(view.LineText(1).contains(QStringLiteral("41 41")));
    }

    // A disk's volumes in the structure panel: each caption is drawn once; Properties of a
    // volume comes up over the viewer; F1 brings the help in front of the modal viewer,
    // and its Close works while the viewer is open.
    void diskVolumesPropertiesAndHelpOverTheViewer() {
        const QString img = dir_.filePath(QStringLiteral("devices/parts.img"));
        const QString cmd = QStringLiteral("truncate -s 24M '%1' && printf 'label: dos\nstart=2048, size=20480, type=6\n' | "
                                           "sfdisk -q '%1' && mkfs.fat -F 16 --offset 2048 -n VOLONE '%1' 10240 >/dev/null 2>&1")
                                .arg(img);
        if (std::system(cmd.toLocal8Bit().constData()) != 0) QSKIP("sfdisk or mkfs.fat is missing");
        // The image as a fixed disk of the computer with its volume.
        const QString manifest = dir_.filePath(QStringLiteral("devices/devices.ini"));
        auto writeManifest = [&](const QByteArray& text) {
            QFile m(manifest);
            return m.open(QIODevice::WriteOnly) && m.write(text) == text.size();
        };
        QVERIFY(writeManifest(QStringLiteral("[sda]\nkind=disk\nfile=parts.img\nmodel=Fixture Disk\n\n[sda1]\nkind=volume\n"
                                             "parent=sda\npartition=1\nstart=2048\nsize=20480\n").toUtf8()));
        Drives.Fill();
        int drive = -1;
        for (int i = 0; i < Drives.Count(); ++i)
            if (Drives.IsPhysical(i)) drive = i;
        QVERIFY(drive >= 0);
        QStringList painted;
        QString caption;
        QWidget* propertiesOwner = nullptr;
        bool helpShown = false, helpOwned = false, helpClosed = false;
        WithViewer(drive, [&](TfHexViewer* v) {
            QCOMPARE(int(v->RightInfoKind), int(rikVolumes));
            const bool panelWasShown = v->pnRightInfo->isVisible();
            if (!panelWasShown) QTest::mouseClick(v->sbtnRightInfoShow, Qt::LeftButton);
            QVERIFY(!v->RightInfoPartitions.empty());
            QVERIFY(v->vstRightInfo->isVisible());
            caption = QString::fromStdString(Drives.List[size_t(v->RightInfoPartitions[0])].Caption);
            TTextRecorder recorder;
            v->vstRightInfo->viewport()->render(&recorder);
            painted = recorder.Texts;

            v->vstRightInfo->setCurrentIndex(v->vstRightInfo->model()->index(0, 0));
            mainformtest::TAnswerer answer([&](QWidget* w) {
                if (w != fProperties()) return;
                propertiesOwner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
                fProperties()->btnCancel->click();
            });
            QVERIFY(v->actRightInfoProperties->isEnabled());
            v->actRightInfoProperties->trigger();

            v->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(v));
            QVERIFY(v->actHelp->isVisible());
            v->actHelp->trigger();  // F1 or the tool bar's Help
            THelpWindow* help = HelpWindow();
            helpShown = help->isVisible();
            helpOwned = help->parentWidget() == v;
            QVERIFY(QTest::qWaitForWindowExposed(help));
            auto* close = help->findChild<QPushButton*>(QStringLiteral("btnClose"));
            QVERIFY(close);
            // A click as the window system delivers it: a window the modal viewer blocks
            // would not get it.
            QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, close->mapTo(help, close->rect().center()));
            QTRY_VERIFY(!help->isVisible());
            helpClosed = true;
            if (!panelWasShown) QTest::mouseClick(v->sbtnRightInfoShow, Qt::LeftButton);
        });
        QVERIFY(writeManifest(QByteArray()));
        Drives.Fill();
        QCOMPARE(painted.count(caption), 1);
        QVERIFY(propertiesOwner != nullptr);
        QCOMPARE(propertiesOwner, static_cast<QWidget*>(HexViewerWindow()));
        QVERIFY(helpShown);
        QVERIFY(helpOwned);
        QVERIFY(helpClosed);
    }

    void fatVolumeAndFileStructure() {
        const QString img = dir_.filePath(QStringLiteral("fat32.img"));
        const QString src = dir_.filePath(QStringLiteral("data.bin"));
        QByteArray content(20000, 0);
        for (int i = 0; i < content.size(); ++i) content[i] = char('A' + i % 26);
        QFile s(src);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write(content);
        s.close();
        const QString cmd = QStringLiteral("truncate -s 40M '%1' && mkfs.fat -F 32 -s 1 -n HEXVOL '%1' >/dev/null && "
                                           "MTOOLS_SKIP_CHECK=1 mcopy -i '%1' '%2' ::DATA.BIN").arg(img, src);
        if (std::system(cmd.toLocal8Bit().constData()) != 0) QSKIP("mkfs.fat or mtools is missing");
        const int drive = MountImage(img);
        QVERIFY(drive >= 0);
        QCOMPARE(int(Drives.List[size_t(drive)].DriveSystem), int(dsFAT32));
        // The volume: its page and its structure; a cell row moves the view to its cluster.
        WithViewer(drive, [&](TfHexViewer* v) {
            QVERIFY(v->pnVolume->isVisible());
            QCOMPARE(v->InfoValue("lblVolumeSystem")->text(), QStringLiteral("FAT32"));
            QCOMPARE(int(v->RightInfoKind), int(rikFAT));
            // The panel is hidden at first; its strip button shows it.
            QVERIFY(!v->pnRightInfo->isVisible());
            QTest::mouseClick(v->sbtnRightInfoShow, Qt::LeftButton);
            QVERIFY(v->vstRightInfo->isVisible());
            const TDriveInfo& d = Drives.List[size_t(drive)];
            QAbstractItemModel* m = v->vstRightInfo->model();
            QCOMPARE(m->rowCount(), d.FATInfo.FATCount + 3);
            const QModelIndex boot = m->index(0, 0);
            QCOMPARE(m->rowCount(boot), 2);  // sectors 0 and 6
            QCOMPARE(m->index(1, 1, boot).data().toString(), QStringLiteral("Sector 6"));
            const QModelIndex copy = m->index(1, 0);
            QCOMPARE(m->index(0, 0, copy).data().toString(), QStringLiteral("2"));
            v->vstRightInfo->setCurrentIndex(m->index(3, 0, copy));  // cluster 5
            const int64_t sector = 3 * d.FATInfo.SectorsPerCluster + d.FATInfo.DataFirstSector;
            QCOMPARE(v->HexViewer->TopLine(), sector * 512 / 16);
            v->vstRightInfo->setCurrentIndex(m->index(0, 1, boot));
            QCOMPARE(v->HexViewer->TopLine(), int64_t(0));
        });
        // A found file: its own bytes, its page, and its sectors in one run.
        IsAnalysing = true;
        {
            // Stands for the analysis the user ran from the window.
            const TUserCommand command;
            FAT.AnalyseSystem(drive);
        }
        IsAnalysing = false;
        int file = -1;
        for (int i = 0; i < Files.Count(); ++i)
            if (SameTextUtf8(Files.List[size_t(i)].FileInfo.strName, "DATA.BIN")) file = i;
        QVERIFY(file >= 0);
        WithViewer(
            drive,
            [&](TfHexViewer* v) {
                QVERIFY(v->pnFile->isVisible());
                QCOMPARE(v->HexViewer->DataSize(), int64_t(content.size()));
                QCOMPARE(v->FSectorsCount, int64_t((content.size() + 511) / 512));
                // Its bytes are read beside the window's thread: they show once they came.
                QTRY_VERIFY(v->HexViewer->LineText(0).endsWith(QStringLiteral("ABCDEFGHIJKLMNOP")));
                QCOMPARE(int(v->RightInfoKind), int(rikFileSectors));
                QAbstractItemModel* m = v->vstRightInfo->model();
                QCOMPARE(m->rowCount(), 1);
                QCOMPARE(m->rowCount(m->index(0, 0)), int(v->FSectorsCount));
                // A sector row moves the view to that sector of the file, not of the drive.
                v->vstRightInfo->setCurrentIndex(m->index(2, 0, m->index(0, 0)));
                QCOMPARE(v->HexViewer->TopLine(), int64_t(2 * 512 / 16));
            },
            file);
    }
};

QTEST_MAIN(TestHexViewer)
#include "tst_hexviewer.moc"
