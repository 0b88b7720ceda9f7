#pragma once
// Block letters for the city's sign boards: 5 x 7 cells per glyph, one column of space between
// glyphs. A glyph comes out as horizontal runs of lit cells, so a board is a few dozen flat plates.
#include <string>
#include <vector>

namespace rv::city {

struct SignRun {
    float x = 0;       // first cell, counted from the text's left edge
    float y = 0;       // row, 0 at the top
    float length = 0;  // cells
};

// Capitals, digits, space and ' . - ; anything else is drawn as a space.
std::vector<SignRun> sign_text_runs(const std::string& text);
// Width of the text in cells.
float sign_text_width(const std::string& text);

}  // namespace rv::city
