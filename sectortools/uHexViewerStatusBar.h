// The hex viewer's status bar: the sector at the top of the view of the sector count, the
// selection's first and last byte in hexadecimal, and the selection's size. A label is
// rewritten only when its text changes.
#pragma once

#include <QFrame>
#include <cstdint>

class QLabel;

class TfrmHexViewerStatusBar : public QFrame {
    Q_OBJECT
public:
    explicit TfrmHexViewerStatusBar(QWidget* parent = nullptr);

    void ChangeSector(int64_t SectorNumber, int64_t SectorsCount);
    void ChangeSelection(int64_t SelStart, int64_t SelSize);
    // Names what could not be read in view, in red; an empty text hides it.
    // Text in the failure colour; Reading: in the text colour (bytes still being read).
    void ShowReadError(const QString& Text, bool Reading = false);
    void ChangeLanguage();
    void ChangeColors(bool VistaStyle);

    // The texts as routines, for the labels and for tests.
    static QString SectorText(int64_t SectorNumber, int64_t SectorsCount);
    static QString SelectionText(int64_t SelStart, int64_t SelSize);

    QLabel *lblCaption0 = nullptr, *lblValue0 = nullptr;
    QLabel *lblCaption1 = nullptr, *lblValue1 = nullptr;
    QLabel *lblCaption2 = nullptr, *lblValue2 = nullptr;
    QLabel* lblReadError = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor back_, gradientTop_, gradientBottom_, sepTop_, sepBottom_;
    QWidget *pnInfo1_ = nullptr, *pnInfo2_ = nullptr;
};
