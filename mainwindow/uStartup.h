// The start-up steps of the first instance between the splash and the first form: the
// settings, the first-start language and the reading direction.
#pragma once

#include <string>

// Loads Settings.ini, lets the first-start language replace the setting Main/Language,
// loads that language's texts and, for a right-to-left language, switches the application
// to right-to-left before any form exists. Returns the language in use.
std::string SettleInterfaceLanguage();
// The reading-direction step alone, for a given language.
void ApplyReadingDirection(const std::string& language);
