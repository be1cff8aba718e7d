/*
 * Runs the scene-text finder on an image, turns its boxes into plain quadrangles, and measures how
 * well such quadrangles agree with annotated words. FindSceneWords yields the words and
 * LetterQuadsOf tightens them through ShrunkQuad. MatchWords then sets quadrangles against the
 * words that ReadAnnotatedWords loads, with QuadOverlap as its measure. The counts of several
 * images can be summed with CMatchCounts::Add before the ratios are taken, which gives each word
 * the same weight whatever image it is on.
 */
#include "SceneWords.h"

#include <TestImages.h>

#include <opencv2/imgproc.hpp>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

namespace TextClassifiers {

CSceneWords FindSceneWords(const cv::Mat& image, const Image::ITextOnNaturalScenesFinderParams* params)
{
	const LObj::CPtr<Image::IImage> engineImage =
	    image.channels() == 1 ? TestImages::GrayImage(image) : TestImages::ColorImage(image);
	Image::CTextOnNaturalScenesFinder finder;
	// The regions and the letters quality are both results of this call, so they are read after it
	// and from the same finder.
	finder.ProcessImage(engineImage.Ptr(), params, nullptr, nullptr);
	LObj::CArray<LObj::CPtr<const Image::CTextWordBoundingBox>> boxes;
	finder.GetTextRegions(boxes);
	CSceneWords result;
	result.LettersQuality = finder.GetLettersQualityAnalysisResult();
	for (const LObj::CPtr<const Image::CTextWordBoundingBox>& box : boxes) {
		CFoundWord word;
		for (int i = 0; i < 4; i++) {
			word.Quad[static_cast<size_t>(i)] = cv::Point2f(static_cast<float>(box->Quadrangle[i].x),
			                                                static_cast<float>(box->Quadrangle[i].y));
		}
		word.IsInverted = box->IsInverted;
		word.UpperBaseLine = box->UpperBaseLine;
		word.UpperSupplBaseLine = box->UpperSupplBaseLine;
		word.LowerBaseLine = box->LowerBaseLine;
		word.LowerSupplBaseLine = box->LowerSupplBaseLine;
		result.Words.push_back(word);
	}
	return result;
}

std::vector<CQuad> LetterQuadsOf(const CSceneWords& found)
{
	std::vector<CQuad> quads;
	for (const CFoundWord& word : found.Words) {
		quads.push_back(ShrunkQuad(word.Quad, Image::CTextOnNaturalScenesFinder::WordBoxMargin));
	}
	return quads;
}

// Works on the edges as lines and intersects the moved lines again, so slanted sides keep their
// direction. The square from (0, 0) to (10, 10) with distance 1 gets the top line y = 1 and the
// right line x = 9, which meet in the new corner (9, 1). Neighbouring corners must differ, since
// an edge of no length has no normal, and the distance must stay below what the quadrangle can
// lose.
CQuad ShrunkQuad(const CQuad& quad, double distance)
{
	const cv::Point2d centre =
	    (cv::Point2d(quad[0]) + cv::Point2d(quad[1]) + cv::Point2d(quad[2]) + cv::Point2d(quad[3])) * 0.25;
	// Edge i as the line (a, b, c) with a unit normal pointing inside, moved inward.
	cv::Vec3d edges[4];
	for (size_t i = 0; i < 4; i++) {
		const cv::Point2d from = quad[i];
		const cv::Point2d along = cv::Point2d(quad[(i + 1) % 4]) - from;
		cv::Point2d normal(-along.y, along.x);
		normal /= cv::norm(normal);
		// The centre decides which side is inside, so the corners may run clockwise or
		// counter-clockwise.
		if (normal.dot(centre - from) < 0) {
			normal = -normal;
		}
		edges[i] = cv::Vec3d(normal.x, normal.y, -normal.dot(from) - distance);
	}
	CQuad shrunk;
	for (size_t i = 0; i < 4; i++) {
		// Corner i lies on edges i - 1 and i.
		const cv::Vec3d corner = edges[(i + 3) % 4].cross(edges[i]);
		// The cross product of two lines is their common point in homogeneous coordinates;
		// dividing by the third one gives pixels.
		shrunk[i] =
		    cv::Point2f(static_cast<float>(corner[0] / corner[2]), static_cast<float>(corner[1] / corner[2]));
	}
	return shrunk;
}

namespace {

using CPolygon = std::vector<cv::Point2d>;

// The shoelace sum: positive when the corners run clockwise as seen on an image with y pointing
// down, negative the other way, and 0 for an empty polygon.
double signedArea(const CPolygon& polygon)
{
	double twice = 0;
	for (size_t i = 0; i < polygon.size(); i++) {
		twice += polygon[i].cross(polygon[(i + 1) % polygon.size()]);
	}
	return twice / 2;
}

// The hull puts the corners into a consistent order and drops a corner that points inward, because
// the clipping needs convex polygons.
CPolygon convexPolygonOf(const CQuad& quad)
{
	std::vector<cv::Point2f> hull;
	cv::convexHull(std::vector<cv::Point2f>(quad.begin(), quad.end()), hull);
	return CPolygon(hull.begin(), hull.end());
}

// The part of a convex polygon inside another one, clipped edge by edge (Sutherland and Hodgman); unlike
// cv::intersectConvexConvex it holds for polygons whose edges coincide.
CPolygon clipped(CPolygon subject, const CPolygon& clip)
{
	// Multiplying by the clip polygon's direction makes the inner side of its edges the positive
	// one, whichever way its corners run.
	const double orientation = signedArea(clip) >= 0 ? 1 : -1;
	for (size_t i = 0; i < clip.size() && !subject.empty(); i++) {
		const cv::Point2d from = clip[i];
		const cv::Point2d along = clip[(i + 1) % clip.size()] - from;
		CPolygon inside;
		for (size_t j = 0; j < subject.size(); j++) {
			const cv::Point2d& point = subject[j];
			const cv::Point2d& next = subject[(j + 1) % subject.size()];
			const double pointSide = orientation * along.cross(point - from);
			const double nextSide = orientation * along.cross(next - from);
			// A point exactly on the clipping edge counts as inside, which is what keeps polygons
			// with coinciding edges whole.
			if (pointSide >= 0) {
				inside.push_back(point);
			}
			if ((pointSide >= 0) != (nextSide >= 0)) {
				// The sides are proportional to the distances from the edge: with 3 and -1 the
				// crossing lies at 3 / 4 of the way to the next point. The divisor cannot be 0, as
				// one side is negative and the other is not.
				inside.push_back(point + (next - point) * (pointSide / (pointSide - nextSide)));
			}
		}
		subject = inside;
	}
	return subject;
}

} // namespace

// Two 10 by 10 squares shifted by 5 share 50 of 150, so they overlap by 1/3. Two quadrangles
// without area give 0 rather than a division by zero.
double QuadOverlap(const CQuad& first, const CQuad& second)
{
	const CPolygon a = convexPolygonOf(first);
	const CPolygon b = convexPolygonOf(second);
	const double intersection = std::abs(signedArea(clipped(a, b)));
	const double united = std::abs(signedArea(a)) + std::abs(signedArea(b)) - intersection;
	return united > 0 ? intersection / united : 0;
}

void CMatchCounts::Add(const CMatchCounts& other)
{
	Annotated += other.Annotated;
	Found += other.Found;
	MatchedAnnotated += other.MatchedAnnotated;
	MatchedFound += other.MatchedFound;
}

// With nothing annotated nothing can be missed, so the recall is 1; precision treats an image
// without found words in the same way.
double CMatchCounts::Recall() const
{
	return Annotated == 0 ? 1 : static_cast<double>(MatchedAnnotated) / Annotated;
}

double CMatchCounts::Precision() const
{
	return Found == 0 ? 1 : static_cast<double>(MatchedFound) / Found;
}

double CMatchCounts::FMeasure() const
{
	const double sum = Recall() + Precision();
	return sum == 0 ? 0 : 2 * Recall() * Precision() / sum;
}

// A greedy one-to-one pairing: every run of neighbouring words is a candidate, and once a pair is
// accepted its found box and all words of its run are taken.
CMatchCounts MatchWords(const std::vector<CQuad>& found, const std::vector<CAnnotatedWord>& annotated,
                        double leastOverlap)
{
	// Runs [first, last] of neighbouring words of one line and their hulls.
	struct CRun
	{
		size_t First;
		size_t Last;
		CQuad Hull;
	};
	std::vector<CRun> runs;
	for (size_t first = 0; first < annotated.size(); first++) {
		std::vector<cv::Point2f> points;
		// A run ends where the line number changes, so the words of a line must be adjacent in the
		// list. A line of three words gives six runs: three single words, two pairs and the whole
		// line.
		for (size_t last = first; last < annotated.size() && annotated[last].Line == annotated[first].Line;
		     last++) {
			points.insert(points.end(), annotated[last].Quad.begin(), annotated[last].Quad.end());
			cv::Point2f corners[4];
			cv::minAreaRect(points).points(corners);
			// A single word keeps its annotated quadrangle; only longer runs are replaced by their
			// smallest enclosing rectangle, which may be turned.
			runs.push_back({first, last,
			                last == first ? annotated[first].Quad
			                              : CQuad{corners[0], corners[1], corners[2], corners[3]}});
		}
	}
	std::vector<std::tuple<double, size_t, size_t>> pairs;
	for (size_t f = 0; f < found.size(); f++) {
		for (size_t r = 0; r < runs.size(); r++) {
			const double overlap = QuadOverlap(found[f], runs[r].Hull);
			if (overlap >= leastOverlap) {
				pairs.emplace_back(overlap, f, r);
			}
		}
	}
	// The stable sort leaves equal overlaps in the order of found boxes and runs, so that the
	// counts are reproducible.
	std::stable_sort(pairs.begin(), pairs.end(),
	                 [](const auto& x, const auto& y) { return std::get<0>(x) > std::get<0>(y); });
	std::vector<bool> foundUsed(found.size(), false);
	std::vector<bool> annotatedUsed(annotated.size(), false);
	CMatchCounts counts{static_cast<int>(annotated.size()), static_cast<int>(found.size()), 0, 0};
	for (const auto& [overlap, f, r] : pairs) {
		const CRun& run = runs[r];
		// One word already taken rules out the whole run, but a shorter run of the words still
		// free can follow later in the list.
		if (foundUsed[f] || std::any_of(annotatedUsed.begin() + static_cast<std::ptrdiff_t>(run.First),
		                                annotatedUsed.begin() + static_cast<std::ptrdiff_t>(run.Last) + 1,
		                                [](bool used) { return used; })) {
			continue;
		}
		foundUsed[f] = true;
		std::fill(annotatedUsed.begin() + static_cast<std::ptrdiff_t>(run.First),
		          annotatedUsed.begin() + static_cast<std::ptrdiff_t>(run.Last) + 1, true);
		counts.MatchedFound++;
		// A found box over a run of three words adds 1 to the found side and 3 to the annotated
		// side, hence the two separate counters.
		counts.MatchedAnnotated += static_cast<int>(run.Last - run.First + 1);
	}
	return counts;
}

std::map<std::string, std::vector<CAnnotatedWord>> ReadAnnotatedWords(const std::filesystem::path& file)
{
	std::map<std::string, std::vector<CAnnotatedWord>> words;
	try {
		for (const auto& image : YAML::LoadFile(file.string())) {
			// The entry is created before its words are read, so an image with an empty list stays
			// in the map as an image without text.
			std::vector<CAnnotatedWord>& quads = words[image.first.as<std::string>()];
			for (const YAML::Node& word : image.second) {
				const std::vector<float> box = word["box"].as<std::vector<float>>();
				if (box.size() != 4 || box[2] <= box[0] || box[3] <= box[1]) {
					throw std::runtime_error("a box is not left, top, right, bottom");
				}
				quads.push_back({{cv::Point2f(box[0], box[1]), cv::Point2f(box[2], box[1]),
				                  cv::Point2f(box[2], box[3]), cv::Point2f(box[0], box[3])},
				                 word["line"].as<int>()});
			}
		}
	} catch (const YAML::Exception& error) {
		// Both handlers put the file's name in front, whether the parser or the box check above
		// raised the error.
		throw std::runtime_error(file.string() + ": " + error.what());
	} catch (const std::runtime_error& error) {
		throw std::runtime_error(file.string() + ": " + error.what());
	}
	return words;
}

} // namespace TextClassifiers
