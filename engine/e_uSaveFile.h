// What SaveFile (e_uGeneral.h) met at the destination.
#pragma once

// The error (errno) for which the last SaveFile on this thread could not create, write or
// name its file; 0 when it met none (a failed read is no such error).
int LastSaveFileError();
