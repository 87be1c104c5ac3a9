// The contact previewer: address-book files, both the contact files of the other desktop
// ("contact", an XML document) and vCard files ("vcf", "vcard", read by common/uVCard). The
// whole file becomes a list of contacts; with two or more a name list chooses one; the
// chosen contact shows as formatted text beside its picture. The thumbnail is drawn from
// the first contact.
//
// A picture stored in the file (Base64 bytes) is shown. A picture the file names by path
// is a file of the computer the contact came from: it is never opened here (found data
// must not choose a local file to read); the text names it and the default picture shows.
#pragma once

#include "common/uVCard.h"
#include "preview/uPreview_main.h"

class QLabel;
class QSplitter;
class QStatusBar;
class QTextEdit;
class QTreeWidget;

class TfrPreviewContact : public TPreviewerFrame {
    Q_OBJECT
public:
    enum TFileType { ftContact, ftVCard };

    explicit TfrPreviewContact(TfrPreview_main* Host);
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    void AppMessage(QEvent* Msg, bool& Handled) override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;
    bool Command(TPreviewCommand Command, int Arg = 0) override;
    int Query(TPreviewQuery Query) override;

    void SetHeadersHeight(int NewHeight);
    int GetHeadersHeight() const;

    static TFileType FileTypeOfName(const std::string& FileName);
    // The contacts of a file's bytes by its kind; Count gets the number the host is told.
    static bool ReadContacts(TFileType Type, const std::string& Bytes, TContactInfos& Contacts, int& Count);
    // The one contact of a contact file; false for a document that does not read.
    static bool ReadContactXml(const std::string& Bytes, TContactInfo& Contact);

    QSplitter* spText = nullptr;
    QTreeWidget* lvHeaders = nullptr;
    QWidget* pnPicture = nullptr;
    QLabel* imgPicture = nullptr;
    QLabel* imgFrame = nullptr;
    QTextEdit* reMain = nullptr;
    QStatusBar* sbMain = nullptr;
    QLabel* lblStatus = nullptr;

    TContactInfos arInfo;
    TFileType FShownType = ftVCard;
    bool HeadersUpdating = false;
    int FHeadersHeight = -1;

private:
    void ShowContact(int Index);
    void HeadersChanged();
};
