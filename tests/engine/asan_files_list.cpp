// The found-file list tests again, under AddressSanitizer: compaction, renumbering and the
// compact record fields move and free a lot of memory.
#include "test_files_list.cpp"
