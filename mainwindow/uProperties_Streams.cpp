// The data-streams and details pages of the properties dialog. The stream view reads the
// selected stream on demand through ReadFileData (a stream's size comes from the disk and
// is never allocated); a stream is saved whole to a file the user chooses, under the modal
// progress window, and the message tells whether it was saved.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uProperties.h"

// A read-only hex and text view over bytes read on demand: 16 bytes a line, the offset,
// the bytes in hex and as text; a line marks each sector start when a sector size is set.
class THexStreamView : public QAbstractScrollArea {
public:
    explicit THexStreamView(QWidget* parent) : QAbstractScrollArea(parent) {
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Refresh(); });
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
    }
    // Reads Count bytes from Offset; fewer bytes than asked are shown as zero bytes.
    std::function<std::vector<uint8_t>(int64_t Offset, int64_t Count)> OnRead;
    int64_t Size = 0;
    int SectorSize = 0;

    void Open(int64_t aSize, int aSectorSize) {
        Size = std::max<int64_t>(0, aSize);
        SectorSize = aSectorSize;
        verticalScrollBar()->setValue(0);
        UpdateRange();
        Refresh();
    }
    // The text of line Line (tests read what the view shows).
    QString LineText(int64_t Line) {
        const int64_t start = Line * 16;
        if (start >= Size || !OnRead) return {};
        std::vector<uint8_t> b = OnRead(start, std::min<int64_t>(16, Size - start));
        b.resize(size_t(std::min<int64_t>(16, Size - start)), 0);
        QString hex, text;
        for (uint8_t c : b) {
            hex += QStringLiteral("%1 ").arg(c, 2, 16, QLatin1Char('0')).toUpper();
            text += (c >= 32 && c < 127) ? QLatin1Char(char(c)) : QLatin1Char('.');
        }
        return QStringLiteral("%1  %2 %3").arg(start, 12, 16, QLatin1Char('0')).arg(hex.leftJustified(48)).arg(text);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        UpdateRange();
        Refresh();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
        const int h = fontMetrics().height();
        const int64_t first = verticalScrollBar()->value();
        const int x = -horizontalScrollBar()->value() + 4;
        for (int row = 0; row * h < viewport()->height(); ++row) {
            const int64_t line = first + row;
            if (line * 16 >= Size) break;
            if (SectorSize > 0 && (line * 16) % SectorSize == 0) {
                p.setPen(palette().color(QPalette::Mid));
                p.drawLine(0, row * h, viewport()->width(), row * h);
            }
            p.setPen(palette().color(QPalette::Text));
            if (row < FLines.size()) p.drawText(x, row * h + fontMetrics().ascent(), FLines[row]);
        }
    }

private:
    // Reads the visible lines outside painting: reading may let events be handled.
    void Refresh() {
        if (FRefreshing) return;
        FRefreshing = true;
        QStringList lines;
        const int h = std::max(1, fontMetrics().height());
        const int64_t first = verticalScrollBar()->value();
        for (int row = 0; row * h < viewport()->height() + h; ++row) {
            if ((first + row) * 16 >= Size) break;
            lines << LineText(first + row);
        }
        FLines = lines;
        FRefreshing = false;
        viewport()->update();
    }
    QStringList FLines;
    bool FRefreshing = false;
    void UpdateRange() {
        const int h = std::max(1, fontMetrics().height());
        const int64_t lines = (Size + 15) / 16;
        const int visible = std::max(1, viewport()->height() / h);
        verticalScrollBar()->setRange(0, int(std::min<int64_t>(INT32_MAX, std::max<int64_t>(0, lines - visible))));
        verticalScrollBar()->setPageStep(visible);
        horizontalScrollBar()->setRange(0, std::max(0, fontMetrics().horizontalAdvance(QString(80, QLatin1Char('0'))) -
                                                           viewport()->width()));
    }
};

namespace {
QString P(size_t i) { return QString::fromStdString(Txt(s_Properties, i)); }
QString Q(const std::string& s) { return QString::fromStdString(SanitizeUtf8(s)); }
}  // namespace

