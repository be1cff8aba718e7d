// The Lantern ID crop's line classifier, and the crop's figures on held-out renders:
//   train-lantern-lines lines NETWORK-FOLDER OUT.imodel PHOTOGRAPHS [SEED]
//       renders card scenes (touching pairs, cards beside bright paper) on the photographs of the list,
//       runs the card network of NETWORK-FOLDER on them, takes the crop's candidate cutting lines
//       with their 11 features, keeps those whose cut parts the mask into more sizeable pieces and
//       labels each by whether it runs along a true card edge (at least 70 % of its pixels within 2
//       pixels of one), trains gradient-boosted trees and writes them;
//   train-lantern-lines evaluate PATTERNS-FOLDER PHOTOGRAPHS [SEED [MISSES-FOLDER]]
//       the whole crop (network and classifier of the folder) on held-out card scenes: the cards
//       found (a quadrangle of IoU >= 0.8) and the touching pairs split (both cards found), with
//       the stage that lost each card missed (the heat map, the candidate lines, the classifier or
//       the outline); with a folder, a picture of each scene that lost one (the heat mask, the
//       cards, the candidate lines coloured by their score and the quadrangles found).

#include "CardMatches.h"

#include <LanternIDCrop.h>
#include <TestImages.h>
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

#include <opencv2/imgcodecs.hpp>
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

// A card's corners from the scene's pixels to those of the heat map.
std::vector<TextRender::CQuad> scaledCards(const std::vector<TextRender::CQuad>& cards, float sx, float sy)
{
	std::vector<TextRender::CQuad> scaled = cards;
	for (TextRender::CQuad& card : scaled) {
		for (cv::Point2f& corner : card) {
			corner = cv::Point2f(corner.x * sx, corner.y * sy);
		}
	}
	return scaled;
}

// The crop's heat map of a scene, the prepared image of its size and the scene's cards on it.
struct CHeatScene
{
	LObj::CPtr<Image::IImage> Heat;
	LObj::CPtr<Image::IImage> Prepared;
	std::vector<TextRender::CQuad> Cards;
};

CHeatScene heatScene(const Image::CLanternIDCrop& crop, const TextRender::CSample& scene)
{
	const LObj::CPtr<Image::IImage> image = colourImage(scene.Image);
	CHeatScene result;
	result.Heat = crop.getCropHeatMap(image.Ptr());
	const Image::IImageInfo* info = result.Heat->GetImageInfo();
	result.Prepared = crop.preprocessImage(image.Ptr(), LObj::CSize(info->GetWidth(), info->GetHeight()));
	result.Cards =
	    scaledCards(scene.Cards, static_cast<float>(info->GetWidth()) / static_cast<float>(scene.Image.cols),
	                static_cast<float>(info->GetHeight()) / static_cast<float>(scene.Image.rows));
	return result;
}

