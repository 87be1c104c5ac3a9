// Where the previewers call the outside decoders of found bytes: ImageMagick, OpenImageIO,
// libwmf and libemf2svg with librsvg for pictures no Qt reader knows, LibRaw for camera RAW
// photos, FluidSynth for MIDI songs (decode/foreign/dPictures.h, decode/dDecoders.h,
// decode/foreign/dMidi.h).
// Every call of those libraries goes through the functions here.
#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>
#include <memory>
#include <string>

class TPreviewSource;
class TPreviewMemFile;

// The box the helper shrinks a picture into for the preview pane, thumbnails and details: the
// largest pane, not the picture's own size (a metafile may claim 100 million pixels).
inline constexpr int ForeignPictureBox = 2048;

// Decodes a picture of a kind no Qt reader knows (ForeignPictureKind of the extension and
// the bytes) into Picture, within the pictures' pixel limit: shrunk into ForeignPictureBox,
// or with Whole (the full-window view) within the full window's MaxPixelsDecodedInProgram
// pixels. FullSize (when given) receives the
// picture's own size. One helper decodes a picture once: the answer, and a failure, are
// kept for the next calls over the same bytes (a thumbnail, its size, the details and the
// preview of one file). False when no outside decoder reads it, the bytes are damaged or
// above the limit, or Aborted answered true.
bool DecodeForeignPictureBytes(const std::string& Ext, const QByteArray& Data, QImage& Picture,
                               const std::function<bool()>& Aborted = {}, bool Whole = false, QSize* FullSize = nullptr);
// The same for the helper's decoder Kind (ForeignPictureKind, or LargePictureKind for a
// picture of Qt's kinds too large for the program). WholeBox, when valid, bounds a Whole
// picture (a large picture of Qt's kinds comes to the full window within the program's
// pixel count).
bool DecodePictureInHelper(const std::string& Kind, const QByteArray& Data, QImage& Picture,
                           const std::function<bool()>& Aborted = {}, bool Whole = false, QSize* FullSize = nullptr,
                           const QSize& WholeBox = QSize());

// Decodes the camera RAW photo held in File (a sealed memory file, handed to the helper as it
// is) in the decoding helper, through LibRaw: at half size with HalfSize, turned as the camera
// recorded, shrunk into ForeignPictureBox, or with Whole (the full-window view) at its own size
// within MaxPixelsDecodedInProgram pixels. FullSize (when given) receives the photo's full
// size, turned. Kept as the pictures above are. False when LibRaw cannot read it, it is above
// the limits, the helper failed, or Aborted answered true.
bool DecodeRawInHelper(const TPreviewMemFile& File, bool HalfSize, QImage& Picture,
                       const std::function<bool()>& Aborted = {}, bool Whole = false, QSize* FullSize = nullptr);

// MIDI songs larger than this are not played.
inline constexpr int64_t MaxMidiFileBytes = 16 * 1024 * 1024;

// The sound of the MIDI song in Source (a found file), which the multimedia previewer plays
// in place of the file: 1 with Sound holding the sound FluidSynth made of it, 0 when Source is
// no song (the file is played as it is), -1 for a song that cannot be played (damaged, no
// sound font) or when Aborted answered true meanwhile.
int MidiSongSound(TPreviewSource& Source, const std::function<bool()>& Aborted, std::unique_ptr<TPreviewSource>& Sound);

// Whether Source is a MIDI song (its signature).
bool IsMidiSource(TPreviewSource& Source);
// How long the MIDI song in Source lasts, measured from its events without playing it
// (FluidSynth plays only its first second, so that a song it cannot play has none). False
// for a damaged song or when Aborted answered true.
bool MidiSongLength(TPreviewSource& Source, const std::function<bool()>& Aborted, int64_t& Microseconds);
