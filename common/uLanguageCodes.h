// The locale code of an interface language, for libraries that name languages by code.
#pragma once

#include <string>

// The ISO 639 code of an interface language ("Russian" gives "ru", "PortugueseBR" "pt_BR");
// empty when unknown.
std::string LanguageNameToLocaleCode(const std::string& LanguageName);
