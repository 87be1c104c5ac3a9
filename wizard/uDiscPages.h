// The recovery wizard's disc and ISO image pages: the burner (page 12), the burn options
// (13), the track of an earlier session (14), the run (16) and the ISO image options (17),
// with the state they hand on. The disc file tree (15) and its capacity bar are in
// uDiscFileSelection.h.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "saving/uDiscBackend.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TUnknownSymbolsEdit;

// What the disc and ISO pages decide, handed from page to page (the wizard holds one).
enum class TDiscAction { None, BurnDisc, WriteImage, Erase };
struct TDiscSession {
    TDiscDevice Device;             // the burner chosen on page 12
    TDiscImageOptions Options;      // label, file system, speed, multisession
    bool IsNewSession = true;       // page 14's choice
    int TrackNum = -1;
    TDiscTrack Track;               // the track whose files the new session carries
    TDiscAction Action = TDiscAction::None;
    std::string ImageFile;          // the ISO image file (page 17)
};

// The media text and picture of a disc type.
std::string DiscTypeText(int DiscType);
int DiscTypeImageIndex(int DiscType);
// Multisession cannot be chosen for these kinds (DVD-ROM to DVD+RW, DVD+R, DVD+R DL).
bool IsMultisessionFixed(int DiscType);

// Page 12: the burners with their media.
class TfrmSelectDevice : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSelectDevice(QWidget* parent = nullptr);

    QTreeWidget* lvDevices = nullptr;
    QLabel* stNowDevices = nullptr;
    QAction* actRefresh = nullptr;
    QAction* actEject = nullptr;
    QAction* actErase = nullptr;
    bool FAllowReaders = true;

    std::function<void()> OnShowDevicesScanning;
    std::function<bool()> OnGetCDClosed;
    std::function<void(bool)> OnSetCDClosed;
    std::function<void(bool)> OnSetButtonNextEnabled;
    std::function<void()> OnEraseCD;

    // Searches the burners (pumping events while the search runs) and fills the list.
    void PrepareInfo();
    bool IsDeviceSelected() const;
    TDiscDevice SelectedDevice() const;
    std::string SelectedMediaText() const;

public slots:
    void actRefreshExecute();
    void actEjectExecute();
    void actEraseExecute();

private:
    void EnableControls();
    std::vector<TDiscDevice> FDevices;
    std::string FNotedDevice;  // the burner chosen before the list was emptied
    bool FScanning = false;
};

// Page 13: label, speed, file system, multisession and naming options of a burn.
class TfrmBurnOptions : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBurnOptions(QWidget* parent = nullptr);

    QLineEdit* edDiscLabel = nullptr;
    QLabel* lblDiscLabelMax = nullptr;
    QLabel* imgBurner = nullptr;
    QLabel* lblBurner = nullptr;
    QLabel* lblMedia = nullptr;
    QPushButton* sbtnChangeDevice = nullptr;
    QComboBox* cmbSpeed = nullptr;
    QComboBox* cbFileSystem = nullptr;
    QCheckBox* cbMultiSession = nullptr;
    QCheckBox* cbRestoreFolders = nullptr;
    QCheckBox* cbReplaceSymbols = nullptr;
    TUnknownSymbolsEdit* edUnknownSymbols = nullptr;
    bool HaveMultisession = false;
    std::function<void()> OnShowDevicesScanning;

    void ApplySettings(bool ToForm, bool UseRestoreFolders);
    void PrepareInfo(const TDiscDevice& Burner);
    void SetDiscLabel(const std::string& Label);
    void SetFileSystemEnabled(bool Enabled);
    void SetFileSystemItemIndex(int Index);
    std::string GetDiscLabel() const;
    int GetSpeed() const;  // kB/s, 0 = maximum
    bool IsJoliet() const;
    bool IsLevel2() const;
    bool GetMultisession() const;

private:
    QLabel* lblFileSystem = nullptr;
    std::vector<TBurnSpeed> FSpeeds;
};

// Page 14: the disc's sessions and tracks; a new session alone or one carrying a track's files.
class TfrmTrackList : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTrackList(QWidget* parent = nullptr);

    QTreeWidget* tvTracks = nullptr;
    std::string CurrentDevice;
    std::function<void(bool)> OnSetButtonNextEnabled;

    void PrepareInfo(const TDiscDevice& Burner);
    bool IsTrackSelected() const;
    // The choice: a new session alone (true, -1) or the 1-based track of the list.
    bool IsNewSession() const;
    int TrackNum() const;
    const std::vector<TDiscTrack>& Tracks() const { return FTrackList; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void tvTracksChange(QTreeWidgetItem* Node);
    std::vector<TDiscTrack> FTrackList;
    QTreeWidgetItem* SelectedNode = nullptr;
};

// Page 17: the ISO image file, its label, file system and naming options.
class TfrmImageOptions : public QWidget {
    Q_OBJECT
public:
    explicit TfrmImageOptions(QWidget* parent = nullptr);

    QLineEdit* edPath = nullptr;
    QPushButton* btnPath = nullptr;
    QLineEdit* edDiscLabel = nullptr;
    QLabel* lblDiscLabelMax = nullptr;
    QComboBox* cbFileSystem = nullptr;
    QCheckBox* cbRestoreFolders = nullptr;
    QCheckBox* cbReplaceSymbols = nullptr;
    TUnknownSymbolsEdit* edUnknownSymbols = nullptr;
    bool OverwritePrompted = false;
    // The save dialog; the chosen file, empty when cancelled. Tests replace it.
    std::function<std::string(const std::string& Start)> OnBrowseFile;

    void ApplySettings(bool ToForm, bool UseFolderStructure);
    void PrepareInfo();
    std::string FileName() const { return FFileName; }
    std::string GetDiscLabel() const;
    bool IsJoliet() const;
    bool IsLevel2() const;

public slots:
    void btnPathClick();
    void edPathChange();

private:
    std::string FFileName;
    std::string FPromptedFile;  // the file the save dialog asked about
};

// Creates File anew and removes it again: true when a file can be made there. Only the file
// this call created is ever removed. Error gets why it cannot (errno), 0 when it can.
bool ProbeNewFile(const std::string& File, int* Error = nullptr);
// The warning that the image file File cannot be created, with its cause (errno Error) named
// as a saving into a folder names it (full, read-only, not the user's to write) or as the
// system words it, when known.
std::string ImageCannotBeCreatedText(const std::string& File, int Error);

// Page 16: the run with its progress and log.
class TfrmFinalAction : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFinalAction(QWidget* parent = nullptr);

    QLabel* lblProgressCaption = nullptr;
    QLabel* lblProcentValue = nullptr;
    QProgressBar* pbWrite = nullptr;
    QTreeWidget* lvLog = nullptr;
    QCheckBox* cbAutoClose = nullptr;
    bool FinalSuccess = false;
    // What became of every file of the last burn or image run, and whether it was stopped.
    TSaveAccount Account;
    bool Stopped = false;

    void PrepareInfo();
    void ActionEvent(const std::string& Message, TDiscLogKind Kind);
    void SetProgress(int Percent);
    // Runs the session's action; FinalSuccess tells whether it all went well.
    void DoActions(const TDiscSession& Session, const TDiscNode& Tree);
    // The heading of the page after a burn or an image run that did not bring every file
    // whole, as the end of a saving into a folder words it.
    std::string ResultHeading() const;
};

// The wizard's disc and ISO image destinations: their pages and the page flow between them.
class TfRecoveryMaster;
void InstallDiscDestinations(TfRecoveryMaster* Master);
