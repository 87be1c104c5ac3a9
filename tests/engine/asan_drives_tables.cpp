// The partition-table and boot-sector tests again, under AddressSanitizer: damaged chains,
// truncated images and short buffers must not read outside what was read.
#include "engine/test_drives_tables.cpp"
