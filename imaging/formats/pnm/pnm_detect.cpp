/*
 * Content test for the portable any-map kinds P1 to P6. The magic token and a positive width and
 * height decide the result, and comment tokens are skipped while reading them.
 */
#include "imaging/core/stream_peek.h"
#include "imaging/formats/pnm/pnm.h"

namespace vardelo {

bool IsPxm(TStream& stream) {
    constexpr int kMaxTokens = 501; // comments included
    TIEPositionGuard guard(stream);
    TPxmTokenReader reader(stream);
    int read = 0;
    auto next = [&]() -> std::string {
        // At most 501 tokens are read in all, comments included, so a file of endless comments
        // ends the test with an empty token.
        while (read < kMaxTokens) {
            ++read;
            std::string t = reader.Next();
            if (t.empty() || t[0] != '#') return t;
        }
        return {};
    };
    const std::string magic = next();
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') return false;
    const int width = PxmNumber(next());
    const int height = PxmNumber(next());
    return width > 0 && height > 0; // the maxval that would follow is not looked at
}

} // namespace vardelo
