/*
 * Adjusts the widgets handed to it: check marks in a tree, widths fitted to texts, windows kept on
 * the screen, and ready-made header panels. PropagateNodeCheck joins the tree helpers, upwards
 * through CheckParentNodes and downwards through SetChildrenChecked. FitWindowToScreenWhenShown
 * leaves a TScreenFit on the window, which calls FitWindowToScreen when it opens. The width and
 * tooltip helpers measure once, so they must be called again after a text changes.
 */
#include "gui/uControls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItem>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/e_uLanguage.h"

void SetRightToLeftParams(QWidget* window) {
    if (window && IsRightToLeft) window->setLayoutDirection(Qt::RightToLeft);
}

void SetManualMenuHotkeys(QWidget*) {}

// Takes pos in viewport coordinates. A selectable item under it becomes the only selected row
// before the menu opens, so commands that read the selection meet it; over empty space the
// selection stays. popup returns at once, so the menu must outlive this call.
bool PopupMenuRightToLeft(QAbstractItemView* control, QMenu* menu, const QPoint& pos) {
    if (!control || !menu) return false;
    const QModelIndex i = control->indexAt(pos);
    if (i.isValid() && (i.flags() & Qt::ItemIsSelectable) && control->selectionModel()) {
        control->selectionModel()->setCurrentIndex(
            i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        control->setFocus();
    }
    menu->popup(control->viewport()->mapToGlobal(pos));
    return true;
}

bool IsTreeNodeChecked(const QStandardItem* node) {
    return node && node->isCheckable() && node->checkState() == Qt::Checked;
}

void SetTreeNodeChecked(QStandardItem* node, bool checked) {
    if (node && node->isCheckable()) node->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void SetChildrenChecked(QStandardItem* node, bool checked) {
    if (!node) return;
    for (int r = 0; r < node->rowCount(); ++r) {
        QStandardItem* c = node->child(r);
        if (!c) continue;
        if (c->isCheckable() && IsTreeNodeChecked(c) != checked) SetTreeNodeChecked(c, checked);
        // Goes down through children that cannot be checked as well, since their own children may
        // be.
        SetChildrenChecked(c, checked);
    }
}

// Climbs to the top without stopping at a checked parent, because one further up may still be
// unchecked.
void CheckParentNodes(QStandardItem* node) {
    for (QStandardItem* p = node ? node->parent() : nullptr; p; p = p->parent())
        if (!IsTreeNodeChecked(p)) SetTreeNodeChecked(p, true);
}

// Ticking C under B under A ticks B, A and everything checkable below C; unticking C works only
// downwards and leaves A and B ticked. The changes made here emit the model's itemChanged too, so
// a slot on that signal calling this must expect to be entered again.
bool PropagateNodeCheck(QStandardItem* node) {
    if (!node || !node->isCheckable()) return false;
    const bool checked = IsTreeNodeChecked(node);
    if (checked) CheckParentNodes(node);
    SetChildrenChecked(node, checked);
    return true;
}

void SwapMargins(QWidget* control) {
    if (!control) return;
    QMargins m = control->contentsMargins();
    control->setContentsMargins(m.right(), m.top(), m.left(), m.bottom());
}

bool IsControlOnPanel(const QWidget* control, const QWidget* panel) {
    if (!control || !panel) return false;
    for (const QWidget* p = control->parentWidget(); p; p = p->parentWidget())
        if (p == panel) return true;
    return false;
}

void SetLabelHintIfCut(QLabel* label) {
    if (!label) return;
    const bool cut = label->fontMetrics().horizontalAdvance(label->text()) > label->width();
    label->setToolTip(cut ? label->text() : QString());
}

void SetEditHintIfCut(QLineEdit* edit) {
    if (!edit) return;
    const bool cut = edit->fontMetrics().horizontalAdvance(edit->text()) > edit->width();
    edit->setToolTip(cut ? edit->text() : QString());
}

void FitSpeedButtonWidth(QAbstractButton* button, int extra) {
    if (!button || button->text().isEmpty()) return;
    // With extra 10, a 16-pixel icon and 50 pixels of text the width is 10 + 20 + 50 = 80.
    if (!button->icon().isNull() && button->iconSize().width() > 0) extra += button->iconSize().width() + 4;
    button->setFixedWidth(extra + button->fontMetrics().horizontalAdvance(button->text()));
}

void FitCheckBoxWidth(QCheckBox* box) {
    if (!box) return;
    // The box, the style's gap and the whole text: the style's own measure, never less than
    // the text with a small box.
    const int w = box->text().isEmpty() ? 0 : box->fontMetrics().horizontalAdvance(box->text());
    box->setMinimumWidth(0);
    box->setMaximumWidth(QWIDGETSIZE_MAX);
    box->setFixedWidth(std::max(w + 16, box->sizeHint().width()));
}

void FitWindowToScreen(QWidget* window) {
    if (!window) return;
    // The screen where the window starts (its kept place), else the one Qt gives it.
    QScreen* screen = QGuiApplication::screenAt(window->geometry().topLeft());
    if (!screen) screen = window->screen();
    if (!screen && window->parentWidget()) screen = window->parentWidget()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    if (work.isEmpty()) return;
    // The frame the window system adds stays on the screen too, on each side.
    const QRect inner = window->geometry(), outer = window->frameGeometry();
    // The frame's sides are the differences of the two rectangles, all 0 while there is no frame.
    // Sides of 8, a top of 31 and a bottom of 8 on a work area of 1920 x 1040 leave 1904 x 1001.
    const int left = std::max(0, inner.left() - outer.left()), top = std::max(0, inner.top() - outer.top());
    const int right = std::max(0, outer.right() - inner.right()), bottom = std::max(0, outer.bottom() - inner.bottom());
    const int w = std::max(1, work.width() - left - right);
    const int h = std::max(1, work.height() - top - bottom);
    // A minimum above the room would keep setGeometry from shrinking the window, so it is lowered
    // first.
    if (window->minimumWidth() > w || window->minimumHeight() > h)
        window->setMinimumSize(std::min(window->minimumWidth(), w), std::min(window->minimumHeight(), h));
    QRect g = inner;
    g.setSize(QSize(std::min(g.width(), w), std::min(g.height(), h)));
    // The size was limited before, so the upper bound is not below the lower, as std::clamp
    // requires. With a work area from 0, a frame side of 8, w of 1904 and a width of 800, left may
    // run from 8 to 1112; a window at 1500 goes to 1112.
    g.moveLeft(std::clamp(g.left(), work.left() + left, work.left() + left + w - g.width()));
    g.moveTop(std::clamp(g.top(), work.top() + top, work.top() + top + h - g.height()));
    window->setGeometry(g);
}

namespace {

// Watches a window's openings for FitWindowToScreenWhenShown.
class TScreenFit : public QObject {
public:
    // The window is the parent, so the filter dies with it and FWindow stays valid.
    explicit TScreenFit(QWidget* window) : QObject(window), FWindow(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != FWindow) return false;
        switch (event->type()) {
            case QEvent::Show:
                FWaitingForFrame = false;
                if (Fits()) {
                    FitWindowToScreen(FWindow);
                    // Without its frame yet, the window is fitted again once the frame is there.
                    FWaitingForFrame = !HasFrame();
                }
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (FWaitingForFrame && HasFrame()) {
                    // Cleared before fitting, because setGeometry can send Move and Resize through
                    // this filter again.
                    FWaitingForFrame = false;
                    if (Fits()) FitWindowToScreen(FWindow);
                }
                break;
            case QEvent::Hide: FWaitingForFrame = false; break;
            default: break;
        }
        return false;
    }

private:
    bool Fits() const { return !FWindow->isMaximized() && !FWindow->isFullScreen(); }
    bool HasFrame() const { return FWindow->frameGeometry().size() != FWindow->geometry().size(); }

    QWidget* FWindow;
    bool FWaitingForFrame = false;
};

}  // namespace

void FitWindowToScreenWhenShown(QWidget* window) {
    // The property marks the window, so a second call adds no second filter.
    if (!window || window->property("fitsToScreen").toBool()) return;
    window->setProperty("fitsToScreen", true);
    new TScreenFit(window);
}

QToolButton* SmallButton(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    b->setIconSize(QSize(12, 12));
    return b;
}

// Pane and layout must not be null. Caption is left empty for the caller to fill, and its stretch
// of 1 keeps the button at the far edge.
TPaneHeader AddPaneHeader(QWidget* pane, QVBoxLayout* layout, std::function<void()> onClose) {
    TPaneHeader r;
    r.Panel = new QWidget(pane);
    r.Panel->setObjectName(QStringLiteral("pnHeader"));
    auto* h = new QHBoxLayout(r.Panel);
    h->setContentsMargins(6, 2, 2, 2);
    r.Caption = new QLabel(r.Panel);
    r.Caption->setObjectName(QStringLiteral("lblHeader"));
    QFont bold = r.Caption->font();
    bold.setBold(true);
    r.Caption->setFont(bold);
    h->addWidget(r.Caption, 1);
    r.Close = SmallButton(r.Panel, "sbtnClose");
    r.Close->setIcon(pane->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    // The pane is the connection's context, so onClose is not called after the pane is gone; an
    // empty onClose is allowed, as calling an empty std::function would throw.
    QObject::connect(r.Close, &QToolButton::clicked, pane, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });
    h->addWidget(r.Close);
    layout->addWidget(r.Panel);
    return r;
}

TWizardHeader AddWizardHeader(QWidget* window, QVBoxLayout* layout) {
    TWizardHeader r;
    r.Panel = new QWidget(window);
    r.Panel->setObjectName(QStringLiteral("pnTop"));
    // 61 pixels at the least; taller when the comment needs more lines in its font.
    r.Panel->setMinimumHeight(61);
    r.Panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Without the fill a child widget lets its parent show through, and the white set in the
    // palette would not appear.
    r.Panel->setAutoFillBackground(true);
    QPalette pal = r.Panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    // Set together with the white, or a dark theme's light text would be unreadable on it.
    pal.setColor(QPalette::WindowText, Qt::black);
    r.Panel->setPalette(pal);
    auto* h = new QHBoxLayout(r.Panel);
    h->setContentsMargins(8, 8, 12, 6);
    auto* texts = new QVBoxLayout;
    r.Heading = new QLabel(r.Panel);
    r.Heading->setObjectName(QStringLiteral("lblHeading"));
    QFont bold = r.Heading->font();
    bold.setBold(true);
    r.Heading->setFont(bold);
    r.Comments = new QLabel(r.Panel);
    r.Comments->setObjectName(QStringLiteral("lblComments"));
    r.Comments->setWordWrap(true);
    r.Comments->setContentsMargins(28, 0, 0, 0);
    texts->addWidget(r.Heading);
    texts->addWidget(r.Comments, 1);
    h->addLayout(texts, 1);
    r.Logo = new QLabel(r.Panel);
    r.Logo->setObjectName(QStringLiteral("imgLogo"));
    r.Logo->setFixedSize(48, 48);
    h->addWidget(r.Logo, 0, Qt::AlignTop);
    layout->addWidget(r.Panel);
    auto* line = new QFrame(window);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    return r;
}

void AddTextToHistory(QComboBox* ComboBox) {
    if (!ComboBox) return;
    const QString text = ComboBox->currentText();
    if (text.isEmpty()) return;
    // Runs backwards, since a removal shifts the later entries. With A, B, C in the list and B as
    // the text the result is B, A, C.
    for (int i = ComboBox->count() - 1; i >= 0; --i)
        if (ComboBox->itemText(i) == text) ComboBox->removeItem(i);
    ComboBox->insertItem(0, text);
    // Removing the current entry can change the edit text, so it is put back.
    if (ComboBox->currentText() != text) ComboBox->setEditText(text);
}
