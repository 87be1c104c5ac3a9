// The account at the end of every saving, whatever the destination (folder, ISO image, disc,
// FTP server): how many files were saved whole, saved incomplete, skipped and failed, where
// they went, and the names of the incomplete and failed ones. No Qt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class TSaveOutcome { Saved, Incomplete, Skipped, Failed };

struct TSaveAccount {
    int Saved = 0;
    int Incomplete = 0;
    int Skipped = 0;
    int Failed = 0;
    std::vector<std::string> IncompleteNames;
    std::vector<std::string> FailedNames;

    void Add(TSaveOutcome Outcome, const std::string& Name);
    // Takes back one earlier Add of Name as Outcome (a file found afterwards not to have
    // reached the disk is then added again as failed).
    void Retract(TSaveOutcome Outcome, const std::string& Name);
    // Every file that was to be saved arrived whole (none incomplete, none failed).
    bool AllWhole() const { return Incomplete == 0 && Failed == 0; }
    // The closing lines of a run's log: the four counts, the destination (none when Where
    // is empty: nothing was saved anywhere), then one line per incomplete file and per
    // failed file.
    std::vector<std::string> Lines(const std::string& Where) const;
};

// Entry Index of the language section s_SaveAccount (English while none is loaded): 0 to 3
// the counts, 4 the destination, 5 and 6 an incomplete and a failed file, 7 a file that
// could not be read whole, 8 a file the image refused, 9 a name shortened for the disc, 10
// the closing line of a run in which not every file arrived whole, 11 why a name too long
// for the image was refused, 12 why a file could not be read whole (the failed read), 13 the
// reason of a file whose size cannot be read, 14 a folder on a server whose names could not
// be listed, 15 what an image holds of a file whose read failed after its size was fixed, 16
// a file whose upload broke off and whose part stays on the server under its name, 17 the
// mark of such a file in the list of failed files, 18 an output folder that went away
// during a saving, 19 to 24 what an FTP request was refused for (the login, the connection,
// a listing, another request, a transfer, a stop), 25 such a refusal with the server's reply.
std::string SaveAccountText(size_t Index);
// Entry Index of the language section s_DiscLog (English while none is loaded): 0 a stop, 1
// the end of a run in which every file arrived whole, 2 a burner that cannot be opened, 3 a
// disc that cannot be written, 4 the burner's name, 5 an unreadable next writable address,
// 6 the building of the image, 7 the writing of the track, 8 descriptors not written, 9 a
// disc not written, 10 and 11 a disc or an image not read back, 12 an image not made whole,
// 13 a disc not erased, 14 no write mode for the disc, 15 a failed write of the image, 16 and
// 17 a disc name that ISO 9660 holds changed (with and without a Joliet tree), 18 and 19 an
// image that does not fit into the free space of its folder (with the cause) or of the disc,
// 20 a failed write of the image with its cause, 21 and 22 a warning and an error the disc
// library reported (by its message number), 23 such an error as a cause, 24 the library not
// started, 25 an earlier session not read, 26 and 27 why a file is missing from a written
// image (not in its tree, fewer files in a folder).
std::string DiscLogText(size_t Index);
