/*
 * Shows the contacts of a vCard or a contact XML file as a preview frame, and draws the first of
 * them as a thumbnail. For a preview the host loads the file, ReadContacts turns its bytes into
 * records, and PreviewFile keeps these in arInfo and adds one row for each to lvHeaders. Selecting
 * a row leads through HeadersChanged to ShowContact, which rebuilds the text, picture and status
 * line. Rows hold indexes into arInfo, so the two must be replaced together, with HeadersUpdating
 * set while the rows change. GetThumbnail shares the parsing and picture helpers but works on its
 * own local records, so it leaves the displayed contact alone.
 */
#include "preview/uPreviewContact.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "common/e_uLanguage.h"
#include "gui/uBitmap.h"
#include "gui/uGuiFunctions.h"
#include "gui/uQtText.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "preview/uContactXml.h"
#include "engine/e_uFailures.h"

namespace {

// A field of nothing but white space counts as absent, so it gets no line or heading of its own.
bool Blank(const std::string& s) { return Trim(s).empty(); }

// The default picture: a head and shoulders on a pale plate.
QImage DefaultPicture(int Size) {
    QImage img(Size, Size, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(226, 230, 236));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(160, 170, 184));
    // The shapes are laid out on a grid of 95 units and scaled by s: at Size 95 a unit is one
    // pixel, at 190 it is two.
    const double s = Size / 95.0;
    p.drawEllipse(QRectF(31 * s, 14 * s, 33 * s, 36 * s));
    QPainterPath body;
    body.moveTo(12 * s, 95 * s);
    body.cubicTo(14 * s, 62 * s, 81 * s, 62 * s, 83 * s, 95 * s);
    body.closeSubpath();
    p.drawPath(body);
    return img;
}

// The picture of a contact: its stored bytes when they decode to a picture; else none.
QImage ContactPicture(const TContactInfo& c) {
    QImage img;
    // The value holds the raw bytes of an image file, whose format Qt detects. Bytes that do not
    // decode leave img empty, and the caller then gets a null image, its sign to use
    // DefaultPicture.
    if (!Blank(c.sPictureValue))
        img.loadFromData(reinterpret_cast<const uchar*>(c.sPictureValue.data()), int(c.sPictureValue.size()));
    return img.width() > 0 && img.height() > 0 ? img : QImage();
}

// When FitGraphicToBitmap leaves no image, Qt scales the picture with its proportions kept. That
// result can be smaller than W x H on one side: 80 x 40 fitted to 40 x 40 becomes 40 x 20.
QImage FitPicture(const QImage& Picture, int W, int H) {
    QImage out;
    FitGraphicToBitmap(out, Picture, W, H);
    return out.isNull() ? Picture.scaled(W, H, Qt::KeepAspectRatio, Qt::SmoothTransformation) : out;
}

}  // namespace

