// The pane inside the main window. An application event filter hands every key and mouse
// press to the pane and the full window first (the main window's "application message"
// handler), so a focused previewer keeps Backspace, Enter and Ctrl+A from the window's
// shortcuts while it has the focus.
#include "mainwindow/uPreview_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

#include "common/uSettingVars.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uStatusBar.h"
#include "preview/uPreview.h"
#include "preview/uPreviewFullWindow.h"
#include "engine/e_uFailures.h"

namespace {

class TPreviewMessageFilter : public QObject {
public:
    TPreviewMessageFilter(TfMain* Form, TfrPreview* Pane) : QObject(Form), FForm(Form), FPane(Pane) {}

    bool eventFilter(QObject*, QEvent* Event) override {
        const QEvent::Type t = Event->type();
        if (t != QEvent::KeyPress && t != QEvent::ShortcutOverride && t != QEvent::MouseButtonPress) return false;
        bool handled = false;
        try {
            if (FPane && FPane->isVisible()) FPane->AppMessage(Event, handled);
            if (TfPreviewFullWindow* w = FullWindowIfShown()) w->AppMessage(Event, handled);
        } catch (...) {
            // Keys only: an unhandled key goes on to its default handling.
        }
        if (handled && t == QEvent::ShortcutOverride) {
            // The focused previewer takes the key: no shortcut of the window fires.
            Event->accept();
            return true;
        }
        return handled && t == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape;
    }

private:
    static TfPreviewFullWindow* FullWindowIfShown() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfPreviewFullWindow*>(w); f && f->isVisible()) return f;
        return nullptr;
    }
    QPointer<TfMain> FForm;
    QPointer<TfrPreview> FPane;
};

}  // namespace

void ChangePreview(TfMain* Form) {
    TfrPreview* pane = MainPreviewPane();
    if (!Form || !pane || !Form->FileListFrame) return;
    try {
        TfrFileList* fl = Form->FileListFrame;
        const int n = fl->SelectedCount() == 1 ? fl->GetSelected() : -1;
        if (Files.IsWrongNumber(n) || Files.List[size_t(n)].FileInfo.blnFolder) {
            pane->ClearPreview();
            return;
        }
        for (const TShownItem& i : fl->ShownItems)
            if (i.FileNumber == n) {
                if (Form->frStatusBar) Form->frStatusBar->aPhotoIndex = i.ImageIndex;
                break;
            }
        bool forPhoto = false;
        if (!IsAnyRunFlagSet()) {
            Form->UpdateStatusIcon();
            forPhoto = pane->IsFilePreviewedImage(Files.List[size_t(n)].FileInfo.strName) && Settings.Main.PreviewInStatusBar;
        }
        if (forPhoto || Form->blnPreview) pane->PreviewFile(n, false);
        QPointer<TfMain> form(Form);
        ProcessMessages();
        if (form && !IsAnyRunFlagSet()) form->UpdateStatusIcon();
    } catch (...) {
        NoteCaughtException("preview of the selected file");
    }
}

void BindPreviewToMainWindow(TfMain* Form, TfrPreview* Pane) {
    if (!Form || !Pane) return;
    SetMainPreviewPane(Pane);
    Launchers.PreviewFullWindow = ShowPreviewFullWindowForm;
    QPointer<TfMain> form(Form);
    if (TfrFileList* fl = Form->FileListFrame) {
        // The file list's thumbnails are the preview's.
        fl->OnGetThumbnail = [Pane](int FileIndex, bool& AbortedByPreview) { return Pane->GetThumbnail(FileIndex, AbortedByPreview); };
        fl->OnThumbnailAbort = [Pane] { Pane->AbortThumbnail(); };
        // Thumbnails given up because their card did not answer come again in the thumbnails view.
        QPointer<TfrFileList> list(fl);
        Pane->frPreview_main->OnThumbnailsAgain = [list] {
            if (list && list->ViewStyle == vsThumbnails) list->StartThumbnails(false);
        };
        fl->OnChangePreview = [form] { ChangePreview(form); };
    }
    if (TfrStatusBar* sb = Form->frStatusBar) {
        sb->IsFilePreviewedImage = [Pane](const std::string& Name) { return Pane->IsFilePreviewedImage(Name); };
        sb->FileTypeOf = [](int FileNumber) { return PreviewFileTypeName(FileNumber); };
        Pane->OnStatusBarPreviewChanged = [sb](const QImage& anImage, const QSize& FullSize) {
            sb->SetPhotoPreview(anImage, FullSize);
        };
    }
    Pane->OnHidePane = [form] {
        if (form) form->actPreview->trigger();
    };
    Pane->OnFullScreen = [](int FileNumber, bool IsRecoveryListPreview) {
        if (!PreviewLink().IsFileWrongNumber(FileNumber)) ShowPreviewFullWindow(FileNumber, IsRecoveryListPreview);
    };
    Pane->OnSetFullScreenEnabled = [form](bool Enabled) {
        if (form) form->actPreviewFullScreen->setEnabled(Enabled && bool(Launchers.PreviewFullWindow));
    };
    Pane->OnGetSelectedIcon = [form](int& IconIndex, bool IsRecoveryListPreview) {
        if (!form || IsRecoveryListPreview || !form->FileListFrame) return false;
        const int n = form->FileListFrame->GetSelected();
        if (n < 0) return false;
        for (const TShownItem& i : form->FileListFrame->ShownItems)
            if (i.FileNumber == n) {
                IconIndex = i.ImageIndex;
                return IconIndex >= 0;
            }
        return false;
    };
    Pane->OnTakeMainShortcuts = [form](bool Taken) {
        if (!form) return;
        form->actNavigateUp->setShortcut(Taken ? QKeySequence() : QKeySequence(Qt::Key_Backspace));
        form->actSelectAll->setShortcut(Taken ? QKeySequence() : QKeySequence(QKeySequence::SelectAll));
    };
    // Showing the pane previews the selection (unless it shows a recovery-list file); hiding
    // it clears it.
    QObject::connect(Form->actPreview, &QAction::triggered, Pane, [form, Pane] {
        if (!form) return;
        if (!form->blnPreview) Pane->ClearPreview();
        else if (!Pane->IsRecoveryListPreview()) ChangePreview(form);
    });
    qApp->installEventFilter(new TPreviewMessageFilter(Form, Pane));
    Pane->ChangeLanguage();
}
