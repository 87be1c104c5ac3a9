// Ticks one row of the wizard's drive page by clicking it, as a user does.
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
            const QRect rect = page->lvMain->visualRect(group->child(r)->index());
            QTest::mouseClick(page->lvMain->viewport(), Qt::LeftButton, {}, rect.center());
            return;
        }
    }
}
