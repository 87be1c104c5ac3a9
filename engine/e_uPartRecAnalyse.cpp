// The partition-recovery scan of a whole disk. Partition-recovery mode is never switched on
// by the program itself; until the scan is built the full pass finds nothing.
#include "engine/e_uGeneral.h"

void PartRecAnalyseDrive(int) {
    if (OnAnalyseProgress) OnAnalyseProgress(1.0);
}
