#pragma once
// The evaluation's reader: Tesseract (Debian's English model) over a gray page, and the character
// accuracy of its text against the clean page's own text.

#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace tesseract {
class TessBaseAPI;
}

namespace QualityTraining {

// The share of the reference's pairs of neighbouring characters (white space left out) that the reading
// holds as well, pairs matched as multisets: a misread, missing or extra character costs the pairs it
// is in, while the order in which Tesseract and the PDF's text take columns and table cells, and
// where they break words, do not count.
double CharacterAccuracy(const std::string& reference, const std::string& reading);

// One reader per thread.
class COcrReader
{
public:
	// std::runtime_error when Tesseract's English model is missing.
	COcrReader();
	~COcrReader();
	COcrReader(const COcrReader&) = delete;
	COcrReader& operator=(const COcrReader&) = delete;

	// The text of a gray image of the resolution (pixels per inch) as UTF-8.
	std::string Read(const cv::Mat& gray, int resolution);

private:
	std::unique_ptr<tesseract::TessBaseAPI> api;
};

} // namespace QualityTraining
