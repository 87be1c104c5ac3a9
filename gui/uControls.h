// Right-to-left windows, menus and trees, the check-box logic of tree models, and small
// control utilities. Qt mirrors a right-to-left layout itself: icons keep their orientation
// and no hot-key letters are added to menus, so the routines that undo those effects of
// another platform have nothing left to do here beyond what is written below.
#pragma once

#include <QPoint>
#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QCheckBox;
class QComboBox;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QMenu;
class QStandardItem;
class QToolButton;
class QVBoxLayout;
class QWidget;

// A window that mirrors: takes the right-to-left layout when the interface runs right to
// left; nothing otherwise.
void SetRightToLeftParams(QWidget* window);
// Menus without automatic hot keys. Qt adds none; kept for the callers.
void SetManualMenuHotkeys(QWidget* form);
// A right click on a tree or list: the row under the point (if any) becomes the only
// selected one and the current one; the menu pops up at the point. Empty space changes
// nothing but still pops the menu up. Returns false when no menu was given.
bool PopupMenuRightToLeft(QAbstractItemView* control, QMenu* menu, const QPoint& pos);

// Check boxes of tree-model items. An item without a check box (not user-checkable) is
// never changed and never counts as checked.
bool IsTreeNodeChecked(const QStandardItem* node);
void SetTreeNodeChecked(QStandardItem* node, bool checked);
inline bool IsNodeChecked(const QStandardItem* node) { return IsTreeNodeChecked(node); }
inline void SetNodeChecked(QStandardItem* node, bool checked) { SetTreeNodeChecked(node, checked); }
// Every descendant, depth first, whose checked state differs from Checked takes it.
void SetChildrenChecked(QStandardItem* node, bool checked);
// Every ancestor with a check box that is not checked becomes checked.
void CheckParentNodes(QStandardItem* node);
// A checked node checks its ancestors; then its subtree takes the node's own state.
// Returns whether the node has a check box.
bool PropagateNodeCheck(QStandardItem* node);

// Control utilities.
void SwapMargins(QWidget* control);
bool IsControlOnPanel(const QWidget* control, const QWidget* panel);
// The hint shows the caption (text) only when it is wider than the control.
void SetLabelHintIfCut(QLabel* label);
void SetEditHintIfCut(QLineEdit* edit);
// Width = Extra (+ icon width and spacing when the button has an icon) + caption width.
void FitSpeedButtonWidth(QAbstractButton* button, int extra);
// Width = what the style needs for the box and the whole caption (at least caption width + 16).
void FitCheckBoxWidth(QCheckBox* box);
// Shrinks a top-level window, with its frame, to the free area of the screen it opens on
// (the one holding its top-left corner, else the one Qt gives it, the parent's or the primary
// one) and moves it inside that area; its minimum size gives way too.
void FitWindowToScreen(QWidget* window);
// Fits a top-level window to its screen's free area each time it opens (not maximized nor
// full screen): when it is shown, and once more when the window system has put its frame
// around it, which some window systems do only after the window is on the screen.
void FitWindowToScreenWhenShown(QWidget* window);

// A flat small tool button (12-pixel icon) named Name.
QToolButton* SmallButton(QWidget* parent, const char* name);

// The caption row of a side pane, added to the pane's Layout: a bold caption at the left
// (lblHeader, text set by the pane) and a small close button at the right (sbtnClose) that
// calls OnClose.
struct TPaneHeader {
    QWidget* Panel = nullptr;
    QLabel* Caption = nullptr;
    QToolButton* Close = nullptr;
};
TPaneHeader AddPaneHeader(QWidget* pane, QVBoxLayout* layout, std::function<void()> onClose);

// The white header band of a wizard window, added to its Layout with a sunken line below: a
// bold heading (lblHeading), an indented comment under it (lblComments) and a 48-pixel logo
// at the right (imgLogo), in a panel 61 pixels high at the least and as high as its comment's
// lines need in the font it has (pnTop). The wizard sets the texts and the logo.
struct TWizardHeader {
    QWidget* Panel = nullptr;
    QLabel* Heading = nullptr;
    QLabel* Comments = nullptr;
    QLabel* Logo = nullptr;
};
TWizardHeader AddWizardHeader(QWidget* window, QVBoxLayout* layout);

// Puts the box's text at the top of its list of earlier texts, once.
void AddTextToHistory(QComboBox* ComboBox);
