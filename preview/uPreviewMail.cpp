#include "preview/uPreviewMail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHideEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "common/e_uLanguage.h"
#include "gui/uGuiFunctions.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uDecodeHelper.h"
#include "gui/uOffThread.h"
#include "gui/uViewRead.h"
#include "common/uMessagesHold.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uSectorReader.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewLink.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewHtml.h"
#include "engine/e_uFailures.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// Thrown by the pump when the host asks the running job to stop: the readers catch it and
// end their walk.
struct TAborted {};

// The largest attachment given to an HTML body as a picture.
constexpr int64_t kMaxPictureAttachment = 64LL * 1024 * 1024;

// An attachment named as a picture a page may show.
bool IsPictureName(const std::string& Name) {
    const std::string e = PreviewExtension(Name);
    for (const char* p : {"bmp", "gif", "ico", "jpe", "jpeg", "jpg", "png", "svg", "tif", "tiff", "webp"})
        if (e == p) return true;
    return false;
}

// A control or format character (the marks that turn text right to left among them), or a
// line or paragraph separator: in a found name it would show the name as another.
bool IsHiddenChar(char32_t c) {
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph;
}

// A found name as the frame shows it: every hidden character written out as [U+XXXX], so
// that a name shows the characters it holds in their order; in an account, cut after
// MaxChars characters.
std::string ShownName(const std::string& Name, qsizetype MaxChars = -1) {
    QString out;
    qsizetype chars = 0;
    for (const char32_t c : Q(Name).toUcs4()) {
        if (MaxChars >= 0 && chars >= MaxChars) {
            out += QChar(0x2026);
            break;
        }
        ++chars;
        if (IsHiddenChar(c))
            out += QStringLiteral("[U+%1]").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return S(out);
}

// Names in an account are cut after this many characters.
constexpr qsizetype kAccountNameChars = 200;
// An account lists this many lines; the rest are counted (and all of them are in its details).
constexpr qsizetype kAccountLines = 20;

// The folder the last save dialog was left in, for the next one.
QString& LastSaveFolder() {
    static QString folder;
    return folder;
}

// The attachment mark of the message list (a paper clip).
QIcon AttachMark() {
    QPixmap p(22, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 1.4));
    painter.drawRoundedRect(QRectF(8.5, 1.5, 5, 12), 2.5, 2.5);
    painter.drawLine(QPointF(11, 4), QPointF(11, 11));
    return QIcon(p);
}

// The body's font: Tahoma 11 pixels high (its stand-in where the face is missing).
QFont BodyFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}

// A message body made into the document a view shows, from its text given a piece at a
// time: of a plain body the part TShownText holds, of an HTML body the bytes of its first
// kMaxShownChars characters; the rest is only counted.
class TBodyMaker {
public:
    explicit TBodyMaker(bool Html) : FHtml(Html) {}
    bool Add(const char* Data, size_t Size) {
        if (FHtml) {
            size_t i = 0;
            // Bytes up to the first character past the part shown are kept; the rest counted.
            for (; i < Size && FChars <= kMaxShownChars; ++i) {
                if ((uint8_t(Data[i]) & 0xC0) != 0x80) ++FChars;
                if (FChars <= kMaxShownChars) FHead += Data[i];
            }
            for (; i < Size; ++i) FChars += (uint8_t(Data[i]) & 0xC0) != 0x80;
            return !IsWorkCancelled();
        }
        FBatch.append(Data, Size);
        if (FBatch.size() >= kBatch) Decode();
        return !IsWorkCancelled();
    }
    std::unique_ptr<QTextDocument> Finish(TShownAmount& Amount) {
        if (FHtml) {
            auto doc = std::make_unique<THtmlSandboxDocument>();
            doc->setUndoRedoEnabled(false);
            const int64_t headChars = std::min<int64_t>(FChars, kMaxShownChars);
            doc->setHtml(TfrPreviewMail::PrepareHtml(ShownHtmlPart(Q(FHead), Amount, true)));
            if (FChars > headChars) {
                Amount.Chars = FChars;
                Amount.LastLineInPart = Amount.ShownChars < Amount.Chars;
            }
            return doc;
        }
        Decode();
        FShown.Finish();
        Amount = FShown.Amount();
        auto doc = std::make_unique<QTextDocument>();
        doc->setUndoRedoEnabled(false);
        doc->setDefaultFont(BodyFont());
        doc->setPlainText(FShown.TakeText());
        LayOutLineByLine(*doc);
        return doc;
    }

private:
    static constexpr size_t kBatch = 1024 * 1024;
    bool FHtml;
    std::string FHead, FBatch;
    int64_t FChars = 0;
    TShownText FShown;
    QStringDecoder FUtf8{QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom};
    void Decode() {
        if (FBatch.empty()) return;
        FShown.AddPiece(QString(FUtf8.decode(QByteArrayView(FBatch.data(), qsizetype(FBatch.size())))));
        FBatch.clear();
    }
};

// The found file's bytes, read where they lie. A read that was left to the card (or not
// made: the card is at its bound) gives no bytes, unnoted: the mail parser that asks runs
// through GMime, which nothing may unwind through, and the work's runner (RunMailWork)
// drops what the work made of it.
TMailSource FoundFileSource(int File, int64_t Size) {
    auto reader = PreviewLink().FileDataReader(File);
    return TMailSource(Size, [reader](int64_t Start, int64_t Count) {
        try {
            const TByteDynArray d = reader(Start, Count);
            return std::string(reinterpret_cast<const char*>(d.data()), d.size());
        } catch (const TReadAbandoned&) {
            return std::string();
        }
    });
}

}  // namespace

