// The answers of the decoding helper kept for the next request over the same bytes: the
// thumbnail and the details of one found workbook or document (asked one after the other by
// the file list and the properties, or by the previews driver) cost one helper run.
#pragma once

#include "common/uDecodeHelper.h"

// RunDecodeHelper, answered from the answers kept when the same request (kind, arguments and
// bytes) was answered before. A finished answer (dsOk or dsFailed) is kept: the last few,
// within a budget of bytes; a stopped request is not (the next one runs again), and a crash,
// a limit or a timeout is answered again by RunDecodeHelper itself.
TDecodeAnswer RunDecodeHelperOnce(const std::string& Kind, const void* Data, size_t Size,
                                  const std::vector<std::string>& Args = {}, const TDecodeLimits& Limits = {},
                                  const std::function<bool()>& ShouldStop = {});