// The candidate lines whose cut parts the crop's mask into more sizeable pieces: only they decide
// anything. Those along a blob's rim only trim it, whatever their score, and would teach the
// classifier that card edges lie where the heat fades rather than where two cards meet.
std::vector<int> decisiveLines(const Image::IImage& heat,
                               const LObj::CArray<LObj::CPtr<const Image::IRegion>>& regions)
{
	const LObj::CPtr<Image::IRegion> mask = Image::CBWImageHelper::FromImageToRegion(
	    Image::ConvertToBWImage(&heat, maskThreshold, nullptr).Ptr());
	const Image::IImageInfo* info = heat.GetImageInfo();
	const int64_t least = static_cast<int64_t>(info->GetWidth()) * info->GetHeight() / leastAreaDivisor;
	const int piecesBefore = sizeablePieces(*mask, least);
	std::vector<int> lines;
	for (int line = 0; line < regions.Size(); line++) {
		if (regions[line]->IsEmpty()) {
			continue;
		}
		const LObj::CPtr<Image::IRegion> cut = mask->Duplicate();
		cut->Subtract(regions[line].Ptr());
		if (sizeablePieces(*cut, least) > piecesBefore) {
			lines.push_back(line);
		}
	}
	return lines;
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
		const CHeatScene scene =
		    heatScene(crop, renderer.Render(TextRender::TKind::IdCards,
		                                    trainingSeed + seed * 10000 + static_cast<uint64_t>(i)));
		Image::CLanternIDCropPostprocess postprocess;
		postprocess.Initialize(scene.Prepared.Ptr(), scene.Heat.Ptr());
		LObj::CArray<KelpML::CFloatVector> features;
		LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
		postprocess.getLinesAndFeatures(features, regions);
		for (int line : decisiveLines(*scene.Heat, regions)) {
			const int label = shareAlongAnEdge(*regions[line], scene.Cards) >= edgeShare ? 1 : 0;
			positives += label;
			samples.emplace_back(features[line], label);
		}
	}
	const int negatives = static_cast<int>(samples.size()) - positives;
	if (positives == 0) {
		// A network that keeps touching cards apart by itself leaves no cut to learn.
		throw std::runtime_error(
		    "no line that parts the mask runs along a card edge: nothing to learn a cut from");
	}
	if (negatives == 0) {
		throw std::runtime_error(
		    "every line that parts the mask runs along a card edge: nothing to learn a cut from");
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

// The stage of the crop that lost a card.
enum TStage
{
	S_HeatMap,
	S_Lines,
	S_Classifier,
	S_Outline,
	S_Count
};
const char* const stageNames[S_Count] = {"heat map", "candidate lines", "classifier", "outline"};
// A card whose mask covers less than this share of it is lost to the heat map; a blob holding more
// than this share of the card's area outside it joins the card to something else.
constexpr double leastCoverage = 0.85;
constexpr double mostJoined = 0.25;
constexpr double lineProbability = 0.5;

cv::Mat regionPixels(const Image::IRegion& region, cv::Size size)
{
	cv::Mat pixels = cv::Mat::zeros(size, CV_8UC1);
	const LObj::CRect box = region.GetBoundingRect();
	for (int y = std::max(0, box.top); y < std::min(size.height, box.bottom); y++) {
		for (const Image::CRleStroke* run = region.GetLine(y); !run->IsSentinel(); run++) {
			pixels.row(y)
			    .colRange(std::max<int>(0, run->Start), std::min<int>(size.width, run->End))
			    .setTo(255);
		}
	}
	return pixels;
}

cv::Mat quadPixels(const TextRender::CQuad& quad, cv::Size size)
{
	cv::Mat pixels = cv::Mat::zeros(size, CV_8UC1);
	std::vector<cv::Point> corners;
	for (const cv::Point2f& corner : quad) {
		corners.emplace_back(cvRound(corner.x), cvRound(corner.y));
	}
	cv::fillConvexPoly(pixels, corners, cv::Scalar(255));
	return pixels;
}

// One scene's heat map with its candidate lines, their scores and which of them decide anything.
struct CLineScene
{
	CHeatScene Scene;
	LObj::CArray<LObj::CPtr<const Image::IRegion>> Regions;
	std::vector<double> Probabilities;
	std::vector<int> Decisive;
};

CLineScene lineScene(const Image::CLanternIDCrop& crop, const TextRender::CSample& sample)
{
	CLineScene result{heatScene(crop, sample), {}, {}, {}};
	Image::CLanternIDCropPostprocess postprocess;
	postprocess.Initialize(result.Scene.Prepared.Ptr(), result.Scene.Heat.Ptr());
	postprocess.Process();
	LObj::CArray<KelpML::CFloatVector> features;
	postprocess.getLinesAndFeatures(features, result.Regions);
	for (int line = 0; line < postprocess.GetLinesCount(); line++) {
		result.Probabilities.push_back(postprocess.GetLineProbability(line));
	}
	result.Decisive = decisiveLines(*result.Scene.Heat, result.Regions);
	return result;
}

// Where the crop lost the card: its mask too small (the heat map); or the card joined to something
// else in one blob and no decisive line along its edges (the candidate lines), or none scored above
// the threshold or one cutting across the card did (the classifier); else its piece's outline.
TStage lostAt(const CLineScene& lines, size_t index)
{
	const std::vector<TextRender::CQuad>& cards = lines.Scene.Cards;
	const cv::Mat mask = TestImages::MatOf(lines.Scene.Heat.Ptr()) > maskThreshold;
	const cv::Mat card = quadPixels(cards[index], mask.size());
	const int area = std::max(1, cv::countNonZero(card));
	if (cv::countNonZero(mask & card) < leastCoverage * area) {
		return S_HeatMap;
	}
	cv::Mat labels;
	const int count = cv::connectedComponents(mask, labels, 8, CV_32S);
	int blob = 0;
	int most = 0;
	for (int label = 1; label < count; label++) {
		const int inside = cv::countNonZero((labels == label) & card);
		if (inside > most) {
			blob = label;
			most = inside;
		}
	}
	const cv::Mat blobPixels = labels == blob;
	if (cv::countNonZero(blobPixels & ~card) < mostJoined * area) {
		return S_Outline;
	}
	cv::Mat inner;
	cv::erode(card, inner, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
	bool alongEdge = false;
	bool accepted = false;
	for (int line : lines.Decisive) {
		const cv::Mat pixels = regionPixels(*lines.Regions[line], mask.size());
		if (cv::countNonZero(pixels & blobPixels) == 0) {
			continue;
		}
		const bool above = lines.Probabilities[static_cast<size_t>(line)] > lineProbability;
		if (above && shareAlongAnEdge(*lines.Regions[line], cards) < edgeShare &&
		    2 * cv::countNonZero(pixels & inner) > cv::countNonZero(pixels)) {
			return S_Classifier;
		}
		if (shareAlongAnEdge(*lines.Regions[line], {cards[index]}) >= edgeShare) {
			alongEdge = true;
			accepted = accepted || above;
		}
	}
	return !alongEdge ? S_Lines : (!accepted ? S_Classifier : S_Outline);
}

// The scene at the heat map's size, twice enlarged: the mask's outline in green, the cards in blue
// (those lost in magenta), the decisive lines in red (scored above the threshold) or grey with their
// scores, the quadrangles found in yellow.
void drawMisses(const CLineScene& lines, const std::vector<bool>& cardFound,
                const LObj::CArray<LObj::CVector<LObj::CPoint, 4>>& found, cv::Size sceneSize,
                const std::filesystem::path& file)
{
	const cv::Mat heat = TestImages::MatOf(lines.Scene.Heat.Ptr());
	cv::Mat picture = TestImages::MatOf(lines.Scene.Prepared.Ptr());
	constexpr int zoom = 2;
	cv::resize(picture, picture, cv::Size(), zoom, zoom, cv::INTER_NEAREST);
	const auto scaled = [&](const cv::Point2f& p) {
		return cv::Point(cvRound(p.x * zoom), cvRound(p.y * zoom));
	};
	std::vector<std::vector<cv::Point>> contours;
	cv::findContours(heat > maskThreshold, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
	for (std::vector<cv::Point>& contour : contours) {
		for (cv::Point& p : contour) {
			p *= zoom;
		}
	}
	cv::drawContours(picture, contours, -1, cv::Scalar(0, 255, 0), 1);
	for (size_t card = 0; card < lines.Scene.Cards.size(); card++) {
		const TextRender::CQuad& corners = lines.Scene.Cards[card];
		for (size_t k = 0; k < 4; k++) {
			cv::line(picture, scaled(corners[k]), scaled(corners[(k + 1) % 4]),
			         cardFound[card] ? cv::Scalar(255, 0, 0) : cv::Scalar(255, 0, 255),
			         cardFound[card] ? 1 : 2);
		}
	}
	for (int line = 0; line < lines.Regions.Size(); line++) {
		if (std::find(lines.Decisive.begin(), lines.Decisive.end(), line) == lines.Decisive.end()) {
			continue;
		}
		const double probability = lines.Probabilities[static_cast<size_t>(line)];
		const cv::Scalar colour =
		    probability > lineProbability ? cv::Scalar(0, 0, 255) : cv::Scalar(200, 200, 200);
		const cv::Mat pixels = regionPixels(*lines.Regions[line], heat.size());
		std::vector<cv::Point> points;
		cv::findNonZero(pixels, points);
		for (const cv::Point& p : points) {
			picture(cv::Rect(p * zoom, cv::Size(zoom, zoom))).setTo(colour);
		}
		if (!points.empty()) {
			cv::putText(picture, cv::format("%.2f", probability), points[points.size() / 2] * zoom,
			            cv::FONT_HERSHEY_PLAIN, 0.8, colour, 1);
		}
	}
	const float sx = static_cast<float>(heat.cols) / static_cast<float>(sceneSize.width);
	const float sy = static_cast<float>(heat.rows) / static_cast<float>(sceneSize.height);
	for (const LObj::CVector<LObj::CPoint, 4>& quadrangle : found) {
		for (int k = 0; k < 4; k++) {
			const LObj::CPoint a = quadrangle[k];
			const LObj::CPoint b = quadrangle[(k + 1) % 4];
			cv::line(picture, scaled(cv::Point2f(a.x * sx, a.y * sy)),
			         scaled(cv::Point2f(b.x * sx, b.y * sy)), cv::Scalar(0, 255, 255), 1);
		}
	}
	cv::imwrite(file.string(), picture);
}

int evaluate(const std::vector<std::string>& arguments)
{
	const uint64_t seed = arguments.size() > 3 ? std::stoull(arguments[3]) : 1;
	const std::filesystem::path misses = arguments.size() > 4 ? arguments[4] : "";
	if (!misses.empty()) {
		std::filesystem::create_directories(misses);
	}
	ModelPackage::UsePatterns(LObj::UnicodeFromUtf8(arguments[1]));
	const TextRender::CTextRenderer renderer(photographList(arguments[2]));
	const LObj::CPtr<Image::CLanternIDCrop> crop(new Image::CLanternIDCrop);
	int lost[S_Count] = {};
	int cards = 0;
	int found = 0;
	int pairs = 0;
	int split = 0;
	int quadrangles = 0;
	int unmatched = 0;
	for (int i = 0; i < heldOutScenes; i++) {
		const uint64_t sceneSeed = heldOutSeed + seed * 10000 + static_cast<uint64_t>(i);
		const TextRender::CSample scene = renderer.Render(TextRender::TKind::IdCards, sceneSeed);
		LObj::CArray<LObj::CVector<LObj::CPoint, 4>> result;
		crop->FindBestCropHypothesis(colourImage(scene.Image).Ptr(), result);
		const CardMatches::CMatches matches = CardMatches::Match(result, scene.Cards);
		if (std::find(matches.CardFound.begin(), matches.CardFound.end(), false) != matches.CardFound.end()) {
			const CLineScene lines = lineScene(*crop, scene);
			for (size_t card = 0; card < scene.Cards.size(); card++) {
				if (!matches.CardFound[card]) {
					const TStage stage = lostAt(lines, card);
					lost[stage]++;
					std::printf("scene %llu: card %zu lost at the %s\n",
					            static_cast<unsigned long long>(sceneSeed), card, stageNames[stage]);
				}
			}
			if (!misses.empty()) {
				drawMisses(lines, matches.CardFound, result, scene.Image.size(),
				           misses / ("scene-" + std::to_string(sceneSeed) + ".png"));
			}
		}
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
	std::printf("cards lost at the heat map %d, the candidate lines %d, the classifier %d, the outline %d\n",
	            lost[S_HeatMap], lost[S_Lines], lost[S_Classifier], lost[S_Outline]);
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	const std::vector<std::string> arguments(argv + 1, argv + argc);
	const bool lines = (arguments.size() == 4 || arguments.size() == 5) && arguments[0] == "lines";
	const bool held = arguments.size() >= 3 && arguments.size() <= 5 && arguments[0] == "evaluate";
	if (!lines && !held) {
		std::fprintf(
		    stderr,
		    "usage: train-lantern-lines lines NETWORK-FOLDER OUT.imodel PHOTOGRAPHS [SEED]\n"
		    "       train-lantern-lines evaluate PATTERNS-FOLDER PHOTOGRAPHS [SEED [MISSES-FOLDER]]\n");
		return 2;
	}
	try {
		return lines ? trainLines(arguments) : evaluate(arguments);
	} catch (const std::exception& error) {
		std::fprintf(stderr, "train-lantern-lines: %s\n", error.what());
		return 1;
	}
}
