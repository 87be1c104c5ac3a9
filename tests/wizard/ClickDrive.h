// Ticks one row of the wizard's drive page by clicking it, as a user does: the list is
// scrolled to the row first (on a machine with many disks or loop devices it may stand
// below the visible part), and the click lands on the row where it is drawn.
#pragma once

#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

#include "gui/uMasterChooseDrive.h"

inline void ClickDrive(TfrmMasterChooseDrive* page, int drive) {
    for (int g = 0; g < page->DriveModel->rowCount(); ++g) {
        QStandardItem* group = page->DriveModel->item(g);
        for (int r = 0; r < group->rowCount(); ++r) {
            if (group->child(r)->data(Qt::UserRole + 1).toInt() != drive) continue;
            const QModelIndex at = group->child(r)->index();
            page->lvMain->scrollTo(at);
            const QRect rect = page->lvMain->visualRect(at);
            QVERIFY2(page->lvMain->viewport()->rect().contains(rect.center()), "the drive's row is not in view");
            QTest::mouseClick(page->lvMain->viewport(), Qt::LeftButton, {}, rect.center());
            return;
        }
    }
}
