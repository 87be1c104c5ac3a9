// The enumeration tests again, under AddressSanitizer: manifests, mountinfo text and sysfs
// attributes are outside input.
#include "engine/test_drives_enum.cpp"
