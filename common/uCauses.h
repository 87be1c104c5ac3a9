// The causes a message names, in the interface language (the section e_Causes of the common
// language file): why a system call failed, why a destination could not be written, and the
// words of sector numbers. Paths and file names put into a message line keep their own order
// in a right-to-left interface through LtrRunText (e_uLanguage.h): every path and file name
// the window puts into a message line goes through it.
#pragma once

#include <cstddef>
#include <string>

#include "common/e_uLanguage.h"
#include "platform/pFailures.h"

extern TTextTable e_Causes;  // 36 entries: 0-30 causes of failed system calls, 31-33 destinations, 34-35 sector words

// The cause of a failed system call (errno) as the interface language words it; empty for a
// cause the section does not name (and while no language is loaded).
std::string CauseText(int Error);
// Why a destination could not be written, named by the cause that happened: full (ENOSPC,
// EDQUOT), read-only (EROFS) or not writable by this user (EACCES, EPERM), with what to do;
// empty for any other cause (or none known).
std::string DestinationCauseText(int Error);
// A failed read as the user is told it ("sector 7: why", "sectors 10-11, 20: why"): the sector
// words and a cause the system worded in English in the interface language; any other text
// as it is.
std::string ShownReadWhy(const std::string& Text);
// TFailureReport::Places of Report, each through ShownReadWhy, joined by Separator.
std::string ShownPlacesText(const TFailureReport& Report, size_t MaxPlaces, const std::string& Separator);