// Builds the frame from top to bottom: a splitter with the contact list over the picture and text,
// then the status bar. The widgets belong to their Qt parents, so nothing here is deleted by hand.
TfrPreviewContact::TfrPreviewContact(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewContact"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    spText = new QSplitter(Qt::Vertical, this);
    spText->setObjectName(QStringLiteral("spText"));
    spText->setChildrenCollapsible(false);
    spText->setHandleWidth(3);
    v->addWidget(spText, 1);

    lvHeaders = new QTreeWidget(spText);
    lvHeaders->setObjectName(QStringLiteral("lvHeaders"));
    lvHeaders->setHeaderHidden(true);
    lvHeaders->setColumnCount(1);
    lvHeaders->setRootIsDecorated(false);
    lvHeaders->setFrameShape(QFrame::NoFrame);
    lvHeaders->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvHeaders->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHeaders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHeaders->setMinimumHeight(30);
    connect(lvHeaders, &QTreeWidget::itemSelectionChanged, this, &TfrPreviewContact::HeadersChanged);

    auto* rest = new QWidget(spText);
    auto* rl = new QVBoxLayout(rest);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    pnPicture = new QWidget(rest);
    pnPicture->setObjectName(QStringLiteral("pnPicture"));
    pnPicture->setFixedHeight(160);
    imgPicture = new QLabel(pnPicture);
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    imgPicture->setGeometry(72, 33, 95, 95);
    imgPicture->setAlignment(Qt::AlignCenter);
    imgFrame = new QLabel(pnPicture);
    imgFrame->setObjectName(QStringLiteral("imgFrame"));
    imgFrame->setGeometry(55, 17, 128, 128);
    // The frame label lies over the picture and is larger than it, so mouse events have to pass
    // through it to reach what is beneath.
    imgFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPixmap frame(128, 128);
    frame.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 204, 210), 3));
        // The outline fits exactly around the picture. Its left edge is at 55 + 15.5 = 70.5 in the
        // panel, and half of the 3 pixel pen reaches to 72, where imgPicture starts; on the right
        // 168.5 - 1.5 = 167 = 72 + 95. Change this rectangle, the pen and the two geometries
        // together.
        p.drawRoundedRect(QRectF(15.5, 14.5, 98, 98), 6, 6);
    }
    imgFrame->setPixmap(frame);
    rl->addWidget(pnPicture);
    reMain = new QTextEdit(rest);
    reMain->setObjectName(QStringLiteral("reMain"));
    reMain->setReadOnly(true);
    reMain->setFrameShape(QFrame::NoFrame);
    reMain->setFocusPolicy(Qt::ClickFocus);
    reMain->document()->setDocumentMargin(6);
    QFont f = reMain->font();
    f.setPointSize(19);
    reMain->setFont(f);
    rl->addWidget(reMain, 1);
    spText->addWidget(lvHeaders);
    spText->addWidget(rest);
    // Extra height goes to the picture and text, while the list keeps its own height when the
    // frame grows.
    spText->setStretchFactor(1, 1);
    spText->setSizes({73, 400});

    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setSizeGripEnabled(false);
    lblStatus = new QLabel(sbMain);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sbMain->addPermanentWidget(lblStatus, 1);
    v->addWidget(sbMain);
    // Both stay hidden until a file with at least two contacts is shown: PreviewFile reveals the
    // list, ShowContact the status bar.
    lvHeaders->hide();
    sbMain->hide();
}

// Any extension other than the two vCard ones is read as contact XML.
TfrPreviewContact::TFileType TfrPreviewContact::FileTypeOfName(const std::string& FileName) {
    const std::string e = PreviewExtension(FileName);
    return e == "vcard" || e == "vcf" ? ftVCard : ftContact;
}

bool TfrPreviewContact::ReadContactXml(const std::string& Bytes, TContactInfo& c) { return ReadContactXmlFile(Bytes, c); }

// Both outputs are reset first, so a failed XML read returns false with no contacts and a count of
// 0. An XML file gives exactly one contact; for a vCard file the reader sets Count itself, apart
// from the list.
bool TfrPreviewContact::ReadContacts(TFileType Type, const std::string& Bytes, TContactInfos& Contacts, int& Count) {
    Contacts.clear();
    Count = 0;
    if (Type == ftVCard) return ReadVCards(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(), Contacts, Count);
    TContactInfo c;
    if (!ReadContactXml(Bytes, c)) return false;
    Count = 1;
    Contacts.push_back(std::move(c));
    return true;
}

bool TfrPreviewContact::PreviewFile(const std::string& FileName, bool) {
    // Calls into the host can run code that destroys this frame. The guarded pointer turns null
    // then, and it is tested after such calls and before any member is touched.
    QPointer<TfrPreviewContact> self(this);
    try {
        TfrPreview_main* host = Host();
        if (!host->PrefillPreviewedFile(0, 0, false) || !self || host->CanPreviewAbort()) return false;
        // A file that was only partly loaded is refused rather than shown with contacts missing or
        // cut short.
        if (host->PreviewedFile.Truncated) return false;
        const std::string bytes(reinterpret_cast<const char*>(host->PreviewedFile.Data.data()), host->PreviewedFile.Data.size());
        if (host->CanPreviewAbort()) return false;
        FShownType = FileTypeOfName(FileName);
        TContactInfos contacts;
        int count = 0;
        const bool ok = ReadContacts(FShownType, bytes, contacts, count);
        // The count goes out before the frame changes. The handler may close the preview, so self
        // is tested again on the next line, while the new contacts are still in a local variable.
        if (ok && host->OnContactSetCount) host->OnContactSetCount(count);
        if (!self || !ok) return false;
        arInfo = std::move(contacts);
        // Clearing and filling the tree can change the selection. With the flag set HeadersChanged
        // ignores that, so ShowContact does not run for a list that is half built.
        HeadersUpdating = true;
        lvHeaders->setUpdatesEnabled(false);
        lvHeaders->clear();
        QList<QTreeWidgetItem*> rows;
        for (size_t i = 0; i < arInfo.size(); ++i) {
            auto* item = new QTreeWidgetItem({Q(arInfo[i].sFormattedName)});
            // The row carries its index in arInfo, which HeadersChanged reads back to find the
            // contact.
            item->setData(0, Qt::UserRole, int(i));
            rows.append(item);
        }
        lvHeaders->addTopLevelItems(rows);
        lvHeaders->setUpdatesEnabled(true);
        HeadersUpdating = false;
        // The flag is already down, so making the first row current selects it and shows contact 0
        // through HeadersChanged. A file with no contacts has no row to select, so the empty state
        // is set directly.
        if (lvHeaders->topLevelItemCount() > 0) lvHeaders->setCurrentItem(lvHeaders->topLevelItem(0));
        else ShowContact(-1);
        const bool list = arInfo.size() >= 2;
        lvHeaders->setVisible(list);
        // A height asked for earlier is applied once the list is visible, then dropped so that
        // GetHeadersHeight reports the real height again. With a splitter 500 high and a height of
        // 120, the parts get 120 and 380.
        if (list && FHeadersHeight >= 0) {
            spText->setSizes({FHeadersHeight, std::max(100, spText->height() - FHeadersHeight)});
            FHeadersHeight = -1;
        }
        return true;
    } catch (...) {
        NoteCaughtException("preview of contacts " + FileName);
        return false;
    }
}