bool TfrPreviewMail::RunMailWork(std::function<void()> Work, const std::function<bool()>& Abort, int64_t RequestBoundMs,
                                bool* Unanswered, const std::string& Drive) {
    // The work reads the found file as the pane's read does (a view's read beside the window's
    // thread); its reads do not give way between requests, so no walk lists part of the file
    // as the whole.
    return RunViewRead(std::move(Work), Abort, RequestBoundMs, Unanswered, Drive);
}

bool TfrPreviewMail::FileSource(TfrPreview_main* Host, TPreviewedFile& Job, const std::string& FileName, TMailSource& Source) {
    QPointer<TfrPreview_main> host(Host);
    const int file = Job.FileIndex;
    const int64_t size = std::max<int64_t>(0, PreviewLink().GetFileSize(file));
    const int64_t limit = GetMaxPreviewSizeOfFile(file, FileName);
    if (size == 0) return false;
    if (limit > 0 && size > limit) {
        // The pane shows the file's icon: it says why.
        if (&Job == &Host->PreviewedFile) {
            Host->IconNoteFile = file;
            Host->IconNote = Q(Fmt(FormText(PreviewMail, 10, "This mail file is larger than the preview reads (%s)."), FormatFileSize(limit)));
        }
        return false;
    }
    if (size > kHeldMailBytes) {
        Source = FoundFileSource(file, size);
        return true;
    }
    const bool preview = &Job == &Host->PreviewedFile;
    if (!(preview ? Host->PrefillPreviewedFile(0, 0, false) : Host->PrefillThumbnailFile(0, 0, false))) return false;
    if (!host || Job.CanAbort || Job.Truncated || Job.FileIndex != file) return false;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(Job.Data.data()), Job.Data.size());
    Job.Data.clear();
    Job.Data.shrink_to_fit();
    Source = TMailSource(std::move(bytes));
    return true;
}

std::unique_ptr<QTextDocument> TfrPreviewMail::MakeBody(const std::string& Body, bool Html, TShownAmount& Amount) {
    TBodyMaker maker(Html);
    maker.Add(Body.data(), Body.size());
    return maker.Finish(Amount);
}

std::unique_ptr<QTextDocument> TfrPreviewMail::MakeBody(const TMailSource& Message, const TMailText& Text, TShownAmount& Amount) {
    TBodyMaker maker(Text.IsHtml);
    TPreviewMailGeneral::ReadBody(Message, Text, [&maker](const char* Data, size_t Size) { return maker.Add(Data, Size); });
    return maker.Finish(Amount);
}

TfrPreviewMail::TfrPreviewMail(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewMail"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    spText = new QSplitter(Qt::Vertical, this);
    spText->setObjectName(QStringLiteral("spText"));
    spText->setChildrenCollapsible(false);
    spText->setHandleWidth(3);
    v->addWidget(spText, 1);

    CreateHeaderList();

    pnText = new QWidget(spText);
    pnText->setObjectName(QStringLiteral("pnText"));
    pnText->setAutoFillBackground(true);
    pnText->setBackgroundRole(QPalette::Base);
    auto* tv = new QVBoxLayout(pnText);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(0);
    spText->addWidget(lvHeaders);
    spText->addWidget(pnText);
    spText->setStretchFactor(1, 1);
    spText->setSizes({150, 400});

    CreateTextHeaders(tv);

    lblNoText = new QLabel(pnText);
    lblNoText->setObjectName(QStringLiteral("lblNoText"));
    lblNoText->setWordWrap(true);
    lblNoText->setContentsMargins(12, 8, 12, 12);
    lblNoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblNoText->setForegroundRole(QPalette::PlaceholderText);
    tv->addWidget(lblNoText);

    CreateAttachmentsAndBodies(tv);

    CreateStatusBar(v);

    ClearMessageView();
    ApplyTexts();
}

// The list of the file's messages, one row a message, the first column marking attachments.
void TfrPreviewMail::CreateHeaderList() {
    lvHeaders = new QTreeWidget(spText);
    lvHeaders->setObjectName(QStringLiteral("lvHeaders"));
    lvHeaders->setColumnCount(4);
    lvHeaders->setRootIsDecorated(false);
    lvHeaders->setUniformRowHeights(true);
    lvHeaders->setFrameShape(QFrame::NoFrame);
    lvHeaders->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHeaders->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHeaders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHeaders->header()->setSectionsClickable(false);
    lvHeaders->setColumnWidth(0, 26);
    lvHeaders->setColumnWidth(1, 150);
    lvHeaders->setColumnWidth(2, 150);
    lvHeaders->setColumnWidth(3, 300);
    lvHeaders->headerItem()->setIcon(0, AttachMark());
    lvHeaders->setMinimumHeight(40);
    connect(lvHeaders, &QTreeWidget::itemSelectionChanged, this, &TfrPreviewMail::HeadersChanged);
}

