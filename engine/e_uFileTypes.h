// Small records of a found file shared by the found-file list and the file-system parsers.
#pragma once

#include <cstdint>
#include <string>

struct TAtributes {
    bool blnReadOnly = false;
    bool blnHidden = false;
    bool blnSystem = false;
    bool blnArchive = false;
    bool blnCompressed = false;
    bool blnEncrypted = false;
};

enum TFirstClusterInfo : uint8_t { fciNormal, fciUnknown };

// Three local date-times as days since 1899-12-30 with the time as the fraction
// (0 = not known). DateTimeFromUnix/UnixFromDateTime in common/uFunctions convert.
struct TTimeStamp {
    double dtCreated = 0;
    double dtModified = 0;
    double dtAccessed = 0;
};
