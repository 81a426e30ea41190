/*
 * Builds a plain-text table in three passes. The first turns every format into a row of strings
 * under a heading row. The second takes each column's width as its longest entry. The third writes
 * the lines, padding each cell to its column's width plus two spaces.
 */
#include "app/cli/batch_formats.h"

#include <algorithm>
#include <array>

namespace vardelo {

std::string FormatsTable(const std::vector<TFormatInfo>& formats) {
    using TRow = std::array<std::string, 5>;
    std::vector<TRow> rows = {{"Format", "Extensions", "Read", "Write", "From"}};
    for (const TFormatInfo& f : formats)
        rows.push_back(
            {f.Name, f.Extensions, f.Reads ? "yes" : "no", f.Writes ? "yes" : "no", f.Source});
    std::array<size_t, 5> widths{};
    for (const TRow& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string table;
    for (const TRow& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // The last column gets no padding, so no line ends in blanks.
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        table += line + "\n";
    }
    return table;
}

} // namespace vardelo
