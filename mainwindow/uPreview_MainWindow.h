// The preview pane in the main window's service.
#pragma once

class TfMain;
class TfrPreview;

// Puts the pane into the main window's service: the file list's thumbnails and selection,
// the information panel's picture and picture-size row, the full-screen command, the pane's
// show-and-hide command, the icon of the selected row, the keys the previewers keep from the
// window's shortcuts, and the details the properties dialog asks for.
void BindPreviewToMainWindow(TfMain* Form, TfrPreview* Pane);
// Previews the single selected file of the file list, or clears the pane (a folder, no
// selection or several rows).
void ChangePreview(TfMain* Form);
