// analyse read-id --model NAME [--pages X0,Y0,...,X3,Y3[;...] | --crop id] [--draw OUT.png] IMAGE...:
// reads each image with the identity-document reader ("Image.Analysis.IDReader") and the document
// model "IDReader/NAME.pat" of the patterns folders. The pages are found by the model's own crop,
// given by their corners (--pages, clockwise from the top-left, one quadrangle per page of the model
// separated by ";"), or, for a card model, where the identity-document pre-processor finds the card
// (--crop id, the corners crop-id prints). Prints one JSON object per image: the document's name, the
// reading's status and every field line's name, quadrangle on the image and confidence, or
// "found": false when no passport spread is found. --draw (one image) writes the reader's preview
// with the field lines drawn on it.

#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/IDReader.h>
#include <Image/IdentityDocumentPreprocessor.h>
#include <Image/ImageFiles.h>
#include <LObj/Registry.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Analyse {

namespace {

using CPageQuadrangles = LObj::CArray<LObj::CVector<LObj::CPoint, 4>>;

// "X0,Y0,...,X3,Y3;..." as quadrangles: eight whole numbers a page.
CPageQuadrangles parsePages(const std::string& text)
{
	CPageQuadrangles pages;
	std::istringstream pagesText(text);
	std::string pageText;
	while (std::getline(pagesText, pageText, ';')) {
		std::vector<double> numbers;
		std::istringstream numbersText(pageText);
		std::string numberText;
		while (std::getline(numbersText, numberText, ',')) {
			double value = 0;
			if (!ParseNumber(numberText, value) || value != std::trunc(value) || std::abs(value) > 1e9) {
				numbers.clear();
				break;
			}
			numbers.push_back(value);
		}
		if (numbers.size() != 8 || pageText.back() == ',') {
			throw CUsageError("--pages takes eight whole numbers a page, X0,Y0,...,X3,Y3: " + pageText);
		}
		LObj::CVector<LObj::CPoint, 4> corners;
		for (int i = 0; i < 4; i++) {
			corners[i] = LObj::CPoint(static_cast<int>(numbers[2 * i]), static_cast<int>(numbers[2 * i + 1]));
		}
		pages.Add(corners);
	}
	if (pages.IsEmpty() || text.back() == ';') {
		throw CUsageError("--pages takes eight whole numbers a page, X0,Y0,...,X3,Y3: " + text);
	}
	return pages;
}

std::string pagesCount(int count)
{
	return std::to_string(count) + (count == 1 ? " page" : " pages");
}

const char* statusName(Image::TIDReaderStatus status)
{
	switch (status) {
	case Image::IDRS_Ok:
		return "ok";
	case Image::IDRS_UnsettledOrientation:
		return "unsettled orientation";
	default:
		return "reserved";
	}
}

std::string resultJson(const std::string& image, const Image::IIDReaderResult* result)
{
	if (result == nullptr) {
		return "{\"image\": " + JsonText(image) + ", \"found\": false}";
	}
	std::string fields;
	for (int i = 0; i < result->GetFieldsCount(); i++) {
		const Image::IFieldInformation* field = result->GetField(i);
		std::vector<cv::Point2d> corners;
		for (int c = 0; c < 4; c++) {
			const CFPoint corner = field->GetFCornerOnOriginal(static_cast<Image::TQuadrangleCorner>(c));
			corners.emplace_back(corner.x, corner.y);
		}
		fields += (i > 0 ? ", " : "") + std::string("{\"name\": ") + JsonString(field->GetName()) +
		          ", \"quadrangle\": " + JsonQuadrangle(corners) +
		          ", \"confidence\": " + JsonNumber(field->GetConfidence()) + "}";
	}
	return "{\"image\": " + JsonText(image) +
	       ", \"found\": true, \"document\": " + JsonString(result->GetDocumentName()) + ", \"status\": \"" +
	       statusName(result->GetStatus()) + "\", \"fields\": [" + fields + "]}";
}

// The preview with each field line outlined and named.
void drawPreview(const Image::IIDReaderResult& result, const std::string& output)
{
	Image::WriteImageFile(LObj::UnicodeFromUtf8(output), result.GetUiImage());
	cv::Mat picture = cv::imread(output, cv::IMREAD_COLOR);
	if (picture.empty()) {
		throw std::runtime_error("cannot read back the preview written to " + output);
	}
	for (int i = 0; i < result.GetFieldsCount(); i++) {
		const Image::IFieldInformation* field = result.GetField(i);
		std::vector<cv::Point> corners;
		for (int c = 0; c < 4; c++) {
			const LObj::CPoint corner = field->GetCornerOnUiImage(static_cast<Image::TQuadrangleCorner>(c));
			corners.emplace_back(corner.x, corner.y);
		}
		cv::polylines(picture, corners, true, cv::Scalar(0, 0, 255), 2, cv::LINE_AA);
		cv::putText(picture, LObj::Utf8FromUnicode(field->GetName()), corners[0] - cv::Point(0, 4),
		            cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 255), 1, cv::LINE_AA);
	}
	if (!cv::imwrite(output, picture)) {
		throw std::runtime_error("cannot write " + output);
	}
}