// From, To and Subject above the text, with the attachment button beside the subject.
void TfrPreviewMail::CreateTextHeaders(QVBoxLayout* tv) {
    pnTextHeaders = new QWidget(pnText);
    pnTextHeaders->setObjectName(QStringLiteral("pnTextHeaders"));
    auto* g = new QGridLayout(pnTextHeaders);
    g->setContentsMargins(4, 2, 4, 3);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(0);
    auto row = [this, g](int r, QLabel*& label, QLineEdit*& edit, const char* ln, const char* en) {
        label = new QLabel(pnTextHeaders);
        label->setObjectName(QLatin1String(ln));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit = new QLineEdit(pnTextHeaders);
        edit->setObjectName(QLatin1String(en));
        edit->setReadOnly(true);
        edit->setFrame(false);
        edit->setFixedHeight(18);
        edit->setBackgroundRole(QPalette::Window);
        g->addWidget(label, r, 0);
        g->addWidget(edit, r, 1);
    };
    row(0, lblFrom, edFrom, "lblFrom", "edFrom");
    row(1, lblTo, edTo, "lblTo", "edTo");
    row(2, lblSubject, edSubject, "lblSubject", "edSubject");
    sbtnAttach = new QToolButton(pnTextHeaders);
    sbtnAttach->setObjectName(QStringLiteral("sbtnAttach"));
    sbtnAttach->setAutoRaise(true);
    sbtnAttach->setFixedSize(18, 18);
    sbtnAttach->setIcon(AttachMark());
    g->addWidget(sbtnAttach, 2, 2);
    g->setColumnStretch(1, 1);
    connect(sbtnAttach, &QToolButton::clicked, this, [this] {
        if (FPopup) FPopup->popup(IsRightToLeft ? QCursor::pos() : sbtnAttach->mapToGlobal(QPoint(0, sbtnAttach->height())));
    });
    tv->addWidget(pnTextHeaders);
    auto* line = new QFrame(pnText);
    line->setObjectName(QStringLiteral("bvTextHeader"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    tv->addWidget(line);
    pnTextHeaders->setProperty("bvTextHeader", QVariant::fromValue<QObject*>(line));
}

// The attachments' icons beside the message body, shown as plain text or as a page.
void TfrPreviewMail::CreateAttachmentsAndBodies(QVBoxLayout* tv) {
    spAttach = new QSplitter(Qt::Horizontal, pnText);
    spAttach->setObjectName(QStringLiteral("spAttach"));
    spAttach->setChildrenCollapsible(false);
    spAttach->setHandleWidth(3);
    lvAttach = new QListWidget(spAttach);
    lvAttach->setObjectName(QStringLiteral("lvAttach"));
    lvAttach->setViewMode(QListView::IconMode);
    lvAttach->setIconSize(QSize(32, 32));
    lvAttach->setGridSize(QSize(100, 64));
    lvAttach->setResizeMode(QListView::Adjust);
    lvAttach->setMovement(QListView::Static);
    lvAttach->setWordWrap(true);
    lvAttach->setFrameShape(QFrame::NoFrame);
    lvAttach->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvAttach->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvAttach->setContextMenuPolicy(Qt::CustomContextMenu);
    lvAttach->setMinimumWidth(60);
    connect(lvAttach, &QListWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (FPopup) FPopup->popup(lvAttach->viewport()->mapToGlobal(p));
    });
    connect(lvAttach, &QListWidget::itemSelectionChanged, this, [this] {
        TfrPreview_main* h = this->Host();
        if (h && h->OnMailSaveAttachEnabled) h->OnMailSaveAttachEnabled(!lvAttach->selectedItems().isEmpty());
    });
    connect(lvAttach, &QListWidget::itemActivated, this, [this](QListWidgetItem*) { SaveAttach(); });
    auto* bodies = new QWidget(spAttach);
    auto* bl = new QVBoxLayout(bodies);
    bl->setContentsMargins(0, 0, 0, 0);
    reMain = new QPlainTextEdit(bodies);
    reMain->setObjectName(QStringLiteral("reMain"));
    reMain->setReadOnly(true);
    reMain->setFrameShape(QFrame::NoFrame);
    reMain->setFont(BodyFont());
    hvMain = new THtmlSandbox(bodies);
    hvMain->setObjectName(QStringLiteral("hvMain"));
    hvMain->setFrameShape(QFrame::NoFrame);
    hvMain->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    hvMain->OnImageRequest = [this](const QString& Source) { return HtmlImage(Source); };
    bl->addWidget(reMain);
    bl->addWidget(hvMain);
    lblLinesShown = MakeShownAmountLabel(bodies, "lblLinesShown");
    bl->addWidget(lblLinesShown);
    spAttach->addWidget(lvAttach);
    spAttach->addWidget(bodies);
    spAttach->setStretchFactor(1, 1);
    spAttach->setSizes({106, 400});
    tv->addWidget(spAttach, 1);
}

// The status bar with the message's position in the mail base.
void TfrPreviewMail::CreateStatusBar(QVBoxLayout* v) {
    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setSizeGripEnabled(false);
    lblStatus = new QLabel(sbMain);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sbMain->addPermanentWidget(lblStatus, 1);
    v->addWidget(sbMain);
}

TfrPreviewMail::TFileType TfrPreviewMail::FileTypeOfName(const std::string& FileName) {
    // The name's last component decides; a dot in a folder name is no extension.
    const size_t slash = FileName.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    if (base.find('.') == std::string::npos) return ftThunderbird;
    const std::string e = PreviewExtension(base);
    if (e == "eml" || e == "mbs" || e == "msg") return ftSingleMail;
    if (e == "tbn") return ftTheBatTBN;
    if (e == "tbb") return ftTheBatTBB;
    // A mailbox named as one is read as a mailbox without an extension is.
    if (e == "mbox") return ftThunderbird;
    return ftUnknown;
}

TfrPreviewMail::TFileType TfrPreviewMail::FileTypeOfFile(int FileIndex, const std::string& FileName) {
    return IsBesideMailIndex(FileIndex) ? ftThunderbird : FileTypeOfName(FileName);
}

std::string TfrPreviewMail::ProposedAttachName(const std::string& Name) {
    const size_t slash = Name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? Name : Name.substr(slash + 1);
    // A hidden character would make the file read as another kind in every file dialog.
    QString visible;
    for (const char32_t c : Q(base).toUcs4()) visible += IsHiddenChar(c) ? QString(QLatin1Char('_')) : QString::fromUcs4(&c, 1);
    base = S(visible);
    // Leading blanks and dots would hide the file or make it "." or "..".
    while (!base.empty() && (base[0] == '.' || base[0] == ' ')) base.erase(0, 1);
    base = ReplaceInvalidChars(base, '_');
    if (!IsValidFileName(base)) base = "attachment";
    return ShortenFileName(base);
}

QString TfrPreviewMail::PrepareHtml(const std::string& Body) { return PrepareHtml(Q(Body)); }

QString TfrPreviewMail::PrepareHtml(QString Body) {
    QString html = std::move(Body).trimmed();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1String("<br><br><br>"), QLatin1String("<br><br>"));
    return html;
}

