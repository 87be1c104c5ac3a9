// Streams of an OLE2 compound file (Word documents, encrypted Office packages) and its
// summary property sets. The compound file of a found file is hostile input and its reader
// (libgsf) has no record of being hardened against such input, so it runs in the decoding
// helper (common/uDecodeHelper.h, request "ole"); only the streams' bytes and the summary's
// values come back, for our own readers to check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/uDecodeHelper.h"

struct TCompoundSummary {
    std::string Title, Author, AppName, Template, Company, Manager, LastAuthor;
    int PageCount = 0;
    // Seconds since 1970 (UTC); 0 when unset.
    double Created = 0, LastSaved = 0, LastPrinted = 0;
};

struct TCompoundFile {
    // dsOk: the bytes are a compound file; dsFailed: they are not, or damaged; anything else:
    // the reader crashed, ran out of its limits or took too long, or the caller stopped it.
    TDecodeStatus Status = dsNoHelper;
    std::map<std::string, std::string> Streams;  // the wanted streams present, whole
    bool HasSummary = false;
    TCompoundSummary Summary;
};

// Opens Size bytes at Data as a compound file and reads the streams Names of at most
// MaxStream bytes each (and never more than the file), with the summary property sets when
// WithSummary. Runs off the GUI thread or from work that handles events; stops when
// IsWorkCancelled().
TCompoundFile ReadCompoundFile(const void* Data, size_t Size, const std::vector<std::string>& Names, uint64_t MaxStream,
                               bool WithSummary);
