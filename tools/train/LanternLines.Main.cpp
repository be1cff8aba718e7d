// The Lantern ID crop's line classifier, and the crop's figures on held-out renders:
//   train-lantern-lines lines NETWORK-FOLDER OUT.imodel PHOTOGRAPHS [SEED]
//       renders card scenes (touching pairs, cards beside bright paper) on the photographs of the list,
//       runs the card network of NETWORK-FOLDER on them, takes the crop's candidate cutting lines
//       with their 11 features, keeps those whose cut parts the mask into more sizeable pieces and
//       labels each by whether it runs along a true card edge (at least 70 % of its pixels within 2
//       pixels of one), trains gradient-boosted trees and writes them;
//   train-lantern-lines evaluate PATTERNS-FOLDER PHOTOGRAPHS [SEED]
//       the whole crop (network and classifier of the folder) on held-out card scenes: the cards
//       found (a quadrangle of IoU >= 0.8) and the touching pairs split (both cards found).

#include "CardMatches.h"

#include <LanternIDCrop.h>
#include <TextRenderer.h>

#include <ModelPackage.h>

#include <BWImageHelper.h>
#include <ImageServicesFacades.h>

#include <KelpML/Classic/GradientBoost.h>
#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/ModelRegistry.h>
#include <KelpML/Classic/Problem.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>
#include <LObj/Strings.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int trainingScenes = 300;
constexpr int heldOutScenes = 100;
// Scene seeds: the network trains from 600000 and is evaluated from 700000.
constexpr uint64_t trainingSeed = 800000;
constexpr uint64_t heldOutSeed = 900000;
constexpr double edgeDistance = 2.0;
constexpr double edgeShare = 0.7;
// The crop's mask (the heat map above this level) and the least area of its pieces (the image's
// area over this divisor).
constexpr uint8_t maskThreshold = 127;
constexpr int leastAreaDivisor = 50;

std::vector<std::filesystem::path> photographList(const std::string& file)
{
	std::ifstream list(file);
	if (!list) {
		throw std::runtime_error("no such file: " + file);
	}
	std::vector<std::filesystem::path> files;
	for (std::string line; std::getline(list, line);) {
		if (!line.empty() && line[0] != '#') {
			files.emplace_back(line);
		}
	}
	return files;
}

LObj::CPtr<Image::IImage> colourImage(const cv::Mat& bgr)
{
	const LObj::CPtr<Image::IImage> image =
	    Image::CreateImageServices()->CreateColorImage(bgr.cols, bgr.rows, 300, 4);
	auto& writer = dynamic_cast<Image::IRGBImageWriter&>(*image->GetWriter());
	for (int y = 0; y < bgr.rows; y++) {
		std::memcpy(writer.GetLineBuffer(y), bgr.ptr(y), static_cast<size_t>(bgr.cols) * 3);
		writer.CommitLine(y);
	}
	return image;
}

void writeModel(LObj::CPtr<KelpML::IModel> model, const std::filesystem::path& path)
{
	LObj::CFile stored(LObj::UnicodeFromUtf8(path.string()), LObj::OF_CreateForWriting);
	LObj::CArchive archive(&stored, LObj::CArchive::store);
	KelpML::SerializeModel(archive, model);
	archive.Close();
	stored.Close();
}

double distanceToSegment(const cv::Point2d& p, const cv::Point2d& a, const cv::Point2d& b)
{
	const cv::Point2d ab = b - a;
	const double t = std::clamp((p - a).dot(ab) / std::max(1e-9, ab.dot(ab)), 0.0, 1.0);
	return cv::norm(p - (a + t * ab));
}

// The largest share of the region's pixels that lie near one edge of a card.
double shareAlongAnEdge(const Image::IRegion& region, const std::vector<TextRender::CQuad>& cards)
{
	std::vector<cv::Point2d> pixels;
	const LObj::CRect box = region.GetBoundingRect();
	for (int y = box.top; y < box.bottom; y++) {
		for (const Image::CRleStroke* run = region.GetLine(y); !run->IsSentinel(); run++) {
			for (int x = run->Start; x < run->End; x++) {
				pixels.emplace_back(x, y);
			}
		}
	}
	if (pixels.empty()) {
		return 0;
	}
	size_t best = 0;
	for (const TextRender::CQuad& card : cards) {
		for (int side = 0; side < 4; side++) {
			const cv::Point2d a = card[static_cast<size_t>(side)];
			const cv::Point2d b = card[static_cast<size_t>((side + 1) % 4)];
			size_t near = 0;
			for (const cv::Point2d& p : pixels) {
				near += distanceToSegment(p, a, b) <= edgeDistance ? 1 : 0;
			}
			best = std::max(best, near);
		}
	}
	return static_cast<double>(best) / static_cast<double>(pixels.size());
}