void TfrPreviewContact::HeadersChanged() {
    if (HeadersUpdating) return;
    const QList<QTreeWidgetItem*> sel = lvHeaders->selectedItems();
    ShowContact(sel.isEmpty() ? -1 : sel.first()->data(0, Qt::UserRole).toInt());
}

// An index outside arInfo, such as the -1 sent when no row is selected, empties the text and hides
// the picture but still updates the total.
void TfrPreviewContact::ShowContact(int Index) {
    reMain->clear();
    const bool valid = Index >= 0 && size_t(Index) < arInfo.size();
    const QString count = Q(Fmt(PM(55, "Total: %s").toStdString(), FormatNumber(int64_t(arInfo.size()))));
    sbMain->setVisible(arInfo.size() >= 2);
    if (!valid) {
        imgPicture->clear();
        imgPicture->hide();
        imgFrame->hide();
        lblStatus->setText(count + QStringLiteral("  "));
        return;
    }
    // Positions are shown from 1: index 0 of three contacts gives number 1 and a total of 3.
    lblStatus->setText(Q(Fmt(PM(54, "Contact %s").toStdString(), FormatNumber(Index + 1))) + QStringLiteral("    ") + count +
                       QStringLiteral("  "));
    const TContactInfo& c = arInfo[size_t(Index)];
    const QPalette pal = QApplication::palette();
    QTextCursor cur(reMain->document());
    bool first = true;
    enum TStyle { stName, stDim, stLink, stPlain };
    // Adds one paragraph. Blank text is skipped unless it is meant as a separator, and a new block
    // starts before every paragraph but the first, so a contact without a name does not begin with
    // an empty line. Text goes in as plain characters, so markup in a field is not interpreted,
    // and stLink changes only the look: no link target is set.
    auto add = [&](const QString& text, TStyle style, bool separator = false) {
        if (!separator && text.trimmed().isEmpty()) return;
        QTextCharFormat f;
        f.setFontPointSize(style == stName ? 19 : 9);
        f.setForeground(pal.color(QPalette::WindowText));
        if (style == stDim) f.setForeground(pal.color(QPalette::PlaceholderText));
        if (style == stLink) {
            f.setForeground(pal.color(QPalette::Link));
            f.setFontUnderline(true);
        }
        if (!first) cur.insertBlock();
        first = false;
        cur.insertText(text, f);
    };
    // Writes a separator, a dim heading and one paragraph per item; an empty list leaves no trace,
    // not even its heading.
    auto list = [&](const std::vector<std::string>& items, size_t heading, const char* fallback, TStyle style) {
        if (items.empty()) return;
        add(QString(), stPlain, true);
        add(PM(heading, fallback), stDim);
        for (const std::string& s : items) add(Q(s), style);
    };
    add(Q(c.sFormattedName), stName);
    add(Q(c.sNickName), stDim);
    add(Q(c.sCompany), stDim);
    add(Q(c.sJobTitle), stDim);
    list(c.sEmails, 56, "E-mail", stLink);
    list(c.sPhones, 57, "Phone", stPlain);
    list(c.sWorkAddress, 58, "Work Address", stPlain);
    list(c.sHomeAddress, 59, "Home Address", stPlain);
    list(c.sUrls, 60, "Web Page", stLink);
    if (!Blank(c.sNotes)) {
        add(QString(), stPlain, true);
        add(PM(61, "Notes"), stDim);
        add(Q(c.sNotes), stPlain);
    }
    QImage picture = ContactPicture(c);
    if (picture.isNull() && !Blank(c.sPictureUrl)) {
        // Named, not stored: the reference is shown; the file is never opened.
        add(QString(), stPlain, true);
        add(Q(Fmt(FormText(PreviewContact, 0, "Picture: %s (a file of the computer the contact comes from; it is not opened)"),
                  c.sPictureUrl)),
            stDim);
    }
    imgPicture->setPixmap(QPixmap::fromImage(picture.isNull() ? DefaultPicture(95) : FitPicture(picture, 95, 95)));
    imgPicture->show();
    imgFrame->show();
    // The frame has to be above the picture, as the two labels overlap.
    imgFrame->raise();
    // Inserting text may leave the view further down, so a long contact is brought back to its
    // top.
    reMain->moveCursor(QTextCursor::Start);
    reMain->verticalScrollBar()->setValue(0);
}

