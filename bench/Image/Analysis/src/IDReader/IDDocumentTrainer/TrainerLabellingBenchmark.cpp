// The trainer's labelling of the hypotheses of 200 card dumps (10 hypotheses each, 2,000 in all)
// against 8 marked fields per card: the hulls of the marked parts, each hypothesis's intersections
// with them, the IoU and the label, against the same IoU and label computed with OpenCV's
// convexHull, intersectConvexConvex and contourArea on the same polygons. Both sides skip the hulls
// whose bounding boxes miss the hypothesis's. The marked parts are the outlines of rasterised,
// slightly turned field rectangles, as the region of a marked field gives them; the labels (and the
// IoUs within 1e-5, as OpenCV computes in single precision) are compared before timing.

#include <FieldLocation.h>

#include <BenchmarkRatios.h>

#include <ImageServicesFacades.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using Cobalt::Geometry::CFConvexPolygon;
using Cobalt::Geometry::CFPolygon;

constexpr int CardCount = 200;
constexpr int FieldCount = 8;
constexpr int HypothesesPerCard = 10;

struct CCard
{
	// Per field its marked parts, in the page's pixels.
	std::vector<std::vector<CFPolygon>> Fields;
	std::vector<std::array<CFPoint, 4>> Hypotheses;
};

std::array<CFPoint, 4> turnedRect(double x, double y, double width, double height, double angle)
{
	const double c = std::cos(angle);
	const double s = std::sin(angle);
	const double cx = x + width / 2;
	const double cy = y + height / 2;
	std::array<CFPoint, 4> corners;
	const double dx[] = {-1, 1, 1, -1};
	const double dy[] = {-1, -1, 1, 1};
	for (int i = 0; i < 4; i++) {
		const double u = dx[i] * width / 2;
		const double v = dy[i] * height / 2;
		corners[i] = CFPoint(cx + u * c - v * s, cy + u * s + v * c);
	}
	return corners;
}

// The outline of the rasterised quadrangle, as the region of a marked field gives it.
CFPolygon outlineOf(const std::array<CFPoint, 4>& corners)
{
	LObj::CPoint points[4];
	for (int i = 0; i < 4; i++) {
		points[i] = LObj::CPoint(static_cast<int>(std::lround(corners[i].x)),
		                         static_cast<int>(std::lround(corners[i].y)));
	}
	const LObj::CPtr<Image::IRegion> region = Image::CreateRegion();
	region->FromPolygon(points, 4);
	LObj::CArray<LObj::CPoint> vertices;
	region->GetPolygon(vertices);
	CFPolygon polygon;
	for (const LObj::CPoint& vertex : vertices) {
		polygon.Add(CFPoint(vertex.x, vertex.y));
	}
	return polygon;
}

// Fields in two columns of four rows on an 856 x 540 page, moved and turned a little per card; the
// last field marked in two parts. Hypotheses: six on fields, two across two fields, two anywhere.
std::vector<CCard> cards()
{
	std::mt19937 random(3);
	std::uniform_real_distribution<double> shift(-10, 10);
	std::uniform_real_distribution<double> turn(-0.04, 0.04);
	std::uniform_real_distribution<double> noise(-8, 8);
	std::uniform_int_distribution<int> field(0, FieldCount - 1);
	std::vector<CCard> result(CardCount);
	for (CCard& card : result) {
		std::vector<std::array<CFPoint, 4>> rects;
		for (int k = 0; k < FieldCount; k++) {
			rects.push_back(turnedRect(40 + (k % 2) * 420 + shift(random), 60 + (k / 2) * 110 + shift(random),
			                           360, 40, turn(random)));
			if (k + 1 < FieldCount) {
				card.Fields.push_back({outlineOf(rects.back())});
			} else {
				const std::array<CFPoint, 4>& r = rects.back();
				const CFPoint middleTop((r[0].x + r[1].x) / 2, (r[0].y + r[1].y) / 2);
				const CFPoint middleBottom((r[3].x + r[2].x) / 2, (r[3].y + r[2].y) / 2);
				card.Fields.push_back({outlineOf({r[0], CFPoint(middleTop.x - 10, middleTop.y),
				                                  CFPoint(middleBottom.x - 10, middleBottom.y), r[3]}),
				                       outlineOf({CFPoint(middleTop.x + 10, middleTop.y), r[1], r[2],
				                                  CFPoint(middleBottom.x + 10, middleBottom.y)})});
			}
		}
		const auto noisy = [&](std::array<CFPoint, 4> corners) {
			for (CFPoint& corner : corners) {
				corner = CFPoint(corner.x + noise(random), corner.y + noise(random));
			}
			return corners;
		};
		for (int j = 0; j < 6; j++) {
			card.Hypotheses.push_back(noisy(rects[field(random)]));
		}
		for (int j = 0; j < 2; j++) {
			const int k = field(random) % 6;
			const std::array<CFPoint, 4>& upper = rects[k];
			const std::array<CFPoint, 4>& lower = rects[k + 2];
			card.Hypotheses.push_back(noisy({upper[0], upper[1], lower[2], lower[3]}));
		}
		std::uniform_real_distribution<double> x(0, 700);
		std::uniform_real_distribution<double> y(0, 500);
		for (int j = 0; j < 2; j++) {
			card.Hypotheses.push_back(noisy(turnedRect(x(random), y(random), 150, 30, turn(random))));
		}
	}
	return result;
}

const std::vector<CCard>& benchmarkCards()
{
	static const std::vector<CCard> all = cards();
	return all;
}

