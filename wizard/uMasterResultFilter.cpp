/*
 * Decides whether a found file is listed by running it through a name test and then through
 * attribute, size and date tests. IsFileShown joins the two groups, and the first test that fails
 * ends the check. Masks go through MatchesWildcard, which checks their form, upper-cases both
 * strings and hands them to a matcher that uses no recursion. No state is kept between calls, so
 * the caller supplies the deleted flag and the current time. Input that cannot be judged, such as
 * a mask with an unclosed set, lets the file through.
 */
#include "wizard/uMasterResultFilter.h"

#include <chrono>
#include <cmath>

#include "common/uFunctions.h"
#include "engine/e_uDateTime.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFailures.h"

namespace {

// One character of a name against one of a mask, both upper-cased.
bool SameChar(char a, char b) { return a == b; }

// Matches a set starting at Mask[i] == '['; i is left after the closing ']'. Valid false
// when the set does not close.
bool MatchSet(const std::string& Mask, size_t& i, char c, bool& Valid) {
    size_t k = i + 1;
    bool negate = false;
    if (k < Mask.size() && (Mask[k] == '!' || Mask[k] == '^')) {
        negate = true;
        ++k;
    }
    bool found = false;
    bool first = true;
    // A ']' directly after the opening, or after the negation sign, is a member and not the end:
    // "[]A]" matches ']' or 'A'. IsWellFormed skips it in the same way, and the two must stay in
    // step.
    while (k < Mask.size() && (Mask[k] != ']' || first)) {
        first = false;
        const char lo = Mask[k];
        // A '-' forms a range only with a member on both sides, so "[A-]" holds the two plain
        // characters 'A' and '-'.
        if (k + 2 < Mask.size() && Mask[k + 1] == '-' && Mask[k + 2] != ']') {
            const char hi = Mask[k + 2];
            if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
                static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
                found = true;
            k += 3;
        } else {
            if (SameChar(c, lo)) found = true;
            ++k;
        }
    }
    if (k >= Mask.size()) {
        Valid = false;
        return false;
    }
    i = k + 1;
    return found != negate;
}

// Checks that every set of the mask closes.
bool IsWellFormed(const std::string& Mask) {
    for (size_t i = 0; i < Mask.size(); ++i) {
        if (Mask[i] != '[') continue;
        size_t k = i + 1;
        if (k < Mask.size() && (Mask[k] == '!' || Mask[k] == '^')) ++k;
        if (k < Mask.size() && Mask[k] == ']') ++k;
        while (k < Mask.size() && Mask[k] != ']') ++k;
        if (k >= Mask.size()) return false;
        i = k;
    }
    return true;
}

// Iterative match with back-tracking on the last star (bounded by name × mask steps).
bool Match(const std::string& n, const std::string& m, bool& Valid) {
    size_t ni = 0, mi = 0;
    size_t starM = std::string::npos, starN = 0;
    while (ni < n.size()) {
        if (mi < m.size() && m[mi] == '*') {
            starM = mi++;
            starN = ni;
            continue;
        }
        if (mi < m.size()) {
            if (m[mi] == '?') {
                ++ni;
                ++mi;
                continue;
            }
            if (m[mi] == '[') {
                // MatchSet works on a copy, so after a mismatch mi still marks the set.
                size_t next = mi;
                if (MatchSet(m, next, n[ni], Valid)) {
                    ++ni;
                    mi = next;
                    continue;
                }
                if (!Valid) return false;
            } else if (SameChar(n[ni], m[mi])) {
                ++ni;
                ++mi;
                continue;
            }
        }
        if (starM == std::string::npos) return false;
        mi = starM + 1;
        ni = ++starN;
    }
    while (mi < m.size() && m[mi] == '*') ++mi;
    return mi == m.size();
}

// The extension with its dot: from the last dot of the name; empty when there is none.
std::string ExtensionOf(const std::string& Name) {
    // "a.tar.gz" gives ".gz", and ".profile" gives the whole name.
    const size_t dot = Name.rfind('.');
    return dot == std::string::npos ? std::string() : Name.substr(dot);
}

}  // namespace

