// Contact files (XML): any bytes read or refused, the contact's fields no longer than the file.
#include <string>

#include "preview/uContactXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TContactInfo contact;
    ReadContactXmlFile(std::string(reinterpret_cast<const char*>(Data), Size), contact);
    // Every text comes from the file: UTF-8 of its characters, at most 3 bytes for each of its bytes.
    if (contact.sNotes.size() > 3 * Size + 16 || contact.sFormattedName.size() > 3 * Size + 16) __builtin_trap();
    return 0;
}
