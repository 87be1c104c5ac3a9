// The where-are-my-files window: four illustrated blocks that tell where found files may be
// looked for (the drive's folders, the lost-and-found folder, the results of the search by
// content, the find command), the last three with a link that tells the main window what to
// show next. Its check box turns the where-are-my-files tool bar off.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

enum TWhereAction { waNone, waSelectLostAndFound, waSelectDeepAnalyse, waShowFindFile };

class TfWhere : public QDialog {
    Q_OBJECT
public:
    explicit TfWhere(QWidget* parent = nullptr);

    QLabel* imgMain = nullptr;
    QLabel* lblHeader = nullptr;
    QCheckBox* cbDontShow = nullptr;
    QPushButton* btnOk = nullptr;
    struct TInfoBlock {
        QLabel* Picture = nullptr;
        QLabel* Title = nullptr;
        QLabel* Text = nullptr;
        QLabel* Link = nullptr;
    } FInfoBlocks[4];
    std::function<bool()> OnGetLostAndFound;
    std::function<bool()> OnGetDeepAnalyse;

    TWhereAction WhereAction() const { return FWhereAction; }
    void ChangeLanguage();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TWhereAction FWhereAction = waNone;
};

TfWhere* fWhere();
