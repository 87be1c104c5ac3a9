// The start-up steps of the first instance between the splash and the first form: the
// settings, the first-start language and the reading direction.
#pragma once

#include <string>

// Loads Settings.ini, lets the first-start language replace the setting Main/Language,
// settles on English when that language's files are not there (the setting then holds
// English), loads that language's texts and, for a right-to-left language, switches the
// application to right-to-left before any form exists. Returns the language in use.
std::string SettleInterfaceLanguage();
// The reading-direction step alone, for a given language.
void ApplyReadingDirection(const std::string& language);

// Set when the program is to start again once it has ended (a language switch that changes
// the reading direction); main() then replaces the ended process with a fresh one.
extern bool RestartAfterExit;

// SIGTERM, SIGINT and SIGHUP end the program as closing its window does, with its settings
// saved, at any moment: the handler only writes the signal to a pipe, which the event loop
// reads (the main window ends itself; without one the event loops end). Call once a
// QApplication exists. A media library that sets handlers of its own must be told not to.
void InstallEndSignals();
// True once one of those signals was taken.
bool EndSignalTaken();
