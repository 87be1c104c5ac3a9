// The one place that decides whether the medium in a drive's device changed since the drive
// was listed: TDrives::MediumNow and QuickMediumNow, the check before and after each read of
// a found file, and the wizard's check before what was found is offered again all ask it.
#pragma once

#include <functional>
#include <string>

#include "engine/e_uDrives.h"

// Drive, listed with the medium Listed (TDriveInfo::Medium), asked now; Quick: only what
// tells a medium without reading a sector (pMediumIdentity.h). Unknown when nothing was told
// when it was listed (an image file: the device is not asked then) or nothing tells it now.
// It touches no drive record, so that it may be asked outside the engine lock with copies of
// them: asking may wait for the device (a stat of a node on a network share).
TDrives::TMediumState MediumStateOf(const std::string& Drive, const std::string& Listed, bool Quick,
                                    const std::function<void()>& WhileWaiting = {});
