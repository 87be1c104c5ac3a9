// The failures of what the user asks the window to do. A command (a menu item, a button, a
// command handed over by a second start) runs under RunUserCommand: what fails while it
// runs is kept in the command's own report, apart from an analysis or a saving that may be
// running around it, and shown in one message when the command ends. Failures noted
// outside any command or work (a list row, a paint, a timer) reach the unheard-failure
// host, which shows them once the handler that met them has returned; a failure already
// shown in this run is not shown again.
#pragma once

#include <functional>
#include <string>

#include "platform/pFailures.h"

// Runs Command under its own report (Where names it when it throws) and tells the user
// what failed when it ends.
void RunUserCommand(const std::string& Where, const std::function<void()>& Command);
// Tells the user the failures of one command; nothing when Report is empty.
void TellCommandFailures(const TFailureReport& Report);
// Installs (On) or removes the unheard-failure host of the calling (the window's) thread.
void InstallUnheardFailureHost(bool On = true);
// True for what a file system's reader found of a file it read, not a failed read of the
// device: its entry damaged, its chain broken, its clusters written over by other files. A
// view that reads a file says it in its place.
bool IsFileFinding(const TFailure& Failure);
