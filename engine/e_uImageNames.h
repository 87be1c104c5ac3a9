// The names of mounted images that share a file name.
#pragma once

class TDrives;
struct TDriveInfo;

// Names the mounted images of Drives apart where two or more have the same name (image files
// of one name in different folders, a device and a file of its name): each is then named with
// the nearest folders that tell it from the others ("card.img (/a)", "card.img (.../b/x)"),
// and its partitions and areas with it; an image whose name no other has is named by its file
// alone. Candidate, when given, is an image about to be added: it is named among the listed
// ones. A listed drive renamed is told to the tree (OnPartRecDriveCaptionChanged). Names hold
// the path separator: the path box matches a drive's whole name before the levels below it.
void NameImagesApart(TDrives& Drives, TDriveInfo* Candidate = nullptr);
