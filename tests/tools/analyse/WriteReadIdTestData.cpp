// Writes the identity-document verb's test data: in FOLDER/patterns the card model "IDReader/Card.pat"
// (one page, fields "Name" and "Number", the find-text generator, the heuristic classifier's default
// parameters, each field's location learnt from the rectangle its word fills), a passport model
// "IDReader/Passport.pat" of two pages, a damaged "IDReader/Broken.pat" and painted SegLinks card and
// passport networks "SegLinksIDsMnv2.cnnmodel", "SegLinksPassportRuMnv2.cnnmodel" (cells without red
// are words); FOLDER/card.png, a 1000 x 700 photograph of a card whose two words are painted cyan,
// FOLDER/truth.json with the card's corners and each field's word on the photograph, and
// FOLDER/not-an-image.png: WriteReadIdTestData FOLDER.

#include <ArchiveBytes.h>
#include <SegLinksTestNetworks.h>
#include <TestImages.h>

#include <HeuristicClassifierData.h>
#include <IDDocumentModel.h>
#include <LocationProcessor.h>

#include <Image/ImageFiles.h>
#include <LObj/Strings.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

struct CFieldWord
{
	const wchar_t* Name;
	// On the card, normalised to [0, 1].
	double Left, Top, Right, Bottom;
};

const std::vector<CFieldWord> CardWords = {{L"Name", 0.1, 0.2, 0.5, 0.3}, {L"Number", 0.55, 0.7, 0.9, 0.8}};
// The card on the photograph, 800 x 505 (ID-1 proportions).
const cv::Rect Card(100, 80, 800, 505);

Cobalt::Geometry::CFPolygon rectangle(double left, double top, double right, double bottom)
{
	const CFPoint corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
	return Cobalt::Geometry::CFPolygon::ConstructFromPointsArray(corners, 4);
}

// Each field's location learnt from its word's rectangle, a little wider, in a model of the pages.
CPtr<CDocumentModel> model(const wchar_t* name, TIDDocumentType type, int pages)
{
	LObj::CArray<CPtr<CPageModel>> pageModels;
	for (int page = 0; page < pages; page++) {
		LObj::CArray<CPtr<CFieldModel>> fields;
		for (const CFieldWord& word : CardWords) {
			CPtr<CFieldModel> field(new CFieldModel(word.Name, page, false, false));
			LObj::CArray<Cobalt::Geometry::CFPolygon> others;
			for (const CFieldWord& other : CardWords) {
				if (&other != &word) {
					others.Add(rectangle(other.Left, other.Top, other.Right, other.Bottom));
				}
			}
			LocationProcessor::TrainField(
			    {rectangle(word.Left - 0.02, word.Top - 0.02, word.Right + 0.02, word.Bottom + 0.02)}, others,
			    static_cast<int>(CardWords.size()), field.Ptr());
			fields.Add(field);
		}
		pageModels.Add(CPtr<CPageModel>(new CPageModel(page == 0 ? L"front" : L"back", fields)));
	}
	CPtr<CDocumentModel> document(
	    new CDocumentModel(name, pageModels, type, {L"Image.Analysis.IDReader.FindTextGenerator"}));
	document->SetHypothesesClassifierData(CPtr<CHeuristicClassifierData>(new CHeuristicClassifierData).Ptr());
	return document;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
	std::filesystem::create_directories(path.parent_path());
	std::ofstream file(path, std::ios::binary);
	file << bytes;
	if (!file) {
		throw std::runtime_error("cannot write " + path.string());
	}
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: WriteReadIdTestData FOLDER\n");
		return 2;
	}
	try {
		const std::filesystem::path folder = argv[1];
		const std::filesystem::path patterns = folder / "patterns";
		const std::string card = TestSupport::WriteObjectToString(model(L"Card", IDDT_IDCard, 1).Ptr());
		writeFile(patterns / "IDReader" / "Card.pat", card);
		writeFile(patterns / "IDReader" / "Passport.pat",
		          TestSupport::WriteObjectToString(model(L"Passport", IDDT_Passport, 2).Ptr()));
		writeFile(patterns / "IDReader" / "Broken.pat", card.substr(0, card.size() / 2));
		for (const int netType : {5, 7}) {
			CnnTest::WriteSegLinksNetwork(
			    *CnnTest::SegLinksScriptedNetwork(CnnTest::CSegLinksTestNetwork({8, 16})), patterns, netType);
		}

		cv::Mat photograph(700, 1000, CV_8UC3, cv::Scalar(170, 190, 200));
		photograph(Card).setTo(cv::Scalar(235, 240, 245));
		std::ofstream truth(folder / "truth.json");
		truth << "{\"card\": [" << Card.x << ", " << Card.y << ", " << Card.br().x << ", " << Card.y << ", "
		      << Card.br().x << ", " << Card.br().y << ", " << Card.x << ", " << Card.br().y
		      << "], \"fields\": {";
		for (size_t i = 0; i < CardWords.size(); i++) {
			const CFieldWord& word = CardWords[i];
			const cv::Rect painted(cv::Point(Card.x + static_cast<int>(word.Left * Card.width),
			                                 Card.y + static_cast<int>(word.Top * Card.height)),
			                       cv::Point(Card.x + static_cast<int>(word.Right * Card.width),
			                                 Card.y + static_cast<int>(word.Bottom * Card.height)));
			photograph(painted).setTo(cv::Scalar(160, 160, 0));
			truth << (i > 0 ? ", " : "") << "\"" << LObj::Utf8FromUnicode(word.Name) << "\": [" << painted.x
			      << ", " << painted.y << ", " << painted.br().x << ", " << painted.br().y << "]";
		}
		truth << "}}\n";
		if (!truth) {
			throw std::runtime_error("cannot write truth.json");
		}
		Image::WriteImageFile(LObj::UnicodeFromUtf8((folder / "card.png").string()),
		                      TestImages::ColorImage(photograph).Ptr());
		writeFile(folder / "not-an-image.png", "this is text, not a PNG\n");
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteReadIdTestData: %s\n", error.what());
		return 1;
	}
	return 0;
}