void TfrPreviewMail::ApplyTexts() {
    lvHeaders->setHeaderLabels({QString(), PM(43, "From"), PM(44, "To"), PM(45, "Subject")});
    lvHeaders->headerItem()->setIcon(0, AttachMark());
    lblFrom->setText(PM(46, "From:"));
    lblTo->setText(PM(47, "To:"));
    lblSubject->setText(PM(48, "Subject:"));
    const QFontMetrics fm(lvHeaders->font());
    int w = 0;
    for (QLabel* l : {lblFrom, lblTo, lblSubject}) w = std::max(w, fm.horizontalAdvance(l->text()));
    for (QLabel* l : {lblFrom, lblTo, lblSubject}) l->setFixedWidth(w + 16);
    lblNoText->setText(PM(53, "This mail base holds only the headers of the messages, not their text."));
}

// ---------------------------------------------------------------------------

void TfrPreviewMail::ReadMails(TFileType Type, const TMailSource& File, TMails& Result, const std::function<bool()>& Abort) {
    // The walks read the file beside the window's thread; a walk on this thread lets events
    // be handled between two messages.
    const QThread* gui = QThread::currentThread();
    const TMailPump pump = [gui, Abort] {
        if (QThread::currentThread() != gui) {
            if (IsWorkCancelled()) throw TAborted();
            return;
        }
        PumpMessages();
        if (Abort()) throw TAborted();
    };
    const TMailSource file = File.Detached();
    auto found = std::make_shared<TMails>();
    const bool ran = RunMailWork(
        [found, file, pump, Type] {
            switch (Type) {
            case ftSingleMail: TPreviewMailSingle::PreviewFile(file, *found); break;
            case ftTheBatTBN: TPreviewMailTBN::PreviewFile(file, *found, pump); break;
            case ftTheBatTBB: TPreviewMailTBB::PreviewFile(file, *found, pump); break;
            case ftThunderbird: TPreviewMailThunderbird::PreviewFile(file, *found, pump); break;
            default: break;
            }
        },
        Abort);
    // A walk given up or left to the card lists nothing.
    if (ran) Result = std::move(*found);
}

bool TfrPreviewMail::PreviewFile(const std::string& FileName, bool) {
    QPointer<TfrPreviewMail> self(this);
    // The host hides the frames while it works on a preview: this one keeps what it makes.
    FPreviewing = true;
    const std::shared_ptr<void> done(nullptr, [self](void*) {
        if (self) self->FPreviewing = false;
    });
    try {
        TfrPreview_main* host = Host();
        // What the frame showed of the file before goes, whatever this one gives.
        ClearPreview();
        if (host->CanPreviewAbort()) return false;
        const TFileType type = FileTypeOfFile(host->PreviewedFile.FileIndex, FileName);
        if (type == ftUnknown) {
            FShownType = ftUnknown;
            return false;
        }
        // The walks let events be handled: they work on copies this frame may outlive.
        TMailSource source;
        if (!FileSource(host, host->PreviewedFile, FileName, source)) return false;
        if (!self || host->CanPreviewAbort()) return false;
        ApplyTexts();
        TMails mails;
        ReadMails(type, source, mails, [host, self] { return !self || host->CanPreviewAbort(); });
        if (!self || host->CanPreviewAbort() || mails.empty()) return false;
        ClearPreview();
        FSource = source;
        Mails = std::move(mails);
        FShownType = type;
        FillHeaders();
        // The first message's body is made while the window answers: a new selection then
        // leaves this file unshown, and lets it go.
        if (!self) return false;
        if (host->CanPreviewAbort()) {
            ClearPreview();
            return false;
        }
        const bool list = type != ftSingleMail;
        lvHeaders->setVisible(list);
        sbMain->setVisible(list);
        return true;
    } catch (...) {
        NoteCaughtException("preview of mail " + FileName);
        return false;
    }
}

void TfrPreviewMail::FillHeaders() {
    HeadersUpdating = true;
    lvHeaders->setUpdatesEnabled(false);
    lvHeaders->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(Mails.size()));
    std::string format = PMText(50, "%s, %s");
    const QIcon mark = AttachMark();
    // The last message of the file comes first.
    for (size_t k = Mails.size(); k-- > 0;) {
        const TMail& m = Mails[k];
        std::string names;
        for (size_t n = 0; n < m.Attach.Names.size(); ++n) {
            const std::string next = ShownName(m.Attach.Names[n].Text);
            names = n == 0 ? next : IsRightToLeft ? Fmt(format, next, names) : Fmt(format, names, next);
        }
        auto* item = new QTreeWidgetItem({Q(names), Q(m.Header.sFrom), Q(m.Header.sTo), Q(m.Header.sTheme)});
        item->setData(0, Qt::UserRole, int(k));
        if (!m.Attach.Names.empty()) item->setIcon(0, mark);
        rows.append(item);
    }
    lvHeaders->addTopLevelItems(rows);
    lvHeaders->setUpdatesEnabled(true);
    HeadersUpdating = false;
    ClearMessageView();
    if (lvHeaders->topLevelItemCount() > 0) lvHeaders->setCurrentItem(lvHeaders->topLevelItem(0));
}

