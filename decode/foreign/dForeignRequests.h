// The requests of the outside decoders, answered as the decoding helper answers them:
//   "picture" KIND MAXPIXELS [BOXWIDTH BOXHEIGHT]
//                             -> "IMAG": u32 width, u32 height, width x height 0xAARRGGBB
//                                pixels, rows top to bottom (KIND: ForeignPictureKind or
//                                LargePictureKind, one for which PictureKindStartsThreads is
//                                false), shrunk into
//                                the box when one is given; then "SIZE": u32 width, u32 height
//                                of the picture itself
//   "picture-threads" KIND MAXPIXELS -> the same for the other kinds (the helper runs this
//                                request with threads allowed, behind its fence)
//   "midi"                    -> "WAVE": a 16-bit stereo WAV file of the song
//   "midi" "length"           -> "LENG": u64 milliseconds the song lasts, measured from its
//                                events (only its first second is played)
// Plain C++ without Qt.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Answers Request over the bytes (Path: where they open as a file, see DecodeForeignPicture):
// the answer's tag and payload, or false with Why. Stop,
// when given, ends a song's rendering early (false). A picture's own size goes to SizePayload
// (the "SIZE" frame) when it is given.
bool AnswerForeignRequest(const std::string& Request, const std::vector<std::string>& Args, const uint8_t* Data, size_t Size,
                          const std::string& Path, std::string& Tag, std::string& Payload, std::string& Why,
                          const std::atomic<bool>* Stop = nullptr, std::string* SizePayload = nullptr);
