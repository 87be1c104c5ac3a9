// The full-window preview: a borderless form over the whole screen with a pane of its own
// that shows one file; Escape or its close button closes it, and the caller clears its pane
// afterwards so that nothing of the file stays loaded. The focus is handed to the shown
// previewer four times in the first 800 ms, so a previewer that builds its controls late
// still gets it.
#pragma once

#include <QDialog>
#include <QTimer>

class TfrPreview;

class TfPreviewFullWindow : public QDialog {
    Q_OBJECT
public:
    explicit TfPreviewFullWindow(QWidget* Parent = nullptr);
    void AppMessage(QEvent* Msg, bool& Handled);

    QTimer tmrSetFocus;
    int SetFocusTimerCount = 0;
    int FileNumber = -1;
    bool IsRecoveryListPreview = false;
    TfrPreview* frPreview = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
};

// The one full window (made on first use).
TfPreviewFullWindow* PreviewFullWindow();
// Shows a file in the full window modally and clears its pane after it closes.
void ShowPreviewFullWindowForm(int FileNumber, bool IsRecoveryListPreview);