void TfProperties::BuildStreamsPage() {
    QWidget* pg = Pages[tsADS];
    auto* v = new QVBoxLayout(pg);
    auto* split = new QSplitter(Qt::Vertical, pg);
    lvADS = new QTreeWidget(split);
    lvADS->setObjectName(QStringLiteral("lvADS"));
    lvADS->setRootIsDecorated(false);
    lvADS->setColumnCount(4);
    lvADS->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* pnADS = new QWidget(split);
    auto* pv = new QVBoxLayout(pnADS);
    pv->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QHBoxLayout();
    tbtnADSSave = new QPushButton(pnADS);
    tbtnADSSave->setObjectName(QStringLiteral("tbtnADSSave"));
    tbtnADSSave->setEnabled(false);
    tools->addWidget(tbtnADSSave);
    tools->addStretch(1);
    pv->addLayout(tools);
    ADSViewer = new THexStreamView(pnADS);
    ADSViewer->setObjectName(QStringLiteral("ADSViewer"));
    pv->addWidget(ADSViewer, 1);
    stNoADS = new QLabel(pg);
    stNoADS->setObjectName(QStringLiteral("stNoADS"));
    stNoADS->setAlignment(Qt::AlignCenter);
    stNoADS->setWordWrap(true);
    cbShowSystemADS = new QCheckBox(pg);
    cbShowSystemADS->setObjectName(QStringLiteral("cbShowSystemADS"));
    v->addWidget(split, 1);
    v->addWidget(stNoADS, 1);
    v->addWidget(cbShowSystemADS);
    ADSViewer->OnRead = [this](int64_t offset, int64_t count) -> std::vector<uint8_t> {
        QTreeWidgetItem* item = lvADS->currentItem();
        const TFile* f = CurrentFile();
        if (!item || !f || count <= 0) return {};
        return ReadFileData(*f, item->data(0, Qt::UserRole).toInt(), offset, count);
    };
    connect(lvADS, &QTreeWidget::currentItemChanged, this, [this] { ShowSelectedStream(); });
    connect(cbShowSystemADS, &QCheckBox::toggled, this, [this] { FillADSList(true); });
    connect(tbtnADSSave, &QPushButton::clicked, this, [this] { actADSSaveExecute(); });
    auto* muADSSave = new QAction(lvADS);
    connect(muADSSave, &QAction::triggered, this, [this] { actADSSaveExecute(); });
    lvADS->addAction(muADSSave);
    connect(lvADS, &QTreeWidget::currentItemChanged, muADSSave, [this, muADSSave] {
        muADSSave->setText(P(38));
        muADSSave->setEnabled(lvADS->currentItem() != nullptr);
    });
}

void TfProperties::FillADS() {
    ADS.clear();
    pcMain->setTabVisible(tsADS, false);
    const TFile* f = CurrentFile();
    if (!f) return;
    const TFileInfo& fi = f->FileInfo;
    if (Drives.IsWrongNumber(fi.aDriveNumber) || Drives.List[size_t(fi.aDriveNumber)].DriveSystem != dsNTFS) return;
    if (PropertiesInfo.PropertiesObject == poFile &&
        (fi.aDeepAnalyse || (fi.FirstCluster < 0 && fi.FirstCluster != fcUndeterminedData) ||
         f->ParentCluster == fcLostAndFound))
        return;
    ADS = NTFS.FillADS(*f);
    if (ADS.empty()) return;
    FillADSList(false);
    pcMain->setTabVisible(tsADS, true);
}

