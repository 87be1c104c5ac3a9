// The previewer of program files (exe, dll): the file's own icon, its name and type, and
// the twelve standard texts of its version resource. The bytes are read by our own bounded
// reader (common/uExeResources) straight from the found file in 64 KiB windows, so a file
// of any size is previewed without loading it. The thumbnail is the icon, name and type on
// a dark band with as many version rows as fit below.
#pragma once

#include "common/uExeResources.h"
#include "preview/uPreview_main.h"

class QFrame;
class QLabel;
class QTreeWidget;

class TfrPreviewExe : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewExe(TfrPreview_main* Host);
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ChangeInterfaceStyle(const QColor& aPanelColor) override;

    QLabel* imgIcon = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblType = nullptr;
    QFrame* shBorder = nullptr;
    QTreeWidget* lvMain = nullptr;

private:
    // Reads FileNumber's version strings and icons; the picture of the best icon that loads.
    QImage Scan(int FileNumber, bool ForThumbnail, TExeScan& Result);
    bool FirstStart = true;
};
