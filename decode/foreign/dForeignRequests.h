// The requests of the outside decoders, answered as the decoding helper answers them:
//   "picture" KIND MAXPIXELS  -> "IMAG": u32 width, u32 height, width x height 0xAARRGGBB
//                                pixels, rows top to bottom (KIND: ForeignPictureKind, one
//                                for which PictureKindStartsThreads is false)
//   "picture-threads" KIND MAXPIXELS -> the same for the other kinds (the helper runs this
//                                request with threads allowed, behind its fence)
//   "midi"                    -> "WAVE": a 16-bit stereo WAV file of the song
// Plain C++ without Qt.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Answers Request over the bytes (Path: where they open as a file, see DecodeForeignPicture):
// the answer's tag and payload, or false with Why. Stop,
// when given, ends a song's rendering early (false).
bool AnswerForeignRequest(const std::string& Request, const std::vector<std::string>& Args, const uint8_t* Data, size_t Size,
                          const std::string& Path, std::string& Tag, std::string& Payload, std::string& Why,
                          const std::atomic<bool>* Stop = nullptr);
