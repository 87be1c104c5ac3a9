/*
 * Shows captions that do not fit through one event filter on the application object, and offers
 * its measuring helpers to callers as well. CaptionRoom gives the room, CaptionText the text, and
 * IsCaptionCut compares them; the filter asks it before it takes over a painting or a control's
 * tooltip. Nothing measured is kept between events, so a new text, font or size needs no notice.
 * The column and cell width helpers work apart from the filter.
 */
#include "gui/uCaptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace {

// Parks each "&&" in a private-use character first, so that removing the single ampersands leaves
// it alone: "Save && E&xit" becomes "Save & Exit".
QString WithoutMnemonics(QString Text) {
    Text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    Text.remove(QLatin1Char('&'));
    Text.replace(QChar(0xE000), QLatin1Char('&'));
    return Text;
}

bool IsFittedLabel(const QLabel* l) {
    if (!l || l->wordWrap() || !l->pixmap().isNull() || l->movie() || l->text().isEmpty()) return false;
    // An AutoText label that Qt would take for markup is left out, because measuring its raw text
    // would count the tags as visible letters.
    if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
        return false;
    return !l->text().contains(QLatin1Char('\n'));
}

QStyleOptionButton ButtonOption(const QAbstractButton* b, const QString& Text) {
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = Text;
    o.icon = b->icon();
    o.iconSize = b->iconSize();
    if (b->isDown()) o.state |= QStyle::State_Sunken;
    const auto* c = qobject_cast<const QCheckBox*>(b);
    // A partially checked box also answers true to isChecked, so this state has to be tested first
    // or the box would be drawn with a full tick.
    if (c && c->isTristate() && c->checkState() == Qt::PartiallyChecked) o.state |= QStyle::State_NoChange;
    else o.state |= b->isChecked() ? QStyle::State_On : QStyle::State_Off;
    return o;
}

bool IsCheckOrRadio(const QObject* o) { return qobject_cast<const QCheckBox*>(o) || qobject_cast<const QRadioButton*>(o); }

// The header's caption of a section and whether the header cuts it.
bool HeaderCaptionCut(const QHeaderView* h, int Logical, QString& Text) {
    if (!h || !h->model() || Logical < 0) return false;
    Text = h->model()->headerData(Logical, h->orientation(), Qt::DisplayRole).toString();
    if (Text.isEmpty()) return false;
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    // With 80 pixels of text, a margin of 4 and a mark of 16 the need is 88, or 108 in the sorted
    // column: a section of 100 cuts it only there.
    int need = h->fontMetrics().horizontalAdvance(Text) + 2 * margin;
    if (h->isSortIndicatorShown() && h->sortIndicatorSection() == Logical)
        need += h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) + margin;
    return need > h->sectionSize(Logical);
}

// Replaces the label's own painting, since the filter swallows the event; the frame must therefore
// be drawn here as well as the text.
void PaintCutLabel(QLabel* l) {
    QPainter p(l);
    if (l->frameShape() != QFrame::NoFrame) {
        QStyleOptionFrame f;
        f.initFrom(l);
        f.rect = l->frameRect();
        f.frameShape = l->frameShape();
        f.lineWidth = l->lineWidth();
        f.midLineWidth = l->midLineWidth();
        if (l->frameShadow() == QFrame::Sunken) f.state |= QStyle::State_Sunken;
        else if (l->frameShadow() == QFrame::Raised) f.state |= QStyle::State_Raised;
        l->style()->drawControl(QStyle::CE_ShapedFrame, &f, &p, l);
    }
    const int room = CaptionRoom(l);
    QRect r = l->contentsRect();
    const int m = l->margin();
    r.adjust(m, m, -m, -m);
    const QString shown = l->fontMetrics().elidedText(CaptionText(l), Qt::ElideRight, room);
    // A cut caption starts where it would start whole: at the leading edge.
    Qt::Alignment align = (l->alignment() & Qt::AlignVertical_Mask) | Qt::AlignLeading;
    // CaptionRoom has already taken off the indent, and the difference gives it back: contents of
    // 100, margin 2 and indent 3 leave a room of 93 in a rectangle of 96.
    const int indent = room < r.width() ? r.width() - room : 0;
    if (l->layoutDirection() == Qt::RightToLeft) r.adjust(0, 0, -indent, 0);
    else r.adjust(indent, 0, 0, 0);
    l->style()->drawItemText(&p, r, int(QStyle::visualAlignment(l->layoutDirection(), align)), l->palette(),
                             l->isEnabled(), shown, l->foregroundRole());
}

