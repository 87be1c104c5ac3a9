// The vCard reader of the contact previewer: its own line parser over the whole file held
// in memory. Cards start at every "BEGIN:VCARD"; each card is split into property lines
// (name and parameters before the first ":", value components after it, continuation lines
// joined to the last value), and the properties the previewer shows are mapped onto one
// contact. Every value is quoted-printable decoded; a long picture value is Base64 decoded.
// Texts end as UTF-8: well-formed UTF-8 stays as it is, anything else is read in the
// legacy Windows code page of the interface language.
//
// A picture named by a path (a short PHOTO value) is kept as a reference only: the
// previewer never opens a local path that found data names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One contact as the contact previewer shows it.
struct TContactInfo {
    std::string sFormattedName, sNickName, sCompany, sJobTitle;
    std::vector<std::string> sEmails, sPhones, sWorkAddress, sHomeAddress, sUrls;
    std::string sNotes;
    std::string sPictureUrl;    // a picture named by path or address (shown as a reference)
    std::string sPictureValue;  // the bytes of a picture
};
using TContactInfos = std::vector<TContactInfo>;

// One card's place in the file.
struct TVCard {
    int64_t iStart = 0;
    int64_t iSize = 0;
};
using TVCards = std::vector<TVCard>;

// One property line: the property name followed by its parameters, and the value's
// components.
struct TVRecord {
    std::vector<std::string> Name;
    std::vector<std::string> Value;
};
using TVRecords = std::vector<TVRecord>;

// The cards of a file in file order; the whole file is one card when it has no
// "BEGIN:VCARD"; an empty file has none.
TVCards SplitVCards(const uint8_t* Data, size_t Size);
// One card's text into its records (see above).
TVRecords ParseVCard(const std::string& Card);
// The records of one card as a contact.
TContactInfo VCardToContactInfo(const TVRecords& Records);
// Every named contact of a file; CardCount gets the number of cards found, named or not.
// True when at least one contact was read.
bool ReadVCards(const uint8_t* Data, size_t Size, TContactInfos& Contacts, int& CardCount);

// "=" and two hexadecimal digits become one byte; a "=" at a line end joins the lines (soft
// line break); anything else stays.
std::string DecodeQuotedPrintable(const std::string& Text);
// Standard Base64; characters outside the alphabet are skipped.
std::string DecodeBase64(const std::string& Text);
// Text of found bytes as UTF-8: as it stands when it is well-formed UTF-8, otherwise read in
// the legacy code page of the interface language.
std::string FoundTextToUtf8(const std::string& Bytes);
