// The bytes of a found file (or of one of its data streams) that a hex view shows, read beside
// the window's thread. A view asks for a stretch while it draws: the stretch it has is given at
// once; one it has not is asked of the card by a thread of its own (one stretch at a time),
// whose requests lend the engine lock while they are out (engine/e_uEngineLock.h), and the
// view shows it as not read until it has come (OnArrived: the view reads it again). A read a
// command left is asked again at once; one the card does not answer, until its device has no
// more requests to spare (kMaxHungReads), a second later. So the window never waits for the
// card, and once the card answers the view shows the file's own bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "platform/pFailures.h"

class THexFileReads {
public:
    // File is copied: the found-file list may change meanwhile. Stream is the data stream
    // (-1: the file's main data). OnArrived is called on the window's thread whenever a read
    // ended (the view asks again for what it shows).
    THexFileReads(const TFile& File, int Stream, std::function<void()> OnArrived);
    // A read out is left to the card; its answer goes nowhere.
    ~THexFileReads();
    THexFileReads(const THexFileReads&) = delete;
    THexFileReads& operator=(const THexFileReads&) = delete;

    // The Count bytes from Offset when they were read (true: Bytes, the read's status and the
    // failures it noted); false while they are being read (their read started when none was).
    bool Get(int64_t Offset, uint32_t Count, std::vector<uint8_t>& Bytes, TFileReadStatus& Status,
             TFailureReport& Noted);

    struct TState;

private:
    std::shared_ptr<TState> FState;
};