void PaintCutButton(QAbstractButton* b) {
    QStylePainter p(b);
    const bool check = qobject_cast<QCheckBox*>(b) != nullptr;
    QStyleOptionButton o =
        ButtonOption(b, b->fontMetrics().elidedText(CaptionText(b), Qt::ElideRight, CaptionRoom(b)));
    p.drawControl(check ? QStyle::CE_CheckBox : QStyle::CE_RadioButton, o);
}

void FitTitle(QWidget* w) {
    if (!qobject_cast<QDialog*>(w) || w->windowTitle().isEmpty()) return;
    const int need = TitleWidth(w);
    // A minimum set here is no longer the layout's: it keeps what the layout needs (which
    // may have grown since the title was set).
    const int content = w->layout() ? w->layout()->totalMinimumSize().width() : 0;
    if (w->width() >= need && w->minimumWidth() >= content) return;
    if (w->minimumWidth() == w->maximumWidth()) {
        w->setFixedWidth(need);
    } else {
        // The maximum goes up first because it would hold back the resize. A need of 400 with
        // limits 200 to 300 and content 250 makes both limits 400.
        if (w->maximumWidth() < need) w->setMaximumWidth(need);
        w->setMinimumWidth(std::max({w->minimumWidth(), std::min(need, w->maximumWidth()), content}));
        w->resize(std::max({need, content, w->width()}), w->height());
    }
}

// Being installed on the application, it meets the events of widgets and plain objects alike,
// hence the type checks before casts. True ends the event here; false lets the receiver handle it.
class TCaptionFitter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Paint:
            if (!o->isWidgetType()) return false;
            if (auto* l = qobject_cast<QLabel*>(o); l && IsCaptionCut(l)) {
                PaintCutLabel(l);
                return true;
            }
            if (IsCheckOrRadio(o) && IsCaptionCut(static_cast<QWidget*>(o))) {
                PaintCutButton(static_cast<QAbstractButton*>(o));
                return true;
            }
            return false;
        case QEvent::ToolTip: {
            if (!o->isWidgetType()) return false;
            auto* w = static_cast<QWidget*>(o);
            auto* he = static_cast<QHelpEvent*>(e);
            // A header's tooltip event arrives at its viewport, so the header is the parent, and
            // the event's position already fits logicalIndexAt.
            if (auto* h = qobject_cast<QHeaderView*>(w->parentWidget()); h && h->viewport() == w) {
                const int logical = h->logicalIndexAt(he->pos());
                QString text;
                if (!HeaderCaptionCut(h, logical, text)) return false;
                if (!h->model()->headerData(logical, h->orientation(), Qt::ToolTipRole).toString().isEmpty()) return false;
                QToolTip::showText(he->globalPos(), text, w);
                return true;
            }
            if (!IsCaptionCut(w)) return false;
            const QString whole = CaptionText(w);
            const QString own = w->toolTip();
            QToolTip::showText(he->globalPos(), own.isEmpty() || own.contains(whole) ? (own.isEmpty() ? whole : own)
                                                                                     : whole + QLatin1Char('\n') + own,
                               w);
            return true;
        }
        case QEvent::Show:
        case QEvent::WindowTitleChange:
            if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) FitTitle(static_cast<QWidget*>(o));
            return false;
        default:
            return false;
        }
    }
};

}  // namespace