// The pieces of the mask of at least the crop's least area.
int sizeablePieces(const Image::IRegion& mask, int64_t least)
{
	LObj::CArray<LObj::CPtr<Image::IRegion>> pieces;
	mask.SplitToConnectedParts(Image::RC_EightConnected, pieces);
	return static_cast<int>(
	    std::count_if(pieces.begin(), pieces.end(),
	                  [&](const LObj::CPtr<Image::IRegion>& piece) { return piece->GetArea() >= least; }));
}

int trainLines(const std::vector<std::string>& arguments)
{
	const std::filesystem::path networkFolder = std::filesystem::absolute(arguments[1]);
	const std::filesystem::path out = arguments[2];
	const uint64_t seed = arguments.size() > 4 ? std::stoull(arguments[4]) : 1;
	// The crop's post-processing loads a line classifier: a plane that trusts no line stands in.
	const std::filesystem::path placeholder =
	    std::filesystem::temp_directory_path() / ("train-lantern-lines-" + std::to_string(::getpid()));
	std::filesystem::create_directories(placeholder);
	writeModel(LObj::CPtr<KelpML::IModel>(new KelpML::CLinearBinaryModel(KelpML::CFloatVector(11), -1)),
	           placeholder / "LanternIDCropLinesClassifier.imodel");
	LObj::SetSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns",
	                    LObj::UnicodeFromUtf8(placeholder.string() + ";" + networkFolder.string()));

	const TextRender::CTextRenderer renderer(photographList(arguments[3]));
	const Image::CLanternIDCrop crop;
	LObj::CPtr<KelpML::CMemoryProblem> problem = new KelpML::CMemoryProblem(11, 2);
	std::vector<std::pair<KelpML::CFloatVector, int>> samples;
	int positives = 0;
	for (int i = 0; i < trainingScenes; i++) {
		const TextRender::CSample scene = renderer.Render(
		    TextRender::TKind::IdCards, trainingSeed + seed * 10000 + static_cast<uint64_t>(i));
		const LObj::CPtr<Image::IImage> image = colourImage(scene.Image);
		const LObj::CPtr<Image::IImage> heat = crop.getCropHeatMap(image.Ptr());
		const Image::IImageInfo* heatInfo = heat->GetImageInfo();
		const LObj::CPtr<Image::IImage> prepared =
		    crop.preprocessImage(image.Ptr(), LObj::CSize(heatInfo->GetWidth(), heatInfo->GetHeight()));
		const float sx = static_cast<float>(heatInfo->GetWidth()) / static_cast<float>(scene.Image.cols);
		const float sy = static_cast<float>(heatInfo->GetHeight()) / static_cast<float>(scene.Image.rows);
		std::vector<TextRender::CQuad> cards = scene.Cards;
		for (TextRender::CQuad& card : cards) {
			for (cv::Point2f& corner : card) {
				corner = cv::Point2f(corner.x * sx, corner.y * sy);
			}
		}
		Image::CLanternIDCropPostprocess postprocess;
		postprocess.Initialize(prepared.Ptr(), heat.Ptr());
		LObj::CArray<KelpML::CFloatVector> features;
		LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
		postprocess.getLinesAndFeatures(features, regions);
		// Only the lines whose cut parts the mask into more sizeable pieces decide anything: those along
		// a blob's rim only trim it, whatever their score, and would teach the classifier that card
		// edges lie where the heat fades rather than where two cards meet.
		const LObj::CPtr<Image::IRegion> mask = Image::CBWImageHelper::FromImageToRegion(
		    Image::ConvertToBWImage(heat.Ptr(), maskThreshold, nullptr).Ptr());
		const int64_t least =
		    static_cast<int64_t>(heatInfo->GetWidth()) * heatInfo->GetHeight() / leastAreaDivisor;
		const int piecesBefore = sizeablePieces(*mask, least);
		for (int line = 0; line < features.Size(); line++) {
			if (regions[line]->IsEmpty()) {
				continue;
			}
			const LObj::CPtr<Image::IRegion> cut = mask->Duplicate();
			cut->Subtract(regions[line].Ptr());
			if (sizeablePieces(*cut, least) <= piecesBefore) {
				continue;
			}
			const int label = shareAlongAnEdge(*regions[line], cards) >= edgeShare ? 1 : 0;
			positives += label;
			samples.emplace_back(features[line], label);
		}
	}
	const int negatives = static_cast<int>(samples.size()) - positives;
	if (positives == 0 || negatives == 0) {
		throw std::runtime_error("the scenes gave lines of one class only");
	}
	// Both classes weigh the same in all.
	for (const auto& [vector, label] : samples) {
		problem->Add(vector, label == 1 ? static_cast<double>(negatives) / positives : 1.0, label);
	}
	KelpML::CGradientBoost::CParams params;
	params.IterationsCount = 150;
	params.MaxTreeDepth = 4;
	params.LearningRate = 0.1f;
	const LObj::CPtr<KelpML::IModel> model = KelpML::CGradientBoost(params).Train(*problem);
	int correct = 0;
	for (const auto& [vector, label] : samples) {
		KelpML::CClassificationResult result;
		model->Classify(vector, result);
		correct += (result.Probabilities[1].GetValue() > 0.5 ? 1 : 0) == label ? 1 : 0;
	}
	writeModel(model, out);
	std::filesystem::remove_all(placeholder);
	std::printf("%d lines of %d scenes: %d along card edges; training accuracy %.3f; wrote %s\n",
	            static_cast<int>(samples.size()), trainingScenes, positives,
	            static_cast<double>(correct) / static_cast<double>(samples.size()), out.string().c_str());
	return 0;
}

