// The drive-list tests again, under AddressSanitizer: deleting renumbers while cascades run.
#include "engine/test_drives_list.cpp"