void TfrPreviewContact::ClearPreview() {
    try {
        // Keeps the emptied selection from reaching ShowContact while the contacts are being
        // dropped.
        HeadersUpdating = true;
        lvHeaders->clear();
        HeadersUpdating = false;
        reMain->clear();
        arInfo.clear();
    } catch (...) {
        // Clearing the preview: what it showed goes either way.
    }
}

void TfrPreviewContact::AppMessage(QEvent* Msg, bool&) {
    if (IsSelectAllKey(Msg) && reMain->hasFocus()) reMain->selectAll();
}

bool TfrPreviewContact::IsFocused() const { return reMain->hasFocus(); }
void TfrPreviewContact::SetFocusToShowed() {
    if (reMain->isVisible()) reMain->setFocus();
}

// The height is both remembered and applied at once, since the list may be hidden now and
// PreviewFile must then apply it again. A negative value only cancels a remembered height. The
// lower part is asked for at least 100; if the two sum to more than the splitter has, Qt shares
// out the space in proportion.
void TfrPreviewContact::SetHeadersHeight(int NewHeight) {
    FHeadersHeight = NewHeight;
    if (NewHeight >= 0) spText->setSizes({NewHeight, std::max(100, spText->height() - NewHeight)});
}

// A remembered height wins over the widget's, as it has not yet been applied to a visible list.
int TfrPreviewContact::GetHeadersHeight() const { return FHeadersHeight >= 0 ? FHeadersHeight : lvHeaders->height(); }

bool TfrPreviewContact::Command(TPreviewCommand Command, int Arg) {
    if (Command != pcContactSetHeadersHeight) return false;
    SetHeadersHeight(Arg);
    return true;
}

int TfrPreviewContact::Query(TPreviewQuery Query) { return Query == pqContactHeadersHeight ? GetHeadersHeight() : 0; }

// ---------------------------------------------------------------------------

