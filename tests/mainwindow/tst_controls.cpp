// Tree check boxes, cut-caption hints, control sizing, and the interface colours.
#include <QtTest>

#include <QCheckBox>
#include <QStyle>
#include <algorithm>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>

#include "gui/uControls.h"
#include "gui/uStyle.h"

// Checks the widget helpers and colour functions of the gui headers by calling them on small
// objects built in each test and reading the state back. Qt Test runs every private slot as a test
// of its own, and the items, views and labels are local to a slot, so no slot needs another to run
// first. The exception to local state is the interface colours: they are globals that
// ChooseInterfaceColors rewrites, so they are read only after a call to it.
class TestControls : public QObject {
    Q_OBJECT

    static QStandardItem* Node(const char* text, bool checkable = true, bool checked = false) {
        auto* n = new QStandardItem(QLatin1String(text));
        n->setCheckable(checkable);
        // An item without a check box gets no state at all, so its CheckStateRole stays invalid,
        // which propagateChecks relies on at its end.
        if (checkable) n->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        return n;
    }

private slots:
    void propagateChecks() {
        QStandardItemModel model;
        QStandardItem* root = Node("root", true, true);
        QStandardItem* group = Node("group", false);  // no check box: skipped
        QStandardItem* a = Node("a", true, true);
        QStandardItem* b = Node("b", true, true);
        QStandardItem* leaf = Node("leaf", true, true);
        // The tree is root > group > (a > leaf, b). Each appendRow hands the item to its parent,
        // so the model frees them all.
        model.appendRow(root);
        root->appendRow(group);
        group->appendRow(a);
        a->appendRow(leaf);
        group->appendRow(b);

        // Unchecking a node unchecks its subtree and leaves its checked parents alone.
        a->setCheckState(Qt::Unchecked);
        // The call reads the state already set on the item and spreads it, so setCheckState has to
        // come first.
        QVERIFY(PropagateNodeCheck(a));
        QVERIFY(!IsTreeNodeChecked(leaf));
        QVERIFY(IsTreeNodeChecked(root));
        QVERIFY(IsTreeNodeChecked(b));

        // Checking a leaf checks every ancestor that has a check box.
        root->setCheckState(Qt::Unchecked);
        leaf->setCheckState(Qt::Checked);
        // The walk up passes through group, which has no box, and still reaches root.
        QVERIFY(PropagateNodeCheck(leaf));
        QVERIFY(IsTreeNodeChecked(a));
        QVERIFY(IsTreeNodeChecked(root));
        QVERIFY(!group->isCheckable());
        QVERIFY(!PropagateNodeCheck(group));

        SetTreeNodeChecked(group, true);  // a node without check box changes nothing
        QVERIFY(!IsTreeNodeChecked(group));
        // Any stored state, even Unchecked, would be valid data here, and a view would draw a box
        // for it.
        QVERIFY(!group->data(Qt::CheckStateRole).isValid());
    }

    void contextMenuSelectsTheRowUnderTheMouse() {
        QStandardItemModel model;
        for (const char* t : {"one", "two", "three"}) model.appendRow(new QStandardItem(QLatin1String(t)));
        QTreeView tree;
        tree.setModel(&model);
        tree.resize(300, 400);
        tree.show();
        QMenu menu;
        menu.addAction(QStringLiteral("Properties"));
        // Row 0 is current beforehand, so a kept selection and a moved one give different rows.
        tree.setCurrentIndex(model.index(0, 0));
        // Empty space: the menu pops up, the selection stays.
        QVERIFY(PopupMenuRightToLeft(&tree, &menu, QPoint(10, 380)));
        QVERIFY(menu.isVisible());
        menu.hide();
        QCOMPARE(tree.currentIndex().row(), 0);
        // A row: it becomes the only selected one.
        const QRect second = tree.visualRect(model.index(1, 0));
        QVERIFY(PopupMenuRightToLeft(&tree, &menu, second.center()));
        menu.hide();
        QCOMPARE(tree.currentIndex().row(), 1);
        QCOMPARE(tree.selectionModel()->selectedRows().size(), 1);
        QVERIFY(!PopupMenuRightToLeft(&tree, nullptr, second.center()));
    }

