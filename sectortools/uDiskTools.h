// Registers the disk tools with the main window: the disk-image, find-partitions and
// virtual-partition dialogs, each opened modally for a drive number.
#pragma once

void InstallDiskTools();
