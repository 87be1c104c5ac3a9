// The failure report (platform/pFailures.h) and the summary of the last analysis.
#pragma once

#include "platform/pFailures.h"

// The summary of the last analysis (normal or deep): the failed reads and the errors the
// analysis noted. The analysis drivers fill it and tell the user at the end.
extern TFailureReport AnalyseFailures;
