/*
 * Keeps recent helper answers in a list shared by all threads, newest first, so that an identical
 * request need not start another helper. A request is hashed, looked up, run through
 * RunDecodeHelper on a miss, and its answer stored if finished and small enough. When no hash can
 * be made, the request still runs, but is neither looked up nor kept.
 */
#include "common/uDecodeAnswers.h"

#include <openssl/evp.h>

#include <array>
#include <deque>
#include <mutex>

namespace {

// Answers kept: the last few, within a budget (a workbook's cells, a document's streams).
constexpr size_t kKeptAnswers = 4;
constexpr size_t kKeptBytes = 96u << 20;

using TKey = std::array<unsigned char, 32>;

// SHA-256 over the request and the bytes: two found files that differ never share an
// answer, whatever their bytes were made to be.
bool KeyOf(const std::string& Kind, const void* Data, size_t Size, const std::vector<std::string>& Args, TKey& Key) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    auto add = [&](const void* P, size_t N) { ok = ok && EVP_DigestUpdate(ctx, P, N) == 1; };
    auto addString = [&](const std::string& S) {
        // The length goes in before the text so that neighbouring strings cannot run together: the
        // arguments "ab", "c" and "a", "bc" give different keys.
        const uint64_t n = S.size();
        add(&n, sizeof n);
        add(S.data(), S.size());
    };
    addString(Kind);
    const uint64_t count = Args.size();
    add(&count, sizeof count);
    for (const std::string& a : Args) addString(a);
    const uint64_t size = Size;
    add(&size, sizeof size);
    if (Size) add(Data, Size);
    unsigned int n = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, Key.data(), &n) == 1 && n == Key.size();
    EVP_MD_CTX_free(ctx);
    return ok;
}

size_t BytesOf(const TDecodeAnswer& Answer) {
    size_t n = Answer.Message.size();
    // The frame's own size is counted too, so an answer of many empty frames still uses up budget.
    for (const decodeproto::TFrame& f : Answer.Frames) n += f.Payload.size() + sizeof f;
    return n;
}

struct TKeptAnswer {
    TKey Key;
    TDecodeAnswer Answer;
    size_t Bytes = 0;
};

struct TKeptAnswers {
    std::mutex Lock;
    std::deque<TKeptAnswer> List;  // the latest first
};
TKeptAnswers& Kept() {
    static TKeptAnswers kept;
    return kept;
}

}  // namespace

TDecodeAnswer RunDecodeHelperOnce(const std::string& Kind, const void* Data, size_t Size, const std::vector<std::string>& Args,
                                  const TDecodeLimits& Limits, const std::function<bool()>& ShouldStop) {
    TKey key{};
    const bool keyed = KeyOf(Kind, Data, Size, Args, key);
    TKeptAnswers& kept = Kept();
    if (keyed) {
        std::lock_guard<std::mutex> hold(kept.Lock);
        for (const TKeptAnswer& k : kept.List)
            if (k.Key == key) return k.Answer;
    }
    // Runs without the lock, since a helper can take seconds and other threads need the list
    // meanwhile. Two threads may therefore run the same request and store it twice; a lookup takes
    // the first match.
    TDecodeAnswer answer = RunDecodeHelper(Kind, Data, Size, Args, Limits, ShouldStop);
    const size_t bytes = BytesOf(answer);
    if (keyed && (answer.Status == dsOk || answer.Status == dsFailed) && bytes <= kKeptBytes) {
        std::lock_guard<std::mutex> hold(kept.Lock);
        kept.List.push_front({key, answer, bytes});
        size_t total = 0, n = 0;
        // Counts the newest answers that fit and drops the rest. With 40, 50 and 10 MiB, newest
        // first, the first two make 90 and the third would pass 96, so n is 2. The new answer
        // alone fits, so n is at least 1.
        for (; n < kept.List.size() && n < kKeptAnswers && total + kept.List[n].Bytes <= kKeptBytes; ++n) total += kept.List[n].Bytes;
        kept.List.resize(n);
    }
    return answer;
}
