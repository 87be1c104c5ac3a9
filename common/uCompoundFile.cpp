/*
 * Turns the decoding helper's answer to an "ole" request into named streams and a summary. The
 * request goes through RunDecodeHelperOnce, so a repeat over the same bytes can be served from a
 * kept answer. Frames are taken one by one, and one that fails its checks is skipped while the
 * others still count.
 */
#include "common/uCompoundFile.h"

#include "common/uDecodeAnswers.h"

#include <algorithm>

TCompoundFile ReadCompoundFile(const void* Data, size_t Size, const std::vector<std::string>& Names, uint64_t MaxStream,
                               bool WithSummary) {
    TCompoundFile file;
    std::vector<std::string> args = {std::to_string(MaxStream), WithSummary ? "summary" : "-"};
    args.insert(args.end(), Names.begin(), Names.end());
    // The streams come back whole: room for the file's bytes twice over, and for libgsf's
    // own tables of a large file.
    TDecodeLimits limits;
    limits.WallMilliseconds = 15000;
    limits.CpuSeconds = 15;
    limits.MaxAnswerBytes = 2 * uint64_t(Size) + 16 * 1024 * 1024;
    const TDecodeAnswer answer = RunDecodeHelperOnce("ole", Data, Size, args, limits);
    file.Status = answer.Status;
    if (answer.Status != dsOk) return file;
    for (const decodeproto::TFrame& f : answer.Frames) {
        decodeproto::TFrameReader r(f.Payload);
        if (f.Tag == decodeproto::Tag("STRM")) {
            std::string name = r.Str();
            std::string bytes = r.Str();
            // A stream cannot be longer than the file that holds it, so the size is checked here
            // again; a repeated name replaces the earlier stream.
            if (r.Ok() && bytes.size() <= MaxStream && bytes.size() <= Size) file.Streams[std::move(name)] = std::move(bytes);
        } else if (f.Tag == decodeproto::Tag("SUMM") && WithSummary) {
            TCompoundSummary s;
            for (std::string* v : {&s.Title, &s.Author, &s.AppName, &s.Template, &s.Company, &s.Manager, &s.LastAuthor})
                *v = r.Str();
            // Clamped before the cast so that the count cannot turn negative: 0xFFFFFFFF becomes
            // 2147483647.
            s.PageCount = int(std::min<uint32_t>(r.U32(), 0x7FFFFFFF));
            s.Created = r.F64();
            s.LastSaved = r.F64();
            s.LastPrinted = r.F64();
            if (!r.Ok()) continue;
            file.Summary = std::move(s);
            file.HasSummary = true;
        }
    }
    return file;
}
