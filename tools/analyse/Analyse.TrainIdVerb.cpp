// analyse train-id --layout LAYOUT.json --markup MARKUP.json --out MODEL.pat [--classifier 0..5] [--tune]
// [--log FILE]: trains a document model of the identity-document reader on marked-up images. The
// layout is described with "Image.Analysis.IDReader.DocumentModelBuilder", every image of the markup
// is fed to "Image.Analysis.IDReader.DocumentReaderTrainer" with hypotheses from all three sources
// (the markup's page quadrangles, the reader's own crop, the quadrangles jittered), and the trained
// model is written to MODEL; put it as IDReader/<name>.pat into a --patterns folder to read with it
// (read-id --model <name>). The classifier kinds: 0 gradient boosting, 1 one-versus-all gradient
// boosting, 2 linear, 3 support vector machine, 4 heuristic, 5 naive; --tune searches the parameters
// of kinds 0 and 1 first. The training reports go to FILE, or to standard error.
//
// LAYOUT: {"name": "Card", "type": "card" | "passport", "generators": [registered names] (default
// ["Image.Analysis.IDReader.FindTextGenerator"]), "pages": [{"name": "front", "fields": [{"name":
// "Number", "multi_line": false, "multi_fragment": false}, ...]}, ...]}; a card has one page, a
// passport two.
// MARKUP: {"images": [{"image": "1.png", "pages": [[x0, y0, x1, y1, x2, y2, x3, y3], ...], "fields":
// [{"name": "Number", "page": 0, "polygon": [x0, y0, x1, y1, ...]}, ...]}, ...]}: each image (a path
// relative to the markup's folder) with its pages' corners clockwise from the top-left, one quadrangle
// per page of the layout, and its marked fields, each a polygon of at least three whole-numbered
// points on the image and the index of the layout's page the field lies on.
//
// Prints {"used": [images], "refused": [images with a marked point outside the pages], "quality": the
// classifier's accuracy on its training hypotheses}. A layout the builder refuses, a markup field the
// layout lacks or an unreadable image exits 2 with one line on standard error; MODEL is written only
// when training has finished.

#include "Analyse.Verbs.h"

#include <Image/IDReader.h>
#include <Image/Region.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Registry.h>
#include <LObj/TextStream.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Analyse {

