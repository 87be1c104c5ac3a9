#include "saving/uSaveAccount.h"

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

std::string SaveAccountText(size_t Index) {
    // The English wording stands in while no language file is loaded.
    static const char* const kEnglish[] = {
        "Saved: %d", "Saved incomplete: %d", "Skipped: %d", "Failed: %d", "Saved to: %s", "Incomplete: %s",
        "Failed: %s", "\"%s\" could not be read whole: it holds the %d bytes that could be read of %d",
        "\"%s\" could not be added to the image: %s",
        "\"%s\" is stored as \"%s\": the name is longer than the disc's names may be",
        "Not every file arrived whole.",
        "the name is longer than the 255 bytes a name in the image may have",
        "\"%s\" could not be read: %s"};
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
