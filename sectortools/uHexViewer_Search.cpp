// The hex viewer's search: starting it from the find panel or with Find next, turning the
// options into a pattern (hex bytes, or the text in the view's encoding with its case
// forms), and running it block by block under the search window.
#include <QCoreApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <set>

#include "common/uViewWork.h"
#include "gui/uGuiFunctions.h"
#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSectorReader.h"
#include "sectortools/uHexView.h"
#include "sectortools/uHexViewer.h"
#include "sectortools/uHexViewerSearch.h"
#include "sectortools/uHexViewerSearchCore.h"
#include "engine/e_uFailures.h"

namespace {

// The text as a pattern of the encoding; false when a character has no bytes in it.
bool TextPattern(const THexViewerFindOptions& o, const THexEncoding& e, THexSearchPattern& p) {
    p = THexSearchPattern{};
    const QString text = QString::fromStdString(o.Text);
    for (char32_t c : text.toUcs4()) {
        std::set<char32_t> forms{c};
        if (!o.CaseSensitive) {
            forms.insert(QChar::toLower(c));
            forms.insert(QChar::toUpper(c));
            forms.insert(QChar::toTitleCase(c));
        }
        THexSearchPattern::TUnit unit;
        const size_t width = e.Encode(c).size();
        if (!width) return false;
        for (char32_t f : forms) {
            std::vector<uint8_t> b = e.Encode(f);
            if (b.size() == width) unit.Alternatives.push_back(std::move(b));
        }
        // The character's own bytes first.
        std::stable_partition(unit.Alternatives.begin(), unit.Alternatives.end(),
                              [&](const std::vector<uint8_t>& b) { return b == e.Encode(c); });
        p.Units.push_back(std::move(unit));
    }
    p.WholeWords = o.WholeWords;
    p.CharWidth = e.CharWidth;
    p.ByteToChar = e.ByteToChar;
    p.IsWordChar = [](char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c); };
    return p.Prepare();
}

}  // namespace

void TfHexViewer::HideFindPanel() {
    if (frmFind && frmFind->isVisible()) actFind->trigger();
}

void TfHexViewer::PrepareFindPanel() {
    const QRect area(width() - frmFind->width(), pnMenu->height(), frmFind->width(), frmFind->height());
    frmFind->PrepareInfo(grab(area).toImage());
}

void TfHexViewer::StartFind() {
    HideFindPanel();
    FFindOptions = frmFind->FindOptions();
    actFindNext->setEnabled(true);
    RunSearch();
}

void TfHexViewer::FindNext() {
    if (!actFindNext->isEnabled()) return;
    RunSearch();
}

void TfHexViewer::RunSearch() {
    IsSearching = true;
    FFound = false;
    TfHexViewerSearch* w = HexViewerSearch();
    w->OnRunSearch = [this] {
        const TUserCommand command;
        // The search is a command of its own: the requests a Cancel leaves to the card are
        // its own, and the next search reads the card again.
        const TBadSectorMemory searching;
        Search();
    };
    ShowHexViewerSearch(this);
    w->OnRunSearch = nullptr;
    activateWindow();  // the keys go back to the viewer
    const bool finished = IsSearching;  // Cancel clears the flag
    IsSearching = false;
    if (!finished) return;
    // Sectors that could not be read were not searched: the user is told how many.
    const std::string unread =
        FSearchUnreadable > 0
            ? Fmt(PluralText(FormText(::HexViewer, 80, "%d sectors could not be read and were not searched."), FSearchUnreadable),
                  FSearchUnreadable)
            : std::string();
    if (FFound) {
        HexViewer->setFocus();
        if (!unread.empty()) Prompt(TPromptKind::Warning, TPromptButtons::Ok, unread);
    } else {
        const std::string nothing = FormText(::HexViewer, 76, "Nothing was found.");
        Prompt(unread.empty() ? TPromptKind::Information : TPromptKind::Warning, TPromptButtons::Ok,
               unread.empty() ? nothing : nothing + "\r\n" + unread);
    }
}

void TfHexViewer::Search() {
    FFound = false;
    FSearchUnreadable = 0;
    try {
        const THexViewerFindOptions& o = FFindOptions;
        if (o.Text.empty() || FSectorsCount == 0) return;
        THexSearchPattern pattern;
        if (o.HexData) {
            std::vector<uint8_t> bytes;
            if (!HexTextToBytes(o.Text, bytes)) return;
            pattern = MakeBytePattern(bytes);
        } else if (!TextPattern(o, HexViewer->Encoding(), pattern)) {
            return;
        }
        int64_t top = 0;
        if (HexViewer->GetCurrentSector(0, top)) top *= HexViewer->BytesPerSector();
        int64_t blockStart = 0, startOffset = 0;
        if (!HexSearchStart(o.Backward, HexViewer->SelStart(), HexViewer->SelLength(), top, blockStart, startOffset)) return;
        THexSearchRun run;
        run.Source = HexViewer->Cache().Source().get();
        run.Pattern = &pattern;
        run.Backward = o.Backward;
        const int bps = HexViewer->BytesPerSector();
        run.OnBlockDone = [this, bps](int64_t block) {
            HexViewerSearch()->SetProgress(block / bps, FSectorsCount);
            PumpMessages();
        };
        run.IsCancelled = [] { return !IsSearching; };
        run.SectorBytes = bps;
        run.UnreadableSectors = &FSearchUnreadable;
        int64_t at = 0;
        if (HexSearch(run, blockStart, startOffset, at)) {
            FFound = true;
            HexViewer->SetSelection(at, pattern.Length, true, true);
        }
    } catch (...) {
        NoteCaughtException("hex search");
    }
}
