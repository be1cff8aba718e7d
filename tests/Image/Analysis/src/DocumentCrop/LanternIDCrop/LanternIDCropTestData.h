#pragma once
// Painted card scenes for the Lantern ID crop's tests: a gray photograph with cards as flat
// rectangles of their own levels and the heat map a network would give (255 on the cards, 0
// elsewhere); the line classifiers the crop loads, written into a patterns folder: one trained here on
// the features of true card edges between touching cards against lines through card interiors, and
// one that gives every line the same probability.

#include <LanternIDCropLineFeatures.h>

#include <TestImages.h>

#include <ImageAnalysisPatternsManager.h>

#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/ModelRegistry.h>
#include <KelpML/Classic/Problem.h>
#include <KelpML/Classic/Random.h>
#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/imgproc.hpp>

#include <vector>

namespace LanternTest {

struct CCard
{
	cv::Rect Rect;
	int Level = 200;
};

struct CScene
{
	cv::Mat Image; // CV_8UC1
	cv::Mat Heat;  // CV_8UC1
};

inline CScene PaintScene(cv::Size size, int background, const std::vector<CCard>& cards, int heat = 255)
{
	CScene scene{cv::Mat(size, CV_8UC1, cv::Scalar(background)), cv::Mat(size, CV_8UC1, cv::Scalar(0))};
	for (const CCard& card : cards) {
		scene.Image(card.Rect).setTo(card.Level);
		scene.Heat(card.Rect).setTo(heat);
	}
	return scene;
}

// Gives the probability of its file to every line whose mean gradient across it (feature 0) is at
// least the file's least one and whose cosine with the horizontal (feature 7) is at most the file's
// greatest one, and 0 to the others.
class CConstantLineModel : public KelpML::IModel
{
public:
	double Probability = 0;
	double LeastAcross = 0;
	double GreatestCosine = 1;

	int GetClassCount() const override { return 2; }
	bool Classify(const KelpML::CFloatVectorDesc& data, KelpML::CClassificationResult& result) const override
	{
		const double probability =
		    data.GetValue(0) >= LeastAcross && data.GetValue(7) <= GreatestCosine ? Probability : 0;
		result.Probabilities.DeleteAll();
		result.Probabilities.Add(KelpML::CClassificationProbability(1 - probability));
		result.Probabilities.Add(KelpML::CClassificationProbability(probability));
		// The crop reads the probabilities, not this flag.
		return false;
	}
	void Serialize(LObj::CArchive& archive) override
	{
		archive.SerializeVersion(0);
		archive.Serialize(Probability);
		archive.Serialize(LeastAcross);
		archive.Serialize(GreatestCosine);
	}
};

inline void WriteLineClassifier(LObj::CPtr<KelpML::IModel> model, const LObj::CUnicodeString& path)
{
	LObj::CFile stored(path, LObj::OF_CreateForWriting);
	LObj::CArchive archive(&stored, LObj::CArchive::store);
	KelpML::SerializeModel(archive, model);
	archive.Close();
	stored.Close();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}

inline LObj::CPtr<KelpML::IModel> ConstantLineModel(double probability, double leastAcross = 0,
                                                    double greatestCosine = 1)
{
	LObj::CPtr<CConstantLineModel> model = new CConstantLineModel;
	model->Probability = probability;
	model->LeastAcross = leastAcross;
	model->GreatestCosine = greatestCosine;
	return LObj::CPtr<KelpML::IModel>(model.Ptr());
}

// A vertical line x = column.
inline Cobalt::Geometry::CFLine Column(double x)
{
	return Cobalt::Geometry::CFLine(CFPoint(x, 0), CFPoint(x, 1));
}
inline Cobalt::Geometry::CFLine Row(double y)
{
	return Cobalt::Geometry::CFLine(CFPoint(0, y), CFPoint(1, y));
}

// Pairs of touching cards side by side (of random sizes, levels and vertical offsets, on random
// backgrounds); class 1 for the two columns on either side of their shared edge, class 0 for columns
// and rows through the cards' interiors and for the rows where one card's top or bottom meets the
// other card's interior.
inline LObj::CPtr<KelpML::IModel> TrainLineClassifier()
{
	KelpML::CRandom random(11);
	const auto uniform = [&random](int low, int high) { return random.UniformInt(low, high); };
	LObj::CPtr<KelpML::CMemoryProblem> problem = new KelpML::CMemoryProblem(11, 2);
	for (int pair = 0; pair < 40; pair++) {
		const int top = uniform(30, 60);
		const CCard left{cv::Rect(uniform(20, 50), top, uniform(110, 170), uniform(70, 110)),
		                 uniform(120, 250)};
		int rightLevel = uniform(60, 250);
		while (std::abs(rightLevel - left.Level) < 50) {
			rightLevel = uniform(60, 250);
		}
		const CCard right{
		    cv::Rect(left.Rect.br().x, top + uniform(-20, 20), uniform(110, 170), uniform(70, 110)),
		    rightLevel};
		// Every second pair stands one above the other: the scene transposed, rows for columns.
		const bool stacked = pair % 2 == 1;
		CScene scene = PaintScene(cv::Size(400, 240), uniform(0, 50), {left, right});
		if (stacked) {
			cv::transpose(scene.Image, scene.Image);
			cv::transpose(scene.Heat, scene.Heat);
		}
		const auto across = [stacked](double at) { return stacked ? Row(at) : Column(at); };
		const auto along = [stacked](double at) { return stacked ? Column(at) : Row(at); };
		const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(scene.Image);
		const LObj::CPtr<Image::IImage> heat = TestImages::GrayImage(scene.Heat);
		const LObj::CPtr<Image::IRegion> blob = TestImages::RegionOf(scene.Heat);
		Image::CLanternIDCropLineFeatures features(image.Ptr(), heat.Ptr());
		const auto add = [&](const Cobalt::Geometry::CFLine& line, int cls) {
			problem->Add(features.GetLineFeatures(line, blob.Ptr()), 1, cls);
		};
		const int edge = right.Rect.x;
		for (const int x : {edge - 1, edge}) {
			add(across(x), 1);
		}
		for (const int offset : {3, 4, 6, 10, 25, 50}) {
			add(across(edge - 1 - offset), 0);
			add(across(edge + offset), 0);
		}
		const int shared = std::max(left.Rect.y, right.Rect.y);
		const int sharedEnd = std::min(left.Rect.br().y, right.Rect.br().y);
		for (int y = shared + 3; y < sharedEnd - 3; y += 9) {
			add(along(y), 0);
		}
		for (const int y : {shared - 1, shared, sharedEnd - 1, sharedEnd}) {
			add(along(y), 0);
		}
	}
	KelpML::CLinear::CParams params;
	params.Function = KelpML::EF_LogReg;
	params.ErrorWeight = 100;
	return KelpML::CLinear(params).Train(*problem);
}

} // namespace LanternTest
