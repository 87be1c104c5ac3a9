// The file-type page of the recovery wizard (page 3), also docked by the main window's
// deep-analysis prompt: all files, the files whose name matches a mask (file-system analysis
// only), or the files of the types ticked in a two-level tree of type groups and types taken
// from the signature catalogue (the full list for the file-system analysis, the short list
// of carvable types for the deep analysis). The choice is handed over as a TMasterFile.
#pragma once

#include <QWidget>
#include <functional>

#include "wizard/uMasterResultFilter.h"

class QLineEdit;
class QMenu;
class QRadioButton;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class QAction;

class TfrmMasterFileTypes : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMasterFileTypes(QWidget* parent = nullptr);

    enum { TypeIndexRole = Qt::UserRole + 1, IsGroupRole };

    QRadioButton* rbAllFiles = nullptr;
    QRadioButton* rbMask = nullptr;
    QLineEdit* edMask = nullptr;
    QRadioButton* rbFileTypes = nullptr;
    QTreeView* tvFileTypes = nullptr;
    QStandardItemModel* FileTypesModel = nullptr;
    QWidget* pnButtons = nullptr;
    QToolButton* btnSelectAll = nullptr;
    QToolButton* btnClearSelection = nullptr;
    QToolButton* btnInvertSelection = nullptr;
    QMenu* pmMain = nullptr;
    QAction *miSelect = nullptr, *actSelectAll = nullptr, *actClearSelection = nullptr, *actInvertSelection = nullptr,
            *actExpandAll = nullptr, *actCollapseAll = nullptr;

    bool IsDeepAnalyse = false;

    // Rebuilds the tree for the kind of analysis and chooses all files, every type ticked.
    void PrepareInfo(bool DeepAnalyse);
    bool IsFilesChosen() const;
    void GetFiles(TMasterFile& Files) const;
    void ChangeLanguage();

    // The check rule after a node's box changed: a checked node checks its ancestors, and
    // its descendants take its state.
    void ApplyNodeCheck(QStandardItem* Node);
    void SelectAll();
    void ClearSelection();
    void InvertSelection();
    void UpdateCommands();

private:
    void RadioClick();
    void ForEachCheckable(const std::function<void(QStandardItem*)>& f) const;
    bool FApplying = false;
};