LObj::CPtr<CDocumentModel> cardModel()
{
	LObj::CArray<LObj::CPtr<CFieldModel>> fields;
	for (int k = 0; k < FieldCount; k++) {
		fields.Add(LObj::CPtr<CFieldModel>(
		    new CFieldModel(LObj::UnicodeFromUtf8("Field" + std::to_string(k)), 0, false, false)));
	}
	const LObj::CPtr<CPageModel> page(new CPageModel(L"front", fields));
	return LObj::CPtr<CDocumentModel>(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {L"Generator"}));
}

struct CLabel
{
	int Class;
	double Best;
};

// The trainer's own road: the field locations with their hulls, each hypothesis's overlaps and label.
void labelOurs(const CDocumentModel& model, std::vector<CLabel>& labels)
{
	labels.clear();
	for (const CCard& card : benchmarkCards()) {
		LObj::CPointerArray<CFieldLocation> locations;
		locations.Add(new CFieldLocation);
		locations.Add(new CFieldLocation);
		for (const std::vector<CFPolygon>& parts : card.Fields) {
			CFieldLocation* location = locations.Add(new CFieldLocation);
			for (const CFPolygon& part : parts) {
				location->Add(part);
			}
		}
		for (const std::array<CFPoint, 4>& corners : card.Hypotheses) {
			const CFieldOverlaps overlaps = FindFieldOverlaps(
			    locations, model, 0, CFConvexPolygon::ConstructFromPointsArray(corners.data(), 4));
			labels.push_back({LabelOf(overlaps), overlaps.Best});
		}
	}
}

std::vector<cv::Point2f> cvPoints(const CFPoint* points, int count)
{
	std::vector<cv::Point2f> result;
	for (int i = 0; i < count; i++) {
		result.emplace_back(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
	}
	return result;
}

// The same with OpenCV.
void labelOpenCV(std::vector<CLabel>& labels)
{
	labels.clear();
	std::vector<cv::Point2f> shared;
	for (const CCard& card : benchmarkCards()) {
		std::vector<std::vector<std::vector<cv::Point2f>>> hulls(card.Fields.size());
		std::vector<std::vector<double>> areas(card.Fields.size());
		std::vector<std::vector<cv::Rect>> bounds(card.Fields.size());
		for (size_t k = 0; k < card.Fields.size(); k++) {
			for (const CFPolygon& part : card.Fields[k]) {
				std::vector<cv::Point2f> hull;
				cv::convexHull(cvPoints(part.begin(), part.Size()), hull);
				areas[k].push_back(cv::contourArea(hull));
				bounds[k].push_back(cv::boundingRect(hull));
				hulls[k].push_back(std::move(hull));
			}
		}
		for (const std::array<CFPoint, 4>& corners : card.Hypotheses) {
			std::vector<cv::Point2f> hypothesis;
			cv::convexHull(cvPoints(corners.data(), 4), hypothesis);
			const double hypothesisArea = cv::contourArea(hypothesis);
			const cv::Rect hypothesisBounds = cv::boundingRect(hypothesis);
			double best = 0;
			double second = 0;
			int bestClass = -1;
			for (size_t k = 0; k < hulls.size(); k++) {
				double common = 0;
				double hullsArea = 0;
				for (size_t i = 0; i < hulls[k].size(); i++) {
					hullsArea += areas[k][i];
					if ((hypothesisBounds & bounds[k][i]).area() > 0) {
						common += cv::intersectConvexConvex(hypothesis, hulls[k][i], shared);
					}
				}
				const double overlap = common / (hypothesisArea + hullsArea - common + 1e-8);
				if (overlap > best) {
					second = best;
					best = overlap;
					bestClass = static_cast<int>(k) + 2;
				} else if (overlap > second) {
					second = overlap;
				}
			}
			const int label = bestClass == -1 ? 0 : best > 100 * second ? bestClass : 1;
			labels.push_back({label, best});
		}
	}
}

std::string sameLabels()
{
	const LObj::CPtr<CDocumentModel> model = cardModel();
	std::vector<CLabel> ours;
	std::vector<CLabel> peer;
	labelOurs(*model, ours);
	labelOpenCV(peer);
	if (ours.size() != peer.size()) {
		return "label counts differ";
	}
	std::vector<int> counts(FieldCount + 2);
	for (size_t i = 0; i < ours.size(); i++) {
		if (ours[i].Class != peer[i].Class || std::abs(ours[i].Best - peer[i].Best) > 1e-5) {
			return "hypothesis " + std::to_string(i) + ": class " + std::to_string(ours[i].Class) + " IoU " +
			       std::to_string(ours[i].Best) + ", OpenCV's class " + std::to_string(peer[i].Class) +
			       " IoU " + std::to_string(peer[i].Best);
		}
		counts[ours[i].Class]++;
	}
	// Every kind of label is met.
	if (counts[0] == 0 || counts[1] == 0 || counts[2] == 0) {
		return "the cards miss a kind of label";
	}
	return {};
}

void ours(benchmark::State& state)
{
	const LObj::CPtr<CDocumentModel> model = cardModel();
	std::vector<CLabel> labels;
	for (auto _ : state) {
		labelOurs(*model, labels);
		benchmark::DoNotOptimize(labels.data());
	}
}

void openCV(benchmark::State& state)
{
	std::vector<CLabel> labels;
	for (auto _ : state) {
		labelOpenCV(labels);
		benchmark::DoNotOptimize(labels.data());
	}
}

} // namespace

int main(int argc, char** argv)
{
	benchmarkCards();
	benchmark::RegisterBenchmark("Trainer/Labelling", ours)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/Labelling", openCV)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Trainer/Labelling", "OpenCV/Labelling", sameLabels}},
	    "labelling 2,000 hypotheses of 200 cards against 8 fields (goal: 3)");
}
