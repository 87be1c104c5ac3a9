/*
 * Keeps the account of a saving run and words it for the log. Add counts an outcome and remembers
 * the names of incomplete and failed files, Retract takes such an entry back, and Lines turns the
 * counts and names into finished log lines. The wording comes from two text tables reached by
 * index, with English texts built in for entries the loaded language leaves empty; Lines relies on
 * the first seven entries of the first table.
 */
#include "saving/uSaveAccount.h"

#include <algorithm>
#include <iterator>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"

// Saved and skipped files are only counted and their names dropped; for the other two outcomes the
// count and the list grow together, which Retract relies on.
void TSaveAccount::Add(TSaveOutcome Outcome, const std::string& Name) {
    switch (Outcome) {
        case TSaveOutcome::Saved: ++Saved; break;
        case TSaveOutcome::Incomplete:
            ++Incomplete;
            IncompleteNames.push_back(Name);
            break;
        case TSaveOutcome::Skipped: ++Skipped; break;
        case TSaveOutcome::Failed:
            ++Failed;
            FailedNames.push_back(Name);
            break;
    }
}

// Undoes one earlier Add and must be given the same outcome and name. The count falls even when
// the name is not in the list, so a different spelling would leave count and names apart. Counts
// stop at 0.
void TSaveAccount::Retract(TSaveOutcome Outcome, const std::string& Name) {
    auto drop = [&Name](std::vector<std::string>& names) {
        // Searches from the back, so that of several equal names the latest is removed: dropping
        // "a" from a, b, a leaves a, b. The iterator is decremented before it is read, since end()
        // refers to no element; with an empty list the loop does not run.
        for (auto it = names.end(); it != names.begin();) {
            --it;
            if (*it == Name) {
                names.erase(it);
                return;
            }
        }
    };
    switch (Outcome) {
        case TSaveOutcome::Saved: Saved = std::max(0, Saved - 1); break;
        case TSaveOutcome::Incomplete:
            Incomplete = std::max(0, Incomplete - 1);
            drop(IncompleteNames);
            break;
        case TSaveOutcome::Skipped: Skipped = std::max(0, Skipped - 1); break;
        case TSaveOutcome::Failed:
            Failed = std::max(0, Failed - 1);
            drop(FailedNames);
            break;
    }
}

namespace {
// Entry Index of Table in the loaded language, the English wording while none is loaded.
std::string TextOrEnglish(const TTextTable& Table, size_t Index, const char* const* English, size_t Count) {
    const std::string& t = Txt(Table, Index);
    // The index is tested against the English table before that is read. An index past its end
    // gives the loaded text, even an empty one, instead of reading outside the array.
    if (!t.empty() || Index >= Count) return t;
    return English[Index];
}
}  // namespace

std::string SaveAccountText(size_t Index) {
    // The English wording stands in while no language file is loaded.
    static const char* const kEnglish[] = {
        "Saved: %d", "Saved incomplete: %d", "Skipped: %d", "Failed: %d", "Saved to: %s", "Incomplete: %s",
        "Failed: %s", "\"%s\" could not be read whole: it holds the %d bytes that could be read of %d",
        "\"%s\" could not be added to the image: %s",
        "\"%s\" is stored as \"%s\": the name is longer than the disc's names may be",
        "Not every file arrived whole.",
        "the name is longer than the 255 bytes a name in the image may have",
        "\"%s\" could not be read: %s",
        "its size cannot be read",
        "The names in %s could not be listed (%s): a file of the same name there cannot be ruled out, so each "
        "file is asked about before it is stored there",
        "\"%s\" could not be read whole: in the image it holds the %d bytes read before the failed read, then zeros "
        "up to its size of %d bytes",
        "\"%s\" stays on the server incomplete: the upload broke off after %d of its %d bytes; delete it there or "
        "save it again",
        "%s (incomplete on the server)",
        "the folder is gone (removed, or its disk taken out): the saving ended there",
        "the server refused the login",
        "the server cannot be reached",
        "the server refused the listing of the folder",
        "the server refused the request",
        "the transfer failed",
        "stopped",
        "%s (the server answered: %s)"};
    // The position in the array is the text's index, so new texts belong at the end, in step with
    // s_SaveAccount; the count follows by itself. Neighboring literals without a comma form one
    // entry: entry 14, about names that could not be listed, is written as two pieces. A lost
    // comma would join two entries and shift all later ones.
    return TextOrEnglish(s_SaveAccount, Index, kEnglish, std::size(kEnglish));
}

