// The decoders of the helper program `davensil_decode` (see davensil_decode.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/uDecodeProtocol.h"

// What a decoder is given: the found bytes (mapped from the helper's standard input), the
// path under which a library that opens only paths finds the same bytes, and the arguments
// after the kind.
struct TDecodeInput {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    std::string Path;  // "/proc/self/fd/0"
    std::vector<std::string> Args;
};

// What a decoder answers: frames in order. A decoder that cannot read the bytes calls Fail
// and returns false.
class TDecodeOutput {
public:
    void Add(uint32_t Tag, std::string Payload) { Frames.push_back({Tag, std::move(Payload)}); }
    // Drops what was added and answers an "ERR " frame (code, message); returns false.
    bool Fail(uint32_t Code, const std::string& Message) {
        Frames.clear();
        decodeproto::TFrameWriter w;
        w.U32(Code);
        w.Str(Message);
        Add(decodeproto::TagError, w.Data());
        return false;
    }
    std::vector<decodeproto::TFrame> Frames;
};

using TDecoder = bool (*)(const TDecodeInput& In, TDecodeOutput& Out);

// Workbooks of the compound-file format (xls, xlt, xla): FreeXL reads the cells, our own
// walk of the BIFF records adds the stored results of formula cells.
bool DecodeXlsWorkbook(const TDecodeInput& In, TDecodeOutput& Out);

// The stored result of a formula cell.
struct TFormulaResult {
    uint8_t Type = 2;  // the cell types of the "SHET" frame: 0 text, 2 number, 4 boolean
    double Number = 0;
    bool Bool = false;
    std::string Text;
};
// The stored results of formula cells of every sheet of a compound-file workbook: the sheet's
// name, then (row, column) -> result. Our own walk of the BIFF records.
std::map<std::string, std::map<std::pair<uint32_t, uint32_t>, TFormulaResult>> ReadXlsFormulaResults(const uint8_t* Data,
                                                                                                     size_t Size);

// Streams of a compound file and its summary property sets, through libgsf (dDecodeOle.cpp).
bool DecodeCompoundFile(const TDecodeInput& In, TDecodeOutput& Out);

// Pictures no Qt reader knows, through ImageMagick or libwmf, and pictures of Qt's kinds too
// large for the program (Args: the kind that ForeignPictureKind or LargePictureKind names,
// the pixel limit, the box): an "IMAG" frame.
bool DecodeForeignPictureRequest(const TDecodeInput& In, TDecodeOutput& Out);
// The same for the kinds whose libraries start threads (PictureKindStartsThreads: enhanced
// metafiles, Wavefront and Softimage pictures): runs with threads allowed, behind the
// no-new-processes fence.
bool DecodeThreadedPictureRequest(const TDecodeInput& In, TDecodeOutput& Out);
// A camera RAW photo through LibRaw (dDecodeRaw.cpp; Args: HALF ANSWERPIXELS [BOXWIDTH
// BOXHEIGHT]): decoded with gamma 0.6 (a linear toe near black), brightness 1, VNG, the
// camera's white balance, at half size when HALF is "1", turned as the camera recorded;
// refused above MaxRAWPixels or MaxRAWRows before it is unpacked. An "IMAG" frame shrunk into
// the box and to at most ANSWERPIXELS pixels, then "SIZE": u32 width, u32 height of the
// photo's full (turned) size.
bool DecodeCameraRaw(const TDecodeInput& In, TDecodeOutput& Out);
// A MIDI song played by FluidSynth: a "WAVE" frame holding a 16-bit stereo WAV file.
bool DecodeMidiRequest(const TDecodeInput& In, TDecodeOutput& Out);

// A helper taken over by hostile bytes, as the program's tests need it to show that the
// program holds out (dHostileHelper.cpp, in the test build of the helper only): "hang"
// answers nothing and never ends; "flood" writes empty frames to its pipe until the program
// stops reading; a picture request told "huge" answers a picture of 5000 x 5000 pixels
// (25 million) whatever the box asked for.
bool HangForever(const TDecodeInput& In, TDecodeOutput& Out);
bool FloodWithEmptyFrames(const TDecodeInput& In, TDecodeOutput& Out);
bool AnswerHugePicture(const TDecodeInput& In, TDecodeOutput& Out);
