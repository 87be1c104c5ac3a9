// The result filter of the recovery wizard: whether one found file is listed on the result
// page, by the name choice of the file-type page (all files, a mask, chosen types) and the
// attribute, size and date choices of the filter page. It reads only the file's record, a
// deleted flag handed in by the caller and the current date and time, so it is tested on
// its own. A failure inside a test (a mask the wildcard syntax rejects, a time stamp that is
// not a date) accepts the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TFileInfo;

// The file-type page's choice.
enum TMasterFileChoice { fcAll, fcMask, fcTypes };
struct TMasterFile {
    TMasterFileChoice FileChoice = fcAll;
    std::string FileMask;                // trimmed, kept whatever the choice
    std::vector<std::string> FileTypes;  // extensions with their dot (".JPG"); only for fcTypes
};

// The filter page's choice.
enum TMasterSizeType { stSmall, stNotBig, stBig, stSpecified };
enum TMasterDateAttribute { daCreated, daModified, daAccessed };
enum TMasterDateType { dtLastWeek, dtLastMonth, dtLastYear, dtSpecify };
struct TMasterFileOptions {
    bool DeletedOnly = false;
    bool HiddenFiles = true;
    bool SystemFiles = true;
    bool FilterBySize = false;
    TMasterSizeType SizeType = stSmall;
    bool SizeAtLeast = true;
    int64_t SizeInKB = 0;
    bool FilterByDate = false;
    TMasterDateAttribute DateAttribute = daCreated;
    TMasterDateType DateType = dtLastWeek;
    double DateFrom = 0;  // whole days (TDateTime)
    double DateTo = 0;
};

// The size classes' bounds, in bytes (both ends included).
constexpr int64_t SmallFileLimit = 102400;
constexpr int64_t BigFileLimit = 1048576;
// The largest size bound in KB whose byte count still fits 64 bits.
constexpr int64_t MaxSizeInKB = INT64_MAX / 1024;

// Wildcard match without regard to case: '*', '?' and sets "[abc]", "[a-z]", "[!abc]".
// Valid is false when the mask is not well formed (an unclosed set).
bool MatchesWildcard(const std::string& Name, const std::string& Mask, bool& Valid);

// The name test.
bool MatchesFileChoice(const TFileInfo& File, const TMasterFile& Choice);
// The attribute, size and date tests, against Now (a local TDateTime).
bool MatchesFileOptions(const TFileInfo& File, bool Deleted, const TMasterFileOptions& Options, double Now);
// Both tests.
bool IsFileShown(const TFileInfo& File, bool Deleted, const TMasterFile& Choice, const TMasterFileOptions& Options,
                 double Now);
// The current local date and time as a TDateTime.
double MasterNow();
