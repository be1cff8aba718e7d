/*
 * Reads gray images with Tesseract and scores the text against a reference by counting shared
 * character pairs. The score ignores where in the text a pair stands, so only the pair counts of
 * both texts are compared.
 */
#include "OcrReader.h"

#include <tesseract/baseapi.h>

#include <cctype>
#include <map>
#include <stdexcept>

namespace QualityTraining {

namespace {

// The pairs of neighbouring characters of the text with white space left out, counted.
std::map<std::string, int> pairCounts(const std::string& text)
{
	std::string letters;
	for (const char c : text) {
		if (!std::isspace(static_cast<unsigned char>(c))) {
			letters += c;
		}
	}
	std::map<std::string, int> counts;
	// Adding 1 to i, not taking 1 from the size, keeps an empty text from wrapping around.
	for (size_t i = 0; i + 1 < letters.size(); i++) {
		counts[letters.substr(i, 2)]++;
	}
	return counts;
}

} // namespace

double CharacterAccuracy(const std::string& reference, const std::string& reading)
{
	const std::map<std::string, int> expected = pairCounts(reference);
	const std::map<std::string, int> read = pairCounts(reading);
	long long all = 0;
	long long found = 0;
	for (const auto& [pair, count] : expected) {
		all += count;
		const auto same = read.find(pair);
		if (same != read.end()) {
			// Reference "hello" has he, el, ll, lo; the reading "hallo" shares ll and lo, so the
			// accuracy is 0.5. Extra pairs in the reading cost nothing by themselves.
			found += std::min(count, same->second);
		}
	}
	// A reference of fewer than two letters has no pairs and counts as fully read.
	return all == 0 ? 1 : static_cast<double>(found) / static_cast<double>(all);
}

COcrReader::COcrReader() : api(std::make_unique<tesseract::TessBaseAPI>())
{
	if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
		throw std::runtime_error(
		    "Tesseract's English model is missing (Debian's tesseract-ocr-eng installs it)");
	}
	api->SetPageSegMode(tesseract::PSM_AUTO);
	// Its notes on every page ("Detected 9 diacritics") are of no use here.
	api->SetVariable("debug_file", "/dev/null");
}

// Defined here because the header only declares TessBaseAPI, which the unique_ptr needs complete
// to delete it.
COcrReader::~COcrReader()
{
	api->End();
}

std::string COcrReader::Read(const cv::Mat& gray, int resolution)
{
	CV_Assert(gray.type() == CV_8UC1);
	api->SetImage(gray.data, gray.cols, gray.rows, 1, static_cast<int>(gray.step));
	// Must follow SetImage, as the resolution belongs to the image set.
	api->SetSourceResolution(resolution);
	// Tesseract hands over an array that the caller has to delete.
	const std::unique_ptr<char[]> text(api->GetUTF8Text());
	return text == nullptr ? std::string() : std::string(text.get());
}

} // namespace QualityTraining
