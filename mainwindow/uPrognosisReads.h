// The prognosis of found files as the views show it (the information panel, the file list's
// column, a row's hint, the properties): a prognosis still to be read from its drive is read
// beside the window's thread (TPrognosisRead through RunViewRead: abandonable, at the card's
// bound), never on it, and the views are told when it came.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class TPrognosisReads : public QObject {
public:
    explicit TPrognosisReads(QObject* Parent = nullptr);
    ~TPrognosisReads() override;

    // The prognosis text of a file: the one its entry holds, or empty while it is still to be
    // read from its drive. With Ask the read is asked for then (First: the one the panel
    // shows, before the others), and OnCame is told once the entry has it. One file is read
    // at a time, for as long as its card holds the request; a row's read gives way to the
    // panel's file.
    std::string Prognosis(int FileNumber, bool Ask, bool First = false);
    // True while the file's prognosis is still to come from a read asked for, or from one to
    // be made once its card answers again.
    bool Pending(int FileNumber) const;
    // Files asked for are forgotten (their numbers name other files now); a read out is left
    // to its card.
    void Forget();
    // Files whose read ended without a prognosis, or was given up, are read again when they
    // are shown again (F5; those left because their card did not answer also once it answers).
    void AskAgain();
    std::function<void(int FileNumber)> OnCame;

    // The one the main window holds; nullptr when none lives.
    static TPrognosisReads* Instance();

private:
    void RunNext();
    std::deque<int> FWanted;
    std::unordered_set<int> FQueued;
    // Read to their end (shown as their entries hold them), and given up on a card with too
    // many requests out (blank): not asked again until AskAgain or Forget.
    std::unordered_set<int> FDone, FLeft;
    // Left because their card did not answer, and read again once it answers (WhenCardAnswers).
    std::unordered_set<int> FAwaitingCard;
    std::unordered_map<int, int> FTries;
    int FFirst = -1;    // the file the panel shows
    int FCurrent = -1;  // the file being read
    bool FRunning = false;
    int FGeneration = 0;
    bool* FGone = nullptr;
    QTimer FNext;
};

// The prognosis text a view shows of a file: TPrognosisReads::Prognosis of the main window's,
// or, when none lives, the one the entry holds (never read here).
std::string ShownPrognosis(int FileNumber, bool Ask = true, bool First = false);