void TfrPreviewMail::HeadersChanged() {
    if (HeadersUpdating) return;
    ClearMessageView();
    const QList<QTreeWidgetItem*> sel = lvHeaders->selectedItems();
    if (!sel.isEmpty()) ShowMail(sel.first()->data(0, Qt::UserRole).toInt());
}

void TfrPreviewMail::SetStatus(int Position) {
    const std::string count = Fmt(PMText(55, "Total: %s"), FormatNumber(int64_t(Mails.size())));
    std::string text = Position >= 1 ? Fmt(PMText(49, "Message %s"), FormatNumber(Position)) + "    " + count + "  " : count + "  ";
    lblStatus->setText(Q(text));
}

void TfrPreviewMail::ClearMessageView() {
    edFrom->clear();
    edTo->clear();
    edSubject->clear();
    pnTextHeaders->hide();
    sbtnAttach->hide();
    lblNoText->hide();
    ++FShowSerial;
    ClearLineByLineView(reMain);
    hvMain->clear();
    lblLinesShown->hide();
    lvAttach->clear();
    lvAttach->hide();
    FShownMail = -1;
    FHtmlImageNumber = 0;
    FHtmlImageSources.clear();
    FPictures.clear();
    FPicturesRead = false;
    SetStatus(0);
    TfrPreview_main* h = Host();
    if (h && h->OnMailSaveAttachEnabled) h->OnMailSaveAttachEnabled(false);
}

void TfrPreviewMail::ShowMail(int Index) {
    if (Index == FShownMail || Index < 0 || size_t(Index) >= Mails.size()) return;
    FShownMail = Index;
    SetStatus(int(Mails.size()) - Index);
    const TMail& m = Mails[size_t(Index)];
    edFrom->setText(Q(m.Header.sFrom));
    edTo->setText(Q(m.Header.sTo));
    edSubject->setText(Q(m.Header.sTheme));
    for (QLineEdit* e : {edFrom, edTo, edSubject}) e->setCursorPosition(0);
    pnTextHeaders->show();
    const bool headerBase = FShownType == ftTheBatTBN;
    if (!m.Attach.Names.empty()) {
        const TImageList* il = ImageList(32);
        for (const TMailAttachName& a : m.Attach.Names) {
            auto* item = new QListWidgetItem(Q(ShownName(a.Text)), lvAttach);
            const int icon = GetFileIconIndex(Q(a.Text), false, false, false, false);
            if (il && icon >= 0) item->setIcon(QIcon(il->Picture(icon)));
            QString tip = Q(ShownName(a.Text));
            if (!a.ContentFile.empty())
                tip += QLatin1Char('\n') + Q(Fmt(FormText(PreviewMail, 5, "Kept outside the message, in the file %s"), a.ContentFile));
            item->setToolTip(tip);
        }
        sbtnAttach->setVisible(!headerBase);
        lvAttach->setVisible(!headerBase);
    }
    FHtmlImageNumber = 0;
    FHtmlImageSources.clear();
    spAttach->setVisible(!headerBase);
    const bool html = m.Text.IsHtml;
    reMain->setVisible(!html && !headerBase);
    hvMain->setVisible(html && !headerBase);
    if (headerBase) {
        lblNoText->show();
        return;
    }
    // The body is made into a document on a thread of its own, the window answering (the
    // part a view shows of a long one); it is shown only if its message is still the one
    // to show once it is made.
    QPointer<TfrPreviewMail> self(this);
    TfrPreview_main* host = Host();
    const int serial = FShowSerial;
    const TMailSource message = ShownMessage().Detached();
    const TMailText text = m.Text;
    struct TMade {
        std::unique_ptr<QTextDocument> Doc;
        TShownAmount Amount;
        std::map<int, std::string> Pictures;
    };
    auto made = std::make_shared<TMade>();
    QThread* gui = thread();
    // The pictures an HTML body of a file read where it lies may show are read here too:
    // the page asks for them while it is laid out, on the window's thread.
    const bool prefetch = html && FSource.Size() > kHeldMailBytes;
    // The attachments by their keys in FPictures, then the unnamed pictures.
    std::vector<std::pair<int, TMailAttachName>> parts;
    if (prefetch) {
        // The listed pictures that stand between the body's texts.
        std::set<int> between;
        for (const TMailBodyPart& p : m.Text.Parts) {
            int number = -1;
            bool unnamed = false;
            if (ReadMailPictureSource(p.Picture, number, unnamed) && !unnamed) between.insert(number);
        }
        for (size_t i = 0; i < m.Attach.Names.size(); ++i)
            if (!m.Attach.Names[i].ID.empty() || IsPictureName(m.Attach.Names[i].Text) || between.count(int(i)))
                parts.emplace_back(int(i), m.Attach.Names[i]);
        for (size_t i = 0; i < m.Attach.Pictures.size(); ++i) parts.emplace_back(PictureKey(int(i)), m.Attach.Pictures[i]);
    }
    const bool ran = RunMailWork(
        [made, message, text, gui, parts] {
            auto doc = MakeBody(message, text, made->Amount);
            doc->moveToThread(gui);
            made->Doc = std::move(doc);
            int64_t total = 0;
            for (const auto& [key, part] : parts) {
                if (total >= kMaxPictureAttachment || IsWorkCancelled()) break;
                std::string bytes = ReadPartBytes(message, key, part, kMaxPictureAttachment - total);
                total += int64_t(bytes.size());
                if (!bytes.empty()) made->Pictures[key] = std::move(bytes);
            }
        },
        [self, host, serial] { return !self || self->FShowSerial != serial || (host && host->CanPreviewAbort()); });
    std::unique_ptr<QTextDocument> doc = ran ? std::move(made->Doc) : nullptr;
    const TShownAmount amount = made->Amount;
    if (!self || !ran || !doc || FShowSerial != serial || (host && host->CanPreviewAbort())) return;
    FPictures = std::move(made->Pictures);
    FPicturesRead = prefetch;
    if (html) {
        auto* page = static_cast<THtmlSandboxDocument*>(doc.get());
        page->OnImageRequest = [this](const QString& Source) { return HtmlImage(Source); };
        SetViewDocument(hvMain, std::move(doc));
    } else {
        SetLineByLineDocument(reMain, std::move(doc));
    }
    ShowShownAmount(lblLinesShown, amount);
    GiveBackFreeMemory();
}

