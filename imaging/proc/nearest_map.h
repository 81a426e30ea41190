// The nearest-neighbour map: which source row or column a target row or column takes. The
// stretch and the JPEG reader's sampled decode both follow it, so decoding only the sampled
// pixels gives the very bitmap that a full decode and a stretch give.
#pragma once

namespace vardelo {

// The step between the source pixels the map takes, for a `targetLength` that is at least 1.
inline double IENearestStep(int sourceLength, int targetLength) {
    return double(sourceLength) / double(targetLength);
}

// The source index target index `i` takes, given the step above.
inline int IENearestSource(double step, int i, int sourceLength) {
    const int s = int(step * i);
    return s < sourceLength ? s : sourceLength - 1;
}

} // namespace vardelo
