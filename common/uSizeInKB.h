// Sizes in whole kilobytes, as the size columns of the file list, the wizard's result list
// and the archive preview show them.
#pragma once

#include <cstdint>

// Rounded to the nearest kilobyte, but a size above 0 is at least 1, so that a small file
// never reads as "0 KB".
int64_t SizeInWholeKB(int64_t Size);
