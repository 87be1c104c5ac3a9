// Where the previewers call the outside decoders of found bytes: ImageMagick, OpenImageIO,
// libwmf and libemf2svg with librsvg for pictures no Qt reader knows, FluidSynth for MIDI songs
// (decode/foreign/dPictures.h, decode/foreign/dMidi.h).
// Every call of those libraries goes through the functions here.
#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>
#include <memory>
#include <string>

class TPreviewSource;

// Decodes a picture of a kind no Qt reader knows (ForeignPictureKind of the extension and
// the bytes) into Picture, within the pictures' pixel limit. False when no outside decoder
// reads it, the bytes are damaged or above the limit, or Aborted answered true.
bool DecodeForeignPictureBytes(const std::string& Ext, const QByteArray& Data, QImage& Picture,
                               const std::function<bool()>& Aborted = {});

// MIDI songs larger than this are not played.
inline constexpr int64_t MaxMidiFileBytes = 16 * 1024 * 1024;

// The bytes the multimedia previewer plays of the found file FileNumber: the file itself, or
// for a MIDI song the sound FluidSynth made of it. Null when the file is a song that cannot
// be played (damaged, no sound font) or Aborted answered true meanwhile.
std::unique_ptr<TPreviewSource> OpenMediaSource(int FileNumber, const std::function<bool()>& Aborted);
