#pragma once
// The ground truth of rendered samples as JSON: one object per image,
//   {"image": "000001.png", "mask": "000001.mask.png", "width": W, "height": H,
//    "glyphs": [{"text": "a", "quad": [x0, y0, x1, y1, x2, y2, x3, y3]}, ...],
//    "words": [{"text": "and", "quad": [...], "glyphs": [first, count]}, ...],
//    "lines": [{"quad": [...], "words": [first, count]}, ...]}
// and for card scenes "cards": [[x0, y0, ..., x3, y3], ...], "touching": [[first, second], ...];
// for passports "keypoints": [x0, y0, ..., x5, y5]; for identity cards of a layout, as train-id's
// markup takes them (whole numbers), "pages": [[x0, y0, ..., x3, y3]] (the card's corners) and
// "fields": [{"name": "Surname", "page": 0, "polygon": [x0, y0, ..., x3, y3]}, ...], one entry per
// value line (a field of two lines has two entries of its name).

#include "TextRenderer.h"

#include <ostream>
#include <string>

namespace TextRender {

// A JSON string of UTF-8 text: quotes and backslashes escaped, control characters as \u escapes.
std::string JsonString(const std::string& text);

void WriteGroundTruth(std::ostream& out, const CSample& sample, const std::string& imageName,
                      const std::string& maskName);

} // namespace TextRender