bool TfrPreviewContact::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewContact> self(this);
    try {
        // Draws only when the job asks for content. Every early return leaves Job.DestBMP
        // untouched, as it is assigned at the very end.
        if (!(Job.ReceiveType & rtContent)) return false;
        TfrPreview_main* host = Host();
        if (!host->PrefillThumbnailFile(0, 0, false) || !self || host->CanThumbnailAbort() || host->ThumbnailFile.Truncated)
            return false;
        const std::string bytes(reinterpret_cast<const char*>(host->ThumbnailFile.Data.data()), host->ThumbnailFile.Data.size());
        TContactInfos contacts;
        int count = 0;
        if (!ReadContacts(FileTypeOfName(Job.FileName), bytes, contacts, count) || contacts.empty()) return false;
        const TContactInfo& c = contacts[0];
        // A zero or negative size would give a null image that cannot be painted on, so each side
        // is at least 1.
        const int w = std::max(1, Job.Width), h = std::max(1, Job.Height);
        QImage bmp(w, h, QImage::Format_RGB32);
        bmp.fill(Job.bgColor);
        QPainter p(&bmp);
        const QColor band = FromColorRef(GetDarkWindowColor());
        p.fillRect(0, 0, w, 50, band);
        QImage picture = ContactPicture(c);
        // The conversion gives a format without a palette, which setting single pixels and
        // painting on the picture both need.
        picture = FitPicture(picture.isNull() ? DefaultPicture(95) : picture, 40, 40).convertToFormat(QImage::Format_RGB32);
        // Blunted corners and a rounded outline.
        const QPoint corners[4][3] = {{{0, 0}, {1, 0}, {0, 1}}, {{39, 0}, {38, 0}, {39, 1}}, {{0, 39}, {1, 39}, {0, 38}}, {{39, 39}, {38, 39}, {39, 38}}};
        // Three pixels at each corner of the 40 x 40 square take the band's colour. A picture that
        // came out smaller on one side lacks some of these points, hence the test: a 40 x 20 one
        // has no row 39.
        for (const auto& corner : corners)
            for (const QPoint& pt : corner)
                if (picture.valid(pt)) picture.setPixelColor(pt, band);
        {
            // A one pixel outline of a 39 wide rectangle covers columns 0 to 39, the full picture.
            // This painter must end before the picture is drawn into the thumbnail.
            QPainter pp(&picture);
            pp.setPen(DarkenColor(band, 15));
            pp.setBrush(Qt::NoBrush);
            pp.drawRoundedRect(QRect(0, 0, 39, 39), 2.5, 2.5);
        }
        p.drawImage(6, 6, picture);
        const QColor text = QApplication::palette().color(QPalette::WindowText);
        QFont font = QApplication::font();
        font.setPointSize(8);
        p.setFont(font);
        p.setPen(DarkenColor(text, -30));
        // The name wraps beside the picture, which covers 6 to 45 both ways, and stays inside the
        // 50 pixel band.
        CanvasDrawText(p, Q(c.sFormattedName), QRect(QPoint(52, 6), QPoint(w - 6, 46)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap);
        font.setPointSize(7);
        p.setFont(font);
        int y = 52;
        const int bottom = h - 6;
        // Draws one line at y and moves y down by 11. It does not test the lower edge itself; the
        // callers do that between groups.
        auto line = [&](const QString& s, const QColor& color, bool underline) {
            QFont lf = font;
            lf.setUnderline(underline);
            p.setFont(lf);
            p.setPen(color);
            CanvasDrawText(p, s, QRect(QPoint(6, y), QPoint(w - 6, bottom)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine);
            y += 11;
        };
        bool any = false;
        for (const std::string* s : {&c.sNickName, &c.sCompany, &c.sJobTitle})
            if (!Blank(*s)) {
                line(Q(*s), DarkenColor(text, -30), false);
                any = true;
            }
        if (any) y += 4;
        const QColor link = DarkenColor(QApplication::palette().color(QPalette::Link), -20);
        const struct {
            const std::vector<std::string>* Items;
            size_t Heading;
            const char* Fallback;
            bool Link;
        } lists[] = {{&c.sEmails, 56, "E-mail", true},
                     {&c.sPhones, 57, "Phone", false},
                     {&c.sWorkAddress, 58, "Work Address", false},
                     {&c.sHomeAddress, 59, "Home Address", false},
                     {&c.sUrls, 60, "Web Page", true}};
        // Room is tested once per list. At height 100 bottom is 94: a nickname and a company bring
        // y from 52 to 74, the gap to 78, an e-mail heading and one address to 100, and the gap to
        // 104, so the later lists and the notes are left out.
        for (const auto& l : lists) {
            if (l.Items->empty() || y > bottom) continue;
            line(PM(l.Heading, l.Fallback), DarkenColor(text, -50), false);
            for (const std::string& s : *l.Items) line(Q(s), l.Link ? link : DarkenColor(text, -30), l.Link);
            y += 4;
        }
        // Notes come last because they wrap over whatever height is left.
        if (y <= bottom && !Blank(c.sNotes)) {
            line(PM(61, "Notes"), DarkenColor(text, -50), false);
            p.setFont(font);
            p.setPen(DarkenColor(text, -30));
            CanvasDrawText(p, Q(c.sNotes), QRect(QPoint(6, y), QPoint(w - 6, bottom)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap);
        }
        // Painting has to be finished before the image is handed to the job.
        p.end();
        Job.DestBMP = bmp;
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}