// ---------------------------------------------------------------------------

TMailSource TfrPreviewMail::ShownMessage() const {
    if (FShownMail < 0 || size_t(FShownMail) >= Mails.size()) return {};
    const TMailAttach& a = Mails[size_t(FShownMail)].Attach;
    switch (FShownType) {
    case ftSingleMail: return FSource;
    case ftTheBatTBB:
    case ftThunderbird: return FSource.Slice(a.iStart, a.iSize);
    default: return {};
    }
}

std::string TfrPreviewMail::AttachBytes(int Number, int64_t Limit) const {
    if (FShownMail < 0 || size_t(FShownMail) >= Mails.size()) return {};
    const std::vector<TMailAttachName>& names = Mails[size_t(FShownMail)].Attach.Names;
    if (Number < 0 || size_t(Number) >= names.size()) return {};
    return PartBytes(Number, names[size_t(Number)], Limit);
}

std::string TfrPreviewMail::PartBytes(int Number, const TMailAttachName& Name, int64_t Limit) const {
    if (FShownType == ftTheBatTBN) return {};
    return ReadPartBytes(ShownMessage(), Number, Name, Limit);
}

std::string TfrPreviewMail::ReadPartBytes(const TMailSource& Message, int Number, const TMailAttachName& Name, int64_t Limit) {
    std::string bytes;
    bool over = false;
    TPreviewMailGeneral::ReadAttach(Message, Number, Name, [&](const char* Data, size_t Size) {
        over = int64_t(bytes.size() + Size) > Limit;
        if (!over) bytes.append(Data, Size);
        return !over;
    });
    return over ? std::string() : bytes;
}