// The card's corners as the pre-processor finds them.
CPageQuadrangles cardCorners(const Image::IImage* image)
{
	const auto preprocessor = LObj::CastOrFail<Image::IIdentityDocumentPreprocessor>(
	    LObj::DoCreateObject(L"Image.Analysis.IdentityDocumentPreprocessor"));
	CPageQuadrangles pages;
	pages.Add(preprocessor->Preprocess(image, false).Corners);
	return pages;
}

int readId(const std::vector<std::string>& arguments)
{
	std::string model;
	std::optional<std::string> pagesText;
	std::string crop;
	std::string drawing;
	const std::vector<std::string> files = ImageFiles("read-id", arguments, [&](size_t& i) {
		const std::string& option = arguments[i];
		if (option == "--model") {
			model = OptionValue(arguments, i);
		} else if (option == "--pages") {
			pagesText = OptionValue(arguments, i);
		} else if (option == "--crop") {
			crop = OptionValue(arguments, i);
		} else if (option == "--draw") {
			drawing = OptionValue(arguments, i);
		} else {
			return false;
		}
		return true;
	});
	if (model.empty()) {
		throw CUsageError("read-id needs --model NAME");
	}
	if (!crop.empty() && crop != "id") {
		throw CUsageError("--crop takes id, not " + crop);
	}
	if (!crop.empty() && pagesText.has_value()) {
		throw CUsageError("read-id takes --pages or --crop id, not both");
	}
	if (!drawing.empty() && files.size() != 1) {
		throw CUsageError("--draw takes one image");
	}
	const CPageQuadrangles pages = pagesText.has_value() ? parsePages(*pagesText) : CPageQuadrangles();

	const auto reader = LObj::CastOrFail<Image::IIDReader>(LObj::DoCreateObject(L"Image.Analysis.IDReader"));
	reader->Initialize(LObj::UnicodeFromUtf8(model));
	const auto info = LObj::CastOrFail<Image::IIDReaderModelInfo>(reader);
	if (pagesText.has_value() && pages.Size() != info->GetPagesCount()) {
		throw CUsageError("the model " + model + " has " + pagesCount(info->GetPagesCount()) +
		                  ", --pages gives " + std::to_string(pages.Size()));
	}
	if (!crop.empty() &&
	    (info->GetDocumentType() != Image::IDReader::IDDT_IDCard || info->GetPagesCount() != 1)) {
		throw CUsageError("--crop id reads cards, and the model " + model + " is no card model");
	}

	std::vector<LObj::CPtr<Image::IImage>> images;
	for (const std::string& file : files) {
		try {
			images.push_back(ReadImage(file));
		} catch (const std::exception& error) {
			throw CUsageError("cannot read the image " + file + ": " + error.what());
		}
	}
	for (size_t n = 0; n < files.size(); n++) {
		const Image::IImage* image = images[n].Ptr();
		LObj::CPtr<Image::IIDReaderResult> result;
		if (!crop.empty()) {
			result = reader->ProcessImage(image, cardCorners(image));
		} else if (!pages.IsEmpty()) {
			result = reader->ProcessImage(image, pages);
		} else {
			result = reader->ProcessImage(image);
		}
		std::printf("%s\n", resultJson(files[n], result.Ptr()).c_str());
		if (!drawing.empty() && result != nullptr) {
			drawPreview(*result, drawing);
		}
	}
	return 0;
}

const CVerbRegistrar registrar(
    {"read-id", "--model NAME [--pages X0,Y0,...,X3,Y3[;...] | --crop id] [--draw OUT.png] IMAGE...",
     "the fields of an identity document read with the model IDReader/NAME.pat, as "
     "JSON; the pages found by the model's crop, given by their corners, or by the "
     "identity-document pre-processor (--crop id); --draw writes the preview",
     readId});

} // namespace

} // namespace Analyse