namespace {

using Image::IDReader::THypothesesClassifier;

// Standard error as the trainer's log file.
class CStandardErrorFile : public LObj::CBaseFile
{
public:
	LObj::CUnicodeString GetFileName() const override { return L"standard error"; }
	int Read(void*, int) override { return 0; }
	void Write(const void* buffer, int count) override
	{
		std::fwrite(buffer, 1, static_cast<size_t>(count), stderr);
		length += count;
	}
	int64_t GetPosition() const override { return length; }
	int64_t Seek(int64_t, TSeekPosition) override { return length; }
	void SetLength(int64_t) override {}
	int64_t GetLength() const override { return length; }
	void Abort() override {}
	void Flush() override { std::fflush(stderr); }
	void Close() override {}

private:
	int64_t length = 0;
};

void openJson(cv::FileStorage& storage, const std::string& file, const std::string& what)
{
	try {
		storage.open(RequireFile(file), cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
	} catch (const cv::Exception& error) {
		throw CUsageError("cannot read the " + what + " " + file + ": " + error.err);
	}
	if (!storage.isOpened() || !storage.root().isMap()) {
		throw CUsageError("the " + what + " " + file + " is no JSON object");
	}
}

std::string text(const cv::FileNode& node, const std::string& what)
{
	if (!node.isString() || node.string().empty()) {
		throw CUsageError(what + " needs a name");
	}
	return node.string();
}

// An optional true or false (JSON's booleans read as 1 and 0).
bool flag(const cv::FileNode& node, const std::string& what)
{
	if (node.empty()) {
		return false;
	}
	if (!node.isInt() || (static_cast<int>(node) != 0 && static_cast<int>(node) != 1)) {
		throw CUsageError(what + " takes true or false");
	}
	return static_cast<int>(node) == 1;
}

// Whole numbers of a JSON list, in pairs.
std::vector<LObj::CPoint> points(const cv::FileNode& node, const std::string& what)
{
	std::vector<double> numbers;
	if (node.isSeq()) {
		for (const cv::FileNode& item : node) {
			const double value = item.isInt() || item.isReal() ? static_cast<double>(item) : NAN;
			if (!(std::abs(value) <= 1e9) || value != std::trunc(value)) {
				numbers.clear();
				break;
			}
			numbers.push_back(value);
		}
	}
	if (numbers.empty() || numbers.size() % 2 != 0) {
		throw CUsageError(what + " takes whole numbers x0, y0, x1, y1, ...");
	}
	std::vector<LObj::CPoint> result;
	for (size_t i = 0; i < numbers.size(); i += 2) {
		result.emplace_back(static_cast<int>(numbers[i]), static_cast<int>(numbers[i + 1]));
	}
	return result;
}

// The layout as the builder describes it; the field names of each page, in order.
struct CLayout
{
	LObj::CPtr<LObj::IObject> Model;
	std::vector<std::vector<std::string>> PageFields;
};

// The builder refuses with its internal error; the usage error says what was asked.
template <class TCall> void described(const std::string& what, const TCall& call)
{
	try {
		call();
	} catch (const LObj::CInternalError&) {
		throw CUsageError("the model builder refuses " + what);
	}
}

CLayout describeLayout(const std::string& file)
{
	cv::FileStorage storage;
	openJson(storage, file, "layout");
	const cv::FileNode root = storage.root();
	const std::string name = text(root["name"], "the layout " + file);
	const std::string type = root["type"].isString() ? root["type"].string() : "";
	if (type != "card" && type != "passport") {
		throw CUsageError("the layout " + file + " needs the type card or passport");
	}
	const auto builder = LObj::CastOrFail<Image::IDReader::IDocumentModelBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.IDReader.DocumentModelBuilder"));
	CLayout layout;
	for (const cv::FileNode& page : root["pages"]) {
		const std::string pageName = text(page["name"], "a page of " + file);
		LObj::CPtr<Image::IDReader::IPageModelBuilder> pageBuilder;
		described("the page " + pageName + " (a name given twice)",
		          [&] { pageBuilder = builder->AddPage(LObj::UnicodeFromUtf8(pageName)); });
		layout.PageFields.emplace_back();
		for (const cv::FileNode& field : page["fields"]) {
			const std::string fieldName = text(field["name"], "a field of the page " + pageName);
			const bool multiLine = flag(field["multi_line"], "multi_line of " + fieldName);
			const bool multiFragment = flag(field["multi_fragment"], "multi_fragment of " + fieldName);
			described(
			    "the field " + fieldName + " of the page " + pageName +
			        " (a name given twice on a page, or multi-line without multi-fragment)",
			    [&] { pageBuilder->AddField(LObj::UnicodeFromUtf8(fieldName), multiLine, multiFragment); });
			layout.PageFields.back().push_back(fieldName);
		}
	}
	if (root["generators"].empty()) {
		builder->AddHypothesesGeneratorClassName(L"Image.Analysis.IDReader.FindTextGenerator");
	}
	for (const cv::FileNode& generator : root["generators"]) {
		builder->AddHypothesesGeneratorClassName(
		    LObj::UnicodeFromUtf8(text(generator, "a generator of " + file)));
	}
	const std::string pages = std::to_string(layout.PageFields.size());
	described("the layout " + file + " (a " + type + " of " + pages + (pages == "1" ? " page" : " pages") +
	              ", or no generator)",
	          [&] {
		          layout.Model = builder->Build(LObj::UnicodeFromUtf8(name),
		                                        type == "card" ? Image::IDReader::IDDT_IDCard
		                                                       : Image::IDReader::IDDT_Passport);
	          });
	return layout;
}

struct CMarkedImage
{
	std::string File;
	LObj::CPtr<Image::IImage> Image;
	LObj::CFastArray<LObj::CVector<LObj::CPoint, 4>, 2> Pages;
	LObj::CArray<Image::IDReader::CFieldSampleMarkup> Markup;
};

std::vector<CMarkedImage> readMarkup(const std::string& file, const CLayout& layout)
{
	cv::FileStorage storage;
	openJson(storage, file, "markup");
	const std::filesystem::path folder = std::filesystem::path(file).parent_path();
	std::vector<CMarkedImage> images;
	for (const cv::FileNode& entry : storage.root()["images"]) {
		CMarkedImage marked;
		marked.File = (folder / text(entry["image"], "an image of the markup " + file)).string();
		for (const cv::FileNode& page : entry["pages"]) {
			const std::vector<LObj::CPoint> corners = points(page, "a page of " + marked.File);
			if (corners.size() != 4) {
				throw CUsageError("a page of " + marked.File + " takes four corners");
			}
			marked.Pages.Add({corners[0], corners[1], corners[2], corners[3]});
		}
		if (marked.Pages.Size() != static_cast<int>(layout.PageFields.size())) {
			throw CUsageError("the layout has " + std::to_string(layout.PageFields.size()) + " page(s), " +
			                  marked.File + " gives " + std::to_string(marked.Pages.Size()));
		}
		for (const cv::FileNode& field : entry["fields"]) {
			Image::IDReader::CFieldSampleMarkup sample;
			const std::string name = text(field["name"], "a field of " + marked.File);
			const int page = field["page"].isInt() ? static_cast<int>(field["page"]) : -1;
			const std::vector<std::string>* names =
			    page >= 0 && page < static_cast<int>(layout.PageFields.size()) ? &layout.PageFields[page]
			                                                                   : nullptr;
			if (names == nullptr || std::find(names->begin(), names->end(), name) == names->end()) {
				throw CUsageError("the layout has no field " + name + " on page " + std::to_string(page) +
				                  " (" + marked.File + ")");
			}
			const std::vector<LObj::CPoint> polygon = points(field["polygon"], "the polygon of " + name);
			if (polygon.size() < 3) {
				throw CUsageError("the polygon of " + name + " (" + marked.File +
				                  ") needs three points or more");
			}
			sample.FieldName = LObj::UnicodeFromUtf8(name);
			sample.PageIndex = page;
			sample.Region = LObj::CastOrFail<Image::IRegion>(LObj::DoCreateObject(L"Image.Region"));
			sample.Region->FromPolygon(polygon.data(), static_cast<int>(polygon.size()));
			marked.Markup.Add(sample);
		}
		images.push_back(std::move(marked));
	}
	if (images.empty()) {
		throw CUsageError("the markup " + file + " lists no image");
	}
	for (CMarkedImage& marked : images) {
		try {
			marked.Image = ReadImage(marked.File);
		} catch (const std::exception& error) {
			throw CUsageError("cannot read the image " + marked.File + ": " + error.what());
		}
	}
	return images;
}

std::string jsonList(const std::vector<std::string>& files)
{
	std::string list;
	for (const std::string& file : files) {
		list += (list.empty() ? "" : ", ") + JsonText(file);
	}
	return "[" + list + "]";
}

int trainId(const std::vector<std::string>& arguments)
{
	std::string layoutFile;
	std::string markupFile;
	std::string out;
	std::string logFile;
	int classifier = Image::IDReader::HC_GradientBoosting;
	bool tune = false;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& option = arguments[i];
		if (option == "--layout") {
			layoutFile = OptionValue(arguments, i);
		} else if (option == "--markup") {
			markupFile = OptionValue(arguments, i);
		} else if (option == "--out") {
			out = OptionValue(arguments, i);
		} else if (option == "--log") {
			logFile = OptionValue(arguments, i);
		} else if (option == "--classifier") {
			classifier = IntegerOption(option, OptionValue(arguments, i));
			if (classifier < 0 || classifier > 5) {
				throw CUsageError("--classifier takes 0 to 5, not " + arguments[i]);
			}
		} else if (option == "--tune") {
			tune = true;
		} else {
			throw CUsageError("unknown option of train-id: " + option);
		}
	}
	if (layoutFile.empty() || markupFile.empty() || out.empty()) {
		throw CUsageError("train-id needs --layout LAYOUT.json, --markup MARKUP.json and --out MODEL.pat");
	}
	if (tune && classifier > 1) {
		throw CUsageError("--tune searches the parameters of the classifiers 0 and 1 only");
	}
	const CLayout layout = describeLayout(layoutFile);
	std::vector<CMarkedImage> images = readMarkup(markupFile, layout);

	CStandardErrorFile standardError;
	std::unique_ptr<LObj::CFile> logOutput;
	if (!logFile.empty()) {
		try {
			logOutput =
			    std::make_unique<LObj::CFile>(LObj::UnicodeFromUtf8(logFile), LObj::OF_CreateForWriting);
		} catch (const std::exception& error) {
			throw CUsageError("cannot write the log " + logFile + ": " + error.what());
		}
	}
	LObj::CTextStream log(logOutput != nullptr ? static_cast<LObj::CBaseFile*>(logOutput.get())
	                                           : &standardError);
	const auto configuration = LObj::CastOrFail<Image::IDReader::IDocumentReaderTrainerConfig>(
	    LObj::DoCreateObject(L"Image.Analysis.IDReader.DocumentReaderTrainerConfig"));
	configuration->SetMainLog(&log);
	configuration->SetTrainOnCropMarkup(true);
	configuration->SetTrainOnCropResult(true);
	configuration->SetTrainOnAugmentedCropMarkup(true);
	configuration->SetClassifierType(static_cast<THypothesesClassifier>(classifier));
	configuration->SetTuneClassiferParams(tune);

	const auto trainer = LObj::CastOrFail<Image::IDReader::IDocumentReaderTrainer>(
	    LObj::DoCreateObject(L"Image.Analysis.IDReader.DocumentReaderTrainer"));
	trainer->Initialize(layout.Model.Ptr(), configuration.Ptr());
	std::vector<std::string> used;
	std::vector<std::string> refused;
	for (CMarkedImage& marked : images) {
		(trainer->AddImageWithMarkup(marked.Image.Ptr(), marked.Pages, marked.Markup) ? used : refused)
		    .push_back(marked.File);
	}
	if (used.empty()) {
		throw std::runtime_error("no image to train on: every image has a marked point outside its pages");
	}
	const double quality = trainer->TrainModel().First;
	if (logOutput != nullptr) {
		logOutput->Close();
	}
	WriteArchiveFile(out, "the model",
	                 [&](LObj::CArchive& archive) { archive.WriteObject(layout.Model.Ptr()); });
	std::printf("{\"used\": %s, \"refused\": %s, \"quality\": %s}\n", jsonList(used).c_str(),
	            jsonList(refused).c_str(), JsonNumber(quality).c_str());
	return 0;
}

const CVerbRegistrar registrar(
    {"train-id",
     "--layout LAYOUT.json --markup MARKUP.json --out MODEL.pat [--classifier 0..5] [--tune] [--log FILE]",
     "trains a document model of the identity-document reader on marked-up images (formats in the "
     "verb's source); prints the images used and refused and the classifier's training quality as JSON",
     trainId});

} // namespace

} // namespace Analyse
