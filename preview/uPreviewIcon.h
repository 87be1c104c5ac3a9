// The icon previewer: the fall-back of the host. Whenever no other previewer could show a
// file, the pane shows the file's large icon: the icon the selected list row shows (asked
// of the pane through the host's OnGetIcon), or else the icon of the file's name, kind and
// deleted state from the program's 48-pixel list.
#pragma once

#include "preview/uPreview_main.h"

class QLabel;

class TfrPreviewIcon : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewIcon(TfrPreview_main* Host);
    // True when a picture was put into imgIcon.
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    QLabel* imgIcon = nullptr;
    QLabel* lblNote = nullptr;  // under the icon: why the file shows only its icon, if said
};