bool MatchesWildcard(const std::string& Name, const std::string& Mask, bool& Valid) {
    Valid = IsWellFormed(Mask);
    if (!Valid) return false;
    return Match(UpperCaseUtf8(Name), UpperCaseUtf8(Mask), Valid);
}

bool MatchesFileChoice(const TFileInfo& File, const TMasterFile& Choice) {
    try {
        switch (Choice.FileChoice) {
            case fcAll:
                return true;
            case fcMask: {
                if (Choice.FileMask.empty()) return true;
                bool valid = true;
                if (MatchesWildcard(File.strName, Choice.FileMask, valid)) return true;
                if (!valid) return true;
                // A well-formed mask that does not match as a wildcard still counts as plain text
                // within the name: "port" finds "Report.doc".
                return UpperCaseUtf8(File.strName).find(UpperCaseUtf8(Choice.FileMask)) != std::string::npos;
            }
            case fcTypes:
                // With no type chosen nothing is listed, whereas an empty mask lists everything.
                if (Choice.FileTypes.empty()) return false;
                return IsStringInArray(ExtensionOf(File.strName), Choice.FileTypes, false);
        }
    } catch (...) {
        NoteCaughtException("file filter on " + File.strName);
    }
    return true;
}

bool MatchesFileOptions(const TFileInfo& File, bool Deleted, const TMasterFileOptions& Options, double Now) {
    if (Options.DeletedOnly && !Deleted) return false;
    if (!Options.HiddenFiles && File.Atributes.blnHidden) return false;
    if (!Options.SystemFiles && File.Atributes.blnSystem) return false;
    if (Options.FilterBySize) {
        const int64_t size = File.aSize;
        // Clamped before the multiplication so that the byte count can neither be negative nor
        // overflow; 100 KB gives 102400.
        const int64_t bound = std::min(std::max<int64_t>(Options.SizeInKB, 0), MaxSizeInKB) * 1024;
        bool pass = true;
        switch (Options.SizeType) {
            case stSmall:
                pass = size <= SmallFileLimit;
                break;
            case stNotBig:
                // Both ends count, so a file of exactly 102400 bytes passes as small and as not
                // big.
                pass = size >= SmallFileLimit && size <= BigFileLimit;
                break;
            case stBig:
                pass = size >= BigFileLimit;
                break;
            case stSpecified:
                pass = Options.SizeAtLeast ? size >= bound : size <= bound;
                break;
        }
        if (!pass) return false;
    }
    if (Options.FilterByDate) {
        double stamp = File.TimeStamp.dtCreated;
        if (Options.DateAttribute == daModified) stamp = File.TimeStamp.dtModified;
        else if (Options.DateAttribute == daAccessed) stamp = File.TimeStamp.dtAccessed;
        // A stamp that is no date (not a finite number, or outside years 1..9999) is accepted.
        if (!std::isfinite(stamp) || stamp < -693593.0 || stamp > 2958466.0) return true;
        // Only the day counts, so a file stamped late on the DateTo day is still inside the range.
        const double date = std::trunc(stamp);
        if (Options.DateType == dtSpecify) return Options.DateFrom <= date && date <= Options.DateTo;
        // The distance is taken without sign, so days ahead of Now count like days behind it. With
        // Now at 45000.5 and a period of 7 days, day 44994 is 6.5 days off and passes, while day
        // 44993 is 7.5 days off and fails.
        const double spanMs = std::fabs(date - Now) * 86400000.0;
        double period = 7.0;
        if (Options.DateType == dtLastMonth) period = 30.4375;
        else if (Options.DateType == dtLastYear) period = 365.25;
        if (std::trunc(spanMs / (period * 86400000.0)) != 0) return false;
    }
    return true;
}

bool IsFileShown(const TFileInfo& File, bool Deleted, const TMasterFile& Choice, const TMasterFileOptions& Options,
                 double Now) {
    return MatchesFileChoice(File, Choice) && MatchesFileOptions(File, Deleted, Options, Now);
}

double MasterNow() {
    using namespace std::chrono;
    return UnixToLocalDateTime(duration<double>(system_clock::now().time_since_epoch()).count());
}
