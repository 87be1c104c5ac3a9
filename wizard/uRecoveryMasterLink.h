// The back end now lives below the wizard, where the core can use it without the GUI.
#pragma once
#include "saving/uRecoveryMasterLink.h"
