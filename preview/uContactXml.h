// The contact files of the other desktop ("contact"): one contact as an XML document. Its
// names, position, e-mail addresses, telephone numbers, addresses, web addresses, notes and
// picture become a TContactInfo. An element that holds further elements where text is read
// fails the whole document, as does XML that does not read. The document is read as a
// stream and only the elements the reader looks at are kept, so a large or hostile file
// costs about its own size. Needs Qt Core only (its stream XML reader).
#pragma once

#include <string>

#include "common/uVCard.h"

// The one contact of a contact file's bytes; false (Contact emptied) for a document that
// does not read.
bool ReadContactXmlFile(const std::string& Bytes, TContactInfo& Contact);