void InstallCaptionFitting() {
    static bool installed = false;
    // The flag is set only once an application exists, so a call made too early can be repeated;
    // later calls add no second filter.
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(new TCaptionFitter(qApp));
}

int CaptionRoom(const QWidget* Control) {
    if (const auto* l = qobject_cast<const QLabel*>(Control)) {
        if (!IsFittedLabel(l)) return -1;
        int indent = l->indent();
        // A negative indent means Qt's automatic one: half the width of an x for a framed label,
        // else nothing. It applies on one side, the margin on both.
        if (indent < 0) indent = l->frameWidth() > 0 ? l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        return std::max(0, l->contentsRect().width() - 2 * l->margin() - indent);
    }
    if (IsCheckOrRadio(Control)) {
        const auto* b = static_cast<const QAbstractButton*>(Control);
        if (b->text().isEmpty()) return -1;
        const QStyleOptionButton o = ButtonOption(b, b->text());
        const bool check = qobject_cast<const QCheckBox*>(b) != nullptr;
        const QRect r = b->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &o, b);
        int room = r.width();
        // The icon and a 4-pixel gap come off: 120 pixels with a 16-pixel icon leave 100. The
        // result stops at 0, as -1 means not fitted.
        if (!b->icon().isNull()) room -= b->iconSize().width() + 4;
        return std::max(0, room);
    }
    return -1;
}

QString CaptionText(const QWidget* Control) {
    // An ampersand in a label marks a shortcut only when the label has a buddy; without one it is
    // shown as it is and must stay.
    if (const auto* l = qobject_cast<const QLabel*>(Control)) return l->buddy() ? WithoutMnemonics(l->text()) : l->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(Control)) return WithoutMnemonics(b->text());
    return {};
}

bool IsCaptionCut(const QWidget* Control) {
    const int room = CaptionRoom(Control);
    // A null Control gives a room of -1 and is never dereferenced here. A caption exactly as wide
    // as its room is not cut.
    return room >= 0 && Control->fontMetrics().horizontalAdvance(CaptionText(Control)) > room;
}

int TitleWidth(const QWidget* Window) {
    if (!Window) return 0;
    QFont f = QApplication::font("QMdiSubWindowTitleBar");
    f.setBold(true);
    // The icon, three buttons and the margins of a title bar.
    return QFontMetrics(f).horizontalAdvance(Window->windowTitle()) + 150;
}

int HeaderCaptionWidth(const QHeaderView* Header, int Logical) {
    if (!Header || !Header->model() || Logical < 0) return 0;
    return HeaderCaptionWidth(Header, Header->model()->headerData(Logical, Header->orientation(), Qt::DisplayRole).toString());
}

int HeaderCaptionWidth(const QHeaderView* Header, const QString& Caption) {
    if (!Header || Caption.isEmpty()) return 0;
    const int margin = Header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header);
    // The sort mark may come to any column: its room is kept whether it shows or not.
    const int mark = Header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, Header) + margin;
    // 80 pixels of text, a margin of 4 and a mark of 16 give 80 + 8 + 20 + 4 = 112, which is 4
    // above the most HeaderCaptionCut asks for.
    return Header->fontMetrics().horizontalAdvance(Caption) + 2 * margin + mark + 4;
}

void WidenSectionToCaption(QHeaderView* Header, int Logical) {
    const int need = HeaderCaptionWidth(Header, Logical);
    // A positive need also proves that the header and its model exist. Sections only grow here.
    if (need > 0 && Header->sectionSize(Logical) < need) Header->resizeSection(Logical, need);
}

int CellTextWidth(const QWidget* View, const QString& Text) {
    if (!View || Text.isEmpty()) return 0;
    // A cell's text keeps the focus frame's margin and a pixel on either side.
    const int margin = View->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, View) + 1;
    return View->fontMetrics().horizontalAdvance(Text) + 2 * margin + 4;
}