QByteArray TfrPreviewMail::HtmlImage(const QString& Source) {
    if (FShownMail < 0 || size_t(FShownMail) >= Mails.size()) return {};
    const TMailAttach& attach = Mails[size_t(FShownMail)].Attach;
    const std::vector<TMailAttachName>& names = attach.Names;
    if (names.empty() && attach.Pictures.empty()) return {};
    int n = -1, picture = -1, between = -1;
    bool unnamedBetween = false;
    if (ReadMailPictureSource(S(Source), between, unnamedBetween)) {
        // A picture that stands between the body's texts, by its place among the parts.
        if (unnamedBetween) {
            if (size_t(between) >= attach.Pictures.size()) return {};
            picture = between;
        } else {
            n = between;
        }
    } else {
        // A source is numbered by the sources asked for before it, once: the view asks for
        // the same picture at every layout.
        const auto [known, fresh] = FHtmlImageSources.try_emplace(Source, FHtmlImageNumber);
        if (fresh) ++FHtmlImageNumber;
        n = known->second;
        // Up to the first ":" goes (a cid: reference loses its scheme); the rest names the
        // attachment or unnamed picture of that ID, as it stands or percent-decoded.
        const int colon = int(Source.indexOf(QLatin1Char(':')));
        const QString rest = colon >= 0 ? Source.mid(colon + 1) : Source;
        const std::string id = S(rest), decoded = S(QUrl::fromPercentEncoding(rest.toUtf8()));
        const auto named = [&](const TMailAttachName& a) { return !a.ID.empty() && (a.ID == id || a.ID == decoded); };
        const auto byId = std::find_if(names.begin(), names.end(), named);
        if (byId != names.end()) {
            n = int(byId - names.begin());
        } else {
            const auto unnamed = std::find_if(attach.Pictures.begin(), attach.Pictures.end(), named);
            if (unnamed != attach.Pictures.end()) picture = int(unnamed - attach.Pictures.begin());
        }
    }
    // Pictures are given as they are: nothing drawn by Qt is mirrored right to left. One
    // larger than a picture the image previewer shows is given as none.
    if (FPicturesRead) {
        // Read with the body: nothing is read of the file on this thread.
        const auto it = FPictures.find(picture >= 0 ? PictureKey(picture) : n);
        return it == FPictures.end() ? QByteArray() : QByteArray(it->second.data(), qsizetype(it->second.size()));
    }
    const std::string bytes = picture >= 0 ? PartBytes(-1, attach.Pictures[size_t(picture)], kMaxPictureAttachment)
                                           : AttachBytes(n, kMaxPictureAttachment);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

bool TfrPreviewMail::SaveAttachNumber(int Number, QStringList& Report, bool& Failed) {
    if (FShownMail < 0 || size_t(FShownMail) >= Mails.size()) return false;
    const std::vector<TMailAttachName>& names = Mails[size_t(FShownMail)].Attach.Names;
    if (Number < 0 || size_t(Number) >= names.size()) return false;
    const TMailAttachName attach = names[size_t(Number)];
    QPointer<TfrPreviewMail> self(this);
    QFileDialog dlg(this, Q(FormText(PreviewMail, 0, "Save Attachment")));
    dlg.setObjectName(QStringLiteral("sdAttach"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog, QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    if (LastSaveFolder().isEmpty() || !QDir(LastSaveFolder()).exists()) LastSaveFolder() = QDir::homePath();
    dlg.setDirectory(LastSaveFolder());
    dlg.selectFile(Q(ProposedAttachName(attach.Text)));
    if (dlg.exec() != QDialog::Accepted || !self) return false;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return false;
    const QFileInfo chosen(files.first());
    const std::string folder = S(chosen.absolutePath());
    LastSaveFolder() = chosen.absolutePath();
    std::string name = S(chosen.fileName());
    int renameChoice = rcRename;
    std::string path;
    if (SettleOutputName(name, false, renameChoice)) path = JoinOutputPath(folder, name);
    if (path.empty()) {
        Report << Q(Fmt(FormText(PreviewMail, 6, "The name \"%s\" cannot be used for a file here: nothing was saved."),
                        ShownName(S(chosen.fileName()), kAccountNameChars)));
        Failed = true;
        return true;
    }
    return SaveAttachTo(Number, path, Report, Failed);
}

bool TfrPreviewMail::SaveAttachTo(int Number, const std::string& Path, QStringList& Report, bool& Failed) {
    if (FShownMail < 0 || size_t(FShownMail) >= Mails.size()) return false;
    const std::vector<TMailAttachName>& names = Mails[size_t(FShownMail)].Attach.Names;
    if (Number < 0 || size_t(Number) >= names.size()) return false;
    const TMailAttachName attach = names[size_t(Number)];
    const std::string shown = ShownName(attach.Text, kAccountNameChars);
    QPointer<TfrPreviewMail> self(this);
    // The attachment is decoded from its place into the file a piece at a time, beside the
    // window's thread; the file is made once its first bytes are there.
    const TMailSource message = ShownMessage().Detached();
    struct TSaving {
        QFile Out;
        int64_t Written = 0;
        bool ReadWhole = false, WriteFailed = false;
    };
    auto saving = std::make_shared<TSaving>();
    saving->Out.setFileName(Q(Path));
    TfrPreview_main* host = Host();
    const bool ran = RunMailWork(
        [saving, message, Number, attach] {
            TSaving& s = *saving;
            s.ReadWhole = TPreviewMailGeneral::ReadAttach(message, Number, attach, [&s](const char* Data, size_t Size) {
                if (!s.Out.isOpen() && !s.Out.open(QIODevice::WriteOnly | QIODevice::Truncate)) s.WriteFailed = true;
                if (s.WriteFailed || s.Out.write(Data, qint64(Size)) != qint64(Size)) s.WriteFailed = true;
                s.Written += int64_t(Size);
                return !s.WriteFailed;
            });
            if (s.Out.isOpen() && !s.Out.flush()) s.WriteFailed = true;
        },
        // Another file chosen (or the pane gone) leaves a read the card does not answer.
        [self, host] { return !self || (host && host->CanPreviewAbort()); });
    if (!self) return false;
    if (!ran) {
        // Left to the card: whatever was written is no attachment. The work may still hold
        // the file; its name goes now.
        QFile::remove(Q(Path));
        Report << Q(Fmt(FormText(PreviewMail, 7, "The attachment \"%s\" could not be read whole from the found file: nothing was saved."),
                        shown));
        Failed = true;
        return true;
    }
    QFile& out = saving->Out;
    const int64_t written = saving->Written;
    const bool readWhole = saving->ReadWhole, writeFailed = saving->WriteFailed;
    if (writeFailed) {
        Report << Q(Fmt(FormText(PreviewMail, 2, "Could not write %s: %s"), ShownName(Path), S(out.errorString())));
        out.close();
        out.remove();
        Failed = true;
        return true;
    }
    if (!readWhole && (written > 0 || attach.Place.Size > 0)) {
        // Part of an attachment is no attachment: what was written goes again.
        out.close();
        out.remove();
        Report << Q(Fmt(FormText(PreviewMail, 7, "The attachment \"%s\" could not be read whole from the found file: nothing was saved."),
                        shown));
        Failed = true;
        return true;
    }
    if (written == 0) {
        if (!attach.ContentFile.empty())
            Report << Q(Fmt(FormText(PreviewMail, 4,
                                     "The attachment \"%s\" is kept outside the message, in the file %s of the computer "
                                     "that wrote the mail. Nothing was read from this computer's disk."),
                            shown, ShownName(attach.ContentFile)));
        else
            Report << Q(Fmt(FormText(PreviewMail, 3, "The attachment \"%s\" holds no data: nothing was saved."), shown));
        Failed = true;
        return true;
    }
    out.close();
    Report << Q(Fmt(FormText(PreviewMail, 1, "Saved \"%s\" as %s."), shown, ShownName(Path)));
    return true;
}

void TfrPreviewMail::ShowSaveReport(const QStringList& Report, bool Failed) {
    if (Report.isEmpty()) return;
    // A long account lists its first lines and counts the rest; all of them are in its details.
    QStringList shown = Report.mid(0, kAccountLines);
    if (Report.size() > kAccountLines) {
        shown << Q(Fmt(FormText(PreviewMail, 9, "\u2026 and %s more"), FormatNumber(int64_t(Report.size() - kAccountLines))));
    }
    QMessageBox box(Failed ? QMessageBox::Warning : QMessageBox::Information, Q(FormText(PreviewMail, 0, "Save Attachment")),
                    shown.join(QLatin1Char('\n')), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msgAttachSaved"));
    if (Report.size() > kAccountLines) box.setDetailedText(Report.join(QLatin1Char('\n')));
    box.exec();
}

void TfrPreviewMail::SaveAttach() {
    try {
        // A header base holds no message text: it has nothing to save.
        if (FShownType == ftTheBatTBN) return;
        const int row = lvAttach->currentRow();
        if (row < 0 || lvAttach->selectedItems().isEmpty()) return;
        QStringList report;
        bool failed = false;
        QPointer<TfrPreviewMail> self(this);
        SaveAttachNumber(row, report, failed);
        if (self) ShowSaveReport(report, failed);
    } catch (...) {
        // The saving stopped on an error: the user is told, never left to think it was saved.
        NoteCaughtException("saving an attachment");
        ShowSaveReport({QString::fromStdString(CaughtExceptionText())}, true);
    }
}

void TfrPreviewMail::SaveAllAttach() {
    try {
        if (FShownType == ftTheBatTBN) return;
        if (FShownMail < 0 || size_t(FShownMail) >= Mails.size()) return;
        const int count = int(Mails[size_t(FShownMail)].Attach.Names.size());
        if (count == 0) return;
        QPointer<TfrPreviewMail> self(this);
        // One question for all of them: the folder they go to.
        QString title = PM(52, "Save All Attachments...");
        while (title.endsWith(QLatin1Char('.')) || title.endsWith(QChar(0x2026))) title.chop(1);
        QFileDialog dlg(this, title.trimmed());
        dlg.setObjectName(QStringLiteral("sdAttachFolder"));
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        dlg.setOption(QFileDialog::DontUseNativeDialog, QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
        if (LastSaveFolder().isEmpty() || !QDir(LastSaveFolder()).exists()) LastSaveFolder() = QDir::homePath();
        dlg.setDirectory(LastSaveFolder());
        if (dlg.exec() != QDialog::Accepted || !self) return;
        const QStringList chosen = dlg.selectedFiles();
        if (chosen.isEmpty()) return;
        const QString folderPath = QFileInfo(chosen.first()).absoluteFilePath();
        LastSaveFolder() = folderPath;
        const std::string folder = S(folderPath);
        const TNameRule rule = OutputNameRule(folder);
        QStringList report;
        bool failed = false;
        int renameChoice = rcRename;
        for (int n = 0; n < count && self; ++n) {
            if (FShownMail < 0 || size_t(FShownMail) >= Mails.size()) break;
            const std::string text = Mails[size_t(FShownMail)].Attach.Names[size_t(n)].Text;
            // The found name, repaired and bounded, and numbered where it meets a name the
            // folder holds (one saved just before among them, or a link, which is never
            // followed): never a path out of the folder.
            std::string name = ProposedAttachName(text);
            std::string path;
            if (SettleOutputName(name, false, renameChoice, rule)) {
                if (OutputPathExists(CombinePath(folder, name))) name = FirstFreeName(folder, name);
                if (!name.empty()) path = JoinOutputPath(folder, name);
                if (!path.empty() && !IsPathBelowFolder(folder, path)) path.clear();
            }
            if (path.empty()) {
                report << Q(Fmt(FormText(PreviewMail, 6, "The name \"%s\" cannot be used for a file here: nothing was saved."),
                                ShownName(text, kAccountNameChars)));
                failed = true;
                continue;
            }
            SaveAttachTo(n, path, report, failed);
        }
        if (self) ShowSaveReport(report, failed);
    } catch (...) {
        // The saving stopped on an error: the user is told, never left to think all were saved.
        NoteCaughtException("saving the attachments");
        ShowSaveReport({QString::fromStdString(CaughtExceptionText())}, true);
    }
}

// ---------------------------------------------------------------------------

void TfrPreviewMail::ClearPreview() {
    try {
        ClearMessageView();
        HeadersUpdating = true;
        lvHeaders->clear();
        HeadersUpdating = false;
        Mails.clear();
        FSource = TMailSource();
        FShownType = ftUnknown;
        GiveBackFreeMemory();
    } catch (...) {
        // Clearing the preview: what it showed goes either way.
    }
}

void TfrPreviewMail::hideEvent(QHideEvent* Event) {
    if (!FPreviewing && !Event->spontaneous() && isHidden()) ClearPreview();
    TPreviewerFrame::hideEvent(Event);
}

void TfrPreviewMail::AppMessage(QEvent* Msg, bool&) {
    if (IsSelectAllKey(Msg) && reMain->hasFocus()) reMain->selectAll();
}

bool TfrPreviewMail::IsFocused() const { return reMain->hasFocus(); }

void TfrPreviewMail::SetFocusToShowed() {
    if (reMain->isVisible()) reMain->setFocus();
}

void TfrPreviewMail::AddPopup(QMenu* PopupMenu) { FPopup = PopupMenu; }

bool TfrPreviewMail::Command(TPreviewCommand Command, int) {
    switch (Command) {
    case pcMailSaveAttach: SaveAttach(); return true;
    case pcMailSaveAllAttach: SaveAllAttach(); return true;
    default: return false;
    }
}