    void hintsAndWidths() {
        QLabel label(QStringLiteral("A fairly long caption that will not fit"));
        label.setFixedWidth(20);
        SetLabelHintIfCut(&label);
        QCOMPARE(label.toolTip(), label.text());
        label.setFixedWidth(2000);
        // The same label is used again: the hint left by the first call must be cleared.
        SetLabelHintIfCut(&label);
        QVERIFY(label.toolTip().isEmpty());

        QCheckBox empty;
        FitCheckBoxWidth(&empty);
        QCOMPARE(empty.width(), 16);
        QCheckBox box(QStringLiteral("Hidden files"));
        FitCheckBoxWidth(&box);
        // The box, the style's gap and the whole caption: no part of the caption is cut.
        const int need = box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box) +
                         box.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &box) +
                         box.fontMetrics().horizontalAdvance(box.text());
        QVERIFY2(box.width() >= need, qPrintable(QStringLiteral("%1 < %2").arg(box.width()).arg(need)));
        // With a caption of 80 px and a size hint of 90 px, the width would be max(90, 96) = 96.
        QCOMPARE(box.width(), std::max(box.sizeHint().width(), box.fontMetrics().horizontalAdvance(box.text()) + 16));

        QWidget panel;
        QWidget inner(&panel);
        // Parents are declared before children, so the children are destroyed first and no parent
        // deletes an object on the stack.
        QLabel deep(&inner);
        QVERIFY(IsControlOnPanel(&deep, &panel));
        QVERIFY(!IsControlOnPanel(&panel, &deep));
        QVERIFY(!IsControlOnPanel(&deep, nullptr));
        deep.setContentsMargins(1, 2, 3, 4);
        SwapMargins(&deep);
        // QMargins lists left, top, right, bottom: left and right change places, top and bottom
        // stay.
        QCOMPARE(deep.contentsMargins(), QMargins(3, 2, 1, 4));
    }

    void colourArithmetic() {
        QCOMPARE(StyleBlendColors(Qt::white, Qt::white, 50), QColor(Qt::white));
        // The percentage is taken of 256: 10 % is 25.6, rounded to 26, and 100 - 26 = 74.
        QCOMPARE(DarkenColor(QColor(100, 100, 100), 10), QColor(74, 74, 74));   // 25.6 -> 26
        QCOMPARE(DarkenColor(QColor(100, 100, 100), -15), QColor(138, 138, 138));  // 38.4 -> 38
        QCOMPARE(DarkenColor(QColor(250, 5, 128), -200), QColor(255, 255, 255));  // limited to 100 %
        QCOMPARE(DarkenColor(QColor(0, 0, 0), 1.5625), QColor(0, 0, 0));          // clamp at 0
        // Rounding halves away from zero would give 99 here.
        QCOMPARE(DarkenColor(QColor(100, 100, 100), 0.1953125), QColor(100, 100, 100));  // 0.5 -> 0 (even)
    }

    void interfaceColours() {
        QPalette vista;
        vista.setColor(QPalette::Base, Qt::white);
        vista.setColor(QPalette::Button, QColor(240, 240, 240));
        vista.setColor(QPalette::WindowText, Qt::black);
        ChooseInterfaceColors(vista);
        QVERIFY(IsVistaColors);
        QCOMPARE(HeaderTextColor, QColor(30, 57, 91));
        QCOMPARE(ValueTextColor, QColor(30, 57, 91));
        QCOMPARE(BorderColor, GradientInactiveCaptionColor());
        QCOMPARE(InfoGradientColor, DarkenColor(GradientInactiveCaptionColor(), 4));

        // Run after the first palette, this also shows that the flag and colours are set back.
        QPalette other;
        other.setColor(QPalette::Base, QColor(250, 250, 240));
        other.setColor(QPalette::Button, QColor(200, 200, 200));
        other.setColor(QPalette::WindowText, QColor(20, 20, 20));
        ChooseInterfaceColors(other);
        QVERIFY(!IsVistaColors);
        QCOMPARE(HeaderTextColor, DarkenColor(QColor(20, 20, 20), -15));  // window text lightened by 15 %
        // 30 % of 256 is 76.8, rounded to 77, so each channel becomes 97.
        QCOMPARE(CaptionTextColor, DarkenColor(QColor(20, 20, 20), -30));
        QCOMPARE(InfoPanelColor, QColor(200, 200, 200));
        QCOMPARE(InfoGradientColor, DarkenColor(QColor(200, 200, 200), 10));
        QCOMPARE(BorderColor, QColor(200, 200, 200));
        QCOMPARE(PanelColor, DarkenColor(QColor(250, 250, 240), 2));
    }
};

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
