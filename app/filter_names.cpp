/*
 * Maps filter names to ordinals by their position in one fixed table, with compile-time checks
 * that tie the table's length and its first entry to the engine's filters.
 */
#include "app/filter_names.h"

#include <array>
#include <string_view>

#include "imaging/proc/resample.h"

namespace vardelo {
namespace {

constexpr std::array<std::string_view, 14> kFilterNames = {
    "none",    "triangle", "hermite",    "bell",     "bspline", "lanczos3",  "mitchell",
    "nearest", "linear",   "fastlinear", "bilinear", "bicubic", "projectbw", "projectwb"};

// The names stand in the order of the engine's filter ordinals.
static_assert(kFilterNames.size() == kResampleFilterCount);
static_assert(kFilterNone == rfNone);

} // namespace

TFilterOrdinal FilterByName(const std::string& name) {
    // The match is exact and case sensitive: "lanczos3" gives 5, while "Lanczos3" gives -1.
    for (size_t i = 0; i < kFilterNames.size(); ++i)
        if (kFilterNames[i] == name) return static_cast<TFilterOrdinal>(i);
    return -1;
}

std::string FilterName(TFilterOrdinal filter) {
    // An unknown name's -1 maps back to "none", so FilterName(FilterByName("x")) is "none".
    if (filter < 0 || size_t(filter) >= kFilterNames.size()) return "none";
    return std::string(kFilterNames[size_t(filter)]);
}

std::string FilterNames() {
    std::string names;
    // No separator comes before the first name, so the result starts "none|triangle|hermite".
    for (std::string_view name : kFilterNames)
        names += (names.empty() ? "" : "|") + std::string(name);
    return names;
}

} // namespace vardelo
