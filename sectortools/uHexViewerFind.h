// The hex viewer's find panel: the text with its history, hex data or text, case and whole
// words (text only), the direction, Find and Cancel. It floats at the viewer's top right
// corner over a copy of what lies beneath it, with a shadow along its right and bottom
// edges, and tells the viewer through OnFind and OnClose.
#pragma once

#include <QFrame>
#include <QImage>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The options of one search.
struct THexViewerFindOptions {
    std::string Text;
    bool HexData = false;
    bool CaseSensitive = false;
    bool WholeWords = false;
    bool Backward = false;
};

class TfrmHexViewerFind : public QFrame {
    Q_OBJECT
public:
    explicit TfrmHexViewerFind(QWidget* parent = nullptr);

    THexViewerFindOptions FindOptions() const;
    void ChangeLanguage();
    // Builds the panel's look from a copy of what lies under it.
    void PrepareInfo(const QImage& bmpBack);

    std::function<void()> OnFind;
    std::function<void()> OnClose;

    QLabel* lblText = nullptr;
    QComboBox* cmbText = nullptr;
    QRadioButton *rbtnHexData = nullptr, *rbtnText = nullptr;
    QCheckBox *cbCaseSensitive = nullptr, *cbWholeWords = nullptr;
    QGroupBox* gbDirection = nullptr;
    QRadioButton *rbDirectionUp = nullptr, *rbDirectionDown = nullptr;
    QPushButton *btnFind = nullptr, *btnCancel = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    void UpdateControls();
    QImage back_;
};
