// The failure report (platform/pFailures.h) and the summary of the last analysis.
#pragma once

#include "platform/pFailures.h"

// The summary of the last analysis (normal or deep): the failed reads and the errors the
// analysis noted. The analysis drivers fill it and tell the user at the end.
extern TFailureReport AnalyseFailures;

// A failure of a read of a file of drive DriveNumber as the user is told it: without the
// routine that noted it, the device the drive reads named as the tree names the drive, the
// file itself (named beside it) left out.
std::string ShownFailure(const TFailure& Failure, int DriveNumber);
// True when the failure is a medium changed under the read.
bool IsMediumChange(const TFailure& Failure);
// Where a failure notes a deleted file's bytes that files in use wrote over (given as zeros,
// never as its own), followed by the drive string; true for such a failure.
inline constexpr const char* kWrittenOverWhere = "written over";
bool IsWrittenOver(const TFailure& Failure);
// The drive string of a read that failed because its drive went (its card taken out, its
// image file removed, the file system that gave it gone: IsSourceGoneError); empty for any
// other failure.
std::string GoneDriveOf(const TFailure& Failure);
// That a drive went, said in the interface language, the drive named as the tree names it.
std::string DriveGoneText(const std::string& Drive);
// The failure a report gives as the cause of a failed read: a medium change when one was
// noted, else the first failure; null when none was.
const TFailure* ReadFailureCause(const TFailureReport& Report);