std::string DiscLogText(size_t Index) {
    // Follows the same rule as the table above: an entry's place is its index in s_DiscLog, and
    // the placeholders in each text must fit the arguments its callers pass.
    static const char* const kEnglish[] = {
        "Cancelled!",
        "Finished!",
        "The burner %s cannot be opened",
        "The disc in the burner cannot be written",
        "Burner: %s",
        "The next writable address of the disc cannot be read",
        "Building the ISO 9660 image",
        "Writing the track",
        "The volume descriptors could not be written",
        "The disc was not written",
        "The written disc could not be read back to check its files",
        "The written image could not be read back to check its files",
        "The image could not be made whole",
        "The disc could not be erased",
        "No write mode fits the disc: %s",
        "The image could not be written (block %d, error %d)",
        "The disc name \"%s\" is kept whole in the Joliet tree; ISO 9660, which allows only A-Z, 0-9 and _, holds "
        "it as \"%s\"",
        "The disc name \"%s\" is stored as \"%s\": ISO 9660 allows only A-Z, 0-9 and _",
        "The image (%s) does not fit into the %s free in %s: %s",
        "The image (%s) does not fit into the %s free on the disc in %s",
        "The image could not be written: %s",
        "The disc library gave a warning (message %s)",
        "The disc library reported an error (message %s)",
        "the disc library gave error %s",
        "The disc library could not be started",
        "The earlier session could not be read: %s",
        "it is not in the written image",
        "the written image holds fewer files",
        "\"%s\": the name holds characters beyond the Joliet character set (UCS-2), such as emoji: they are kept "
        "whole in UTF-16, which a reader that knows only UCS-2 shows as two other characters each (often \"__\")"};
    return TextOrEnglish(s_DiscLog, Index, kEnglish, std::size(kEnglish));
}

// The four counts always come first, even when 0, then the place, then one line per incomplete and
// per failed file. With 3 saved, 1 incomplete file a.doc and an empty Where, the result is five
// lines: Saved: 3, Saved incomplete: 1, Skipped: 0, Failed: 0, Incomplete: a.doc.
std::vector<std::string> TSaveAccount::Lines(const std::string& Where) const {
    std::vector<std::string> out;
    // Entries 0 to 3 each take one number, widened to int64_t for Fmt; entries 4 to 6 each take
    // one text. Reordering the table would put counts under the wrong labels.
    out.push_back(Fmt(SaveAccountText(0), int64_t(Saved)));
    out.push_back(Fmt(SaveAccountText(1), int64_t(Incomplete)));
    out.push_back(Fmt(SaveAccountText(2), int64_t(Skipped)));
    out.push_back(Fmt(SaveAccountText(3), int64_t(Failed)));
    // Paths and names keep their own order in a right-to-left interface (a leading "/" stays
    // in front). A run that wrote nothing names no place.
    if (!Where.empty()) out.push_back(Fmt(SaveAccountText(4), LtrRunText(Where)));
    // Names appear in the order they were added, and a name added twice gets two lines, so the
    // number of lines matches the count above as long as Add and Retract were paired.
    for (const std::string& n : IncompleteNames) out.push_back(Fmt(SaveAccountText(5), LtrRunText(n)));
    for (const std::string& n : FailedNames) out.push_back(Fmt(SaveAccountText(6), LtrRunText(n)));
    return out;
}