int evaluate(const std::vector<std::string>& arguments)
{
	const uint64_t seed = arguments.size() > 3 ? std::stoull(arguments[3]) : 1;
	ModelPackage::UsePatterns(LObj::UnicodeFromUtf8(std::filesystem::absolute(arguments[1]).string()));
	const TextRender::CTextRenderer renderer(photographList(arguments[2]));
	const LObj::CPtr<Image::ILanternIDCrop> crop(new Image::CLanternIDCrop);
	int cards = 0;
	int found = 0;
	int pairs = 0;
	int split = 0;
	int quadrangles = 0;
	int unmatched = 0;
	for (int i = 0; i < heldOutScenes; i++) {
		const TextRender::CSample scene = renderer.Render(
		    TextRender::TKind::IdCards, heldOutSeed + seed * 10000 + static_cast<uint64_t>(i));
		LObj::CArray<LObj::CVector<LObj::CPoint, 4>> result;
		crop->FindBestCropHypothesis(colourImage(scene.Image).Ptr(), result);
		const CardMatches::CMatches matches = CardMatches::Match(result, scene.Cards);
		cards += static_cast<int>(scene.Cards.size());
		found += static_cast<int>(std::count(matches.CardFound.begin(), matches.CardFound.end(), true));
		for (const auto& [first, second] : scene.TouchingCards) {
			pairs++;
			split += matches.CardFound[static_cast<size_t>(first)] &&
			                 matches.CardFound[static_cast<size_t>(second)]
			             ? 1
			             : 0;
		}
		quadrangles += static_cast<int>(matches.QuadrangleMatched.size());
		unmatched += static_cast<int>(
		    std::count(matches.QuadrangleMatched.begin(), matches.QuadrangleMatched.end(), false));
	}
	std::printf(
	    "held-out card scenes: %d; cards found (IoU >= 0.8) %d of %d = %.3f; touching pairs split %d of "
	    "%d = %.3f; quadrangles %d, %d matching no card\n",
	    heldOutScenes, found, cards, static_cast<double>(found) / std::max(1, cards), split, pairs,
	    static_cast<double>(split) / std::max(1, pairs), quadrangles, unmatched);
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	const std::vector<std::string> arguments(argv + 1, argv + argc);
	const bool lines = (arguments.size() == 4 || arguments.size() == 5) && arguments[0] == "lines";
	const bool held = (arguments.size() == 3 || arguments.size() == 4) && arguments[0] == "evaluate";
	if (!lines && !held) {
		std::fprintf(stderr, "usage: train-lantern-lines lines NETWORK-FOLDER OUT.imodel PHOTOGRAPHS [SEED]\n"
		                     "       train-lantern-lines evaluate PATTERNS-FOLDER PHOTOGRAPHS [SEED]\n");
		return 2;
	}
	try {
		return lines ? trainLines(arguments) : evaluate(arguments);
	} catch (const std::exception& error) {
		std::fprintf(stderr, "train-lantern-lines: %s\n", error.what());
		return 1;
	}
}
