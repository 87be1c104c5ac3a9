#include "saving/uSaveAccount.h"

#include <algorithm>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"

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

void TSaveAccount::Retract(TSaveOutcome Outcome, const std::string& Name) {
    auto drop = [&Name](std::vector<std::string>& names) {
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
        "up to its size of %d bytes"};
    const std::string& t = Txt(s_SaveAccount, Index);
    if (!t.empty() || Index >= sizeof kEnglish / sizeof kEnglish[0]) return t;
    return kEnglish[Index];
}

std::vector<std::string> TSaveAccount::Lines(const std::string& Where) const {
    std::vector<std::string> out;
    out.push_back(Fmt(SaveAccountText(0), int64_t(Saved)));
    out.push_back(Fmt(SaveAccountText(1), int64_t(Incomplete)));
    out.push_back(Fmt(SaveAccountText(2), int64_t(Skipped)));
    out.push_back(Fmt(SaveAccountText(3), int64_t(Failed)));
    out.push_back(Fmt(SaveAccountText(4), Where));
    for (const std::string& n : IncompleteNames) out.push_back(Fmt(SaveAccountText(5), n));
    for (const std::string& n : FailedNames) out.push_back(Fmt(SaveAccountText(6), n));
    return out;
}