void TfProperties::FillADSList(bool KeepSelection) {
    const QSignalBlocker block(lvADS);
    int selected = -1;
    if (KeepSelection && lvADS->currentItem()) selected = lvADS->currentItem()->data(0, Qt::UserRole).toInt();
    lvADS->clear();
    for (size_t i = 0; i < ADS.size(); ++i) {
        const TADS& a = ADS[i];
        if (a.IsSystem && !cbShowSystemADS->isChecked()) continue;
        auto* item = new QTreeWidgetItem(lvADS);
        item->setText(0, QStringLiteral("0x%1").arg(qulonglong(a.aType), 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")));
        item->setToolTip(0, QString::number(a.aType));
        item->setText(1, Q(a.Name));
        item->setText(2, Q(FormatFileSize(a.aSize)));
        if (a.aSize >= 1024) item->setToolTip(2, Q(FormatByteCount(a.aSize)));
        item->setText(3, Q(TNTFS::GetAttributeNameByType(int(a.aType))));
        item->setData(0, Qt::UserRole, int(i));
        if (int(i) == selected) lvADS->setCurrentItem(item);
    }
    const bool any = lvADS->topLevelItemCount() > 0;
    lvADS->parentWidget()->setVisible(any);
    stNoADS->setVisible(!any);
    ShowSelectedStream();
}

void TfProperties::ShowSelectedStream() {
    QTreeWidgetItem* item = lvADS->currentItem();
    tbtnADSSave->setEnabled(item != nullptr);
    if (!item) {
        ADSViewer->Open(0, 0);
        ADSViewer->parentWidget()->setVisible(false);
        return;
    }
    const int n = item->data(0, Qt::UserRole).toInt();
    if (n < 0 || size_t(n) >= ADS.size()) return;
    const TFile* f = CurrentFile();
    int64_t size = ADS[size_t(n)].aSize;
    int sector = 0;
    if (f && !Drives.IsWrongNumber(f->FileInfo.aDriveNumber)) {
        const TDriveInfo& d = Drives.List[size_t(f->FileInfo.aDriveNumber)];
        // A size read from the disk is no larger than the drive that holds it.
        if (d.SectorsCount > 0 && d.BytesPerSector > 0) size = std::min(size, d.SectorsCount * d.BytesPerSector);
        if (ADS[size_t(n)].aType == 0x80) sector = d.BytesPerSector;
    }
    ADSViewer->parentWidget()->setVisible(true);
    ADSViewer->Open(size, sector);
}

void TfProperties::actADSSaveExecute() {
    try {
        QTreeWidgetItem* item = lvADS->currentItem();
        const TFile* f = CurrentFile();
        if (!isVisible() || !item || !f) return;
        const int n = item->data(0, Qt::UserRole).toInt();
        if (n < 0 || size_t(n) >= ADS.size()) return;
        const TADS stream = ADS[size_t(n)];
        const QString proposed = QString::fromStdString(SanitizeUtf8(ReplaceInvalidChars(
            stream.Name.empty() ? f->FileInfo.strName : f->FileInfo.strName + "_" + stream.Name, '_')));
        QString path;
        if (OnChooseStreamFile) {
            path = OnChooseStreamFile(proposed);
        } else {
            path = QFileDialog::getSaveFileName(this, QString(), proposed, P(40).section(QLatin1Char('|'), 0, 0));
        }
        if (path.isEmpty()) return;
        const TFile file = *f;
        bool saved = false;
        IsRecovering = true;
        const bool completed = RunWithProgress(
            Txt(s_Properties, 45),
            [&](const TProgressOnProgressChanged& progress) {
                const TProgressOnProgressChanged keep = OnSaveProgress;
                OnSaveProgress = progress;
                saved = SaveFile(file, path.toStdString(), n, stream.aSize) == TSaveFileResult::Saved;
                OnSaveProgress = keep;
            },
            [] { IsRecovering = false; });
        const bool cancelled = !completed || !IsRecovering;
        IsRecovering = false;
        if (cancelled) return;
        if (saved)
            Prompt(TPromptKind::Information, TPromptButtons::Ok, Txt(s_Properties, 46));
        else
            Prompt(TPromptKind::Warning, TPromptButtons::Ok,
                   FormText(PropertiesCheck, 1, "The data stream could not be saved."));
    } catch (...) {
        IsRecovering = false;
    }
}

void TfProperties::LoadDetails() {
    try {
        if (pcMain->currentIndex() != tsDetails || lvDetails->topLevelItemCount() > 0) return;
        const TFile* f = CurrentFile();
        if (!f) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TDetails details;
        if (OnGetDetails && PropertiesInfo.PropertiesObject == poFile) OnGetDetails(PropertiesInfo.FileNumber, details);
        QTreeWidgetItem* group = nullptr;
        auto addGroup = [this](const QString& caption) {
            auto* g = new QTreeWidgetItem(lvDetails, {caption});
            QFont b = g->font(0);
            b.setBold(true);
            g->setFont(0, b);
            g->setFirstColumnSpanned(true);
            return g;
        };
        for (const TDetail& d : details) {
            if (d.IsGroup) {
                group = addGroup(Q(d.Caption));
                continue;
            }
            if (group) new QTreeWidgetItem(group, {Q(d.Caption), Q(d.Value)});
            else new QTreeWidgetItem(lvDetails, {Q(d.Caption), Q(d.Value)});
        }
        const TFileInfo& fi = f->FileInfo;
        QTreeWidgetItem* general = addGroup(P(53));
        const std::pair<size_t, std::string> rows[] = {
            {54, fi.strName},
            {55, Files.GetType(fi.strName)},
            {56, PropertiesInfo.Location},
            {57, FormatFileDate("c", fi.TimeStamp.dtCreated)},
            {58, FormatFileDate("c", fi.TimeStamp.dtModified)},
            {59, FormatFileSize(fi.aSize)}};
        for (const auto& r : rows) new QTreeWidgetItem(general, {P(r.first), Q(r.second)});
        lvDetails->expandAll();
        lvDetails->resizeColumnToContents(0);
        QApplication::restoreOverrideCursor();
    } catch (...) {
        QApplication::restoreOverrideCursor();
    }
}
