// The sector-range frame of the disk dialogs (disk image, find partitions, virtual
// partition): the whole drive, or a start and a size in a chosen unit, with a two-handle
// slider that shows and sets the range. It knows only the drive's size in bytes and answers
// the range in sectors of 512 bytes, whatever the drive's own sector size.
//
// The edits and the slider follow each other: typing a start or a size clamps both to the
// drive and moves the handles; dragging a handle rewrites the edits from the handles'
// percentages. A guard keeps a reaction's own rewrites from reacting again; the setters'
// rewrites are meant to react, so that they clamp and place the handles.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

enum TSizeUnit { suSectors, suBytes, suKB, suMB, suGB, suTB };

// Bytes per unit: 512, 1, 2^10, 2^20, 2^30, 2^40.
int64_t SizeUnitMultiplier(TSizeUnit Unit);

// Reads a number written in the user's format: thousands separators removed, the decimal
// separator taken; false for an empty text or anything else that is not a whole number.
bool ReadDiskSizeNumber(const std::string& Text, double& Value);

// A slider handle (or the bar between them): a small box that reports presses and drags.
class TDiskSizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit TDiskSizeHandle(QWidget* parent, bool IsBar);
    std::function<void(int X)> OnPress;  // X in the frame's logical coordinates
    std::function<void(int X)> OnMove;
    int Left = 0;  // logical left edge within the track's row (mirrored when drawn under right-to-left)

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool FIsBar;
    int LogicalX(const QPointF& Local) const;
};

class TfrDiskSize : public QWidget {
    Q_OBJECT
public:
    explicit TfrDiskSize(QWidget* parent = nullptr);

    QRadioButton* rbFullData = nullptr;
    QRadioButton* rbPartialContent = nullptr;
    QComboBox* cmbUnits = nullptr;
    QLabel* lblStart = nullptr;
    QLineEdit* edStart = nullptr;
    QLabel* lblSize = nullptr;
    QLineEdit* edSize = nullptr;
    QWidget* tbSize = nullptr;  // the track
    TDiskSizeHandle* btnSizeLeft = nullptr;
    TDiskSizeHandle* btnSizeRight = nullptr;
    TDiskSizeHandle* pnSize = nullptr;
    QLabel* lblStartData = nullptr;
    QLabel* lblEndData = nullptr;

    // Raised after every change of the range by the user or by the edits' reactions.
    std::function<void()> OnChanged;

    // Sets the texts, full data or partial content, and the unit "Sectors" (taking effect
    // at the next SetDiskSize or change of the list).
    void PrepareInfo(bool FullDataByDefault);
    void ApplyLanguage();
    // The whole drive becomes the range; the controls are enabled for a size above 0.
    void SetDiskSize(int64_t Bytes);
    int64_t DiskSize() const { return FDiskSize; }
    void SetFirstSector(int64_t Sector);
    void SetSectorsCount(int64_t Count);
    int64_t GetFirstSector() const;
    int64_t GetSectorsCount() const;
    void SetEnabled(bool CanEnabled) { EnableControls(CanEnabled); }

    TSizeUnit SizeUnit = suSectors;
    int64_t DiskMultiplier = 512;
    // Percentages of the handles: the start and the size as parts of the drive.
    int LeftTag = 0;
    int RightTag = 100;

    // Geometry of the slider (logical pixels within its row).
    static constexpr int kTrackLeft = 0;
    static constexpr int kTrackWidth = 318;
    static constexpr int kHandleWidth = 9;

private:
    int64_t FDiskSize = 0;
    int FGuard = 1;  // the reactions run only while it is 1
    int SizeDelta = 0;
    bool FEnabledFlag = false;

    bool IsWholeUnit() const { return SizeUnit == suSectors || SizeUnit == suBytes; }
    double DriveInUnits() const;
    QString NumberText(double Value) const;
    void WriteEdit(QLineEdit* Edit, double Value);
    void EnableControls(bool Flag);
    void UpdateHandlePercents();
    void PlaceLeft(double Start);
    void PlaceRight(double Size);
    void LayoutBar();
    void ShowHandles();
    void WriteEditsFromTags(bool SizeOnly);
    void Changed();

    void rbClick();
    void cmbUnitsChange();
    void edStartChange();
    void edSizeChange();
    void btnSizeLeftMouseDown(int X);
    void btnSizeLeftMouseMove(int X);
    void btnSizeRightMouseMove(int X);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* e) override;
};
