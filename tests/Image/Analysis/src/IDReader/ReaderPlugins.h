#pragma once
// Reader plug-ins of the tests' own, registered under names a test's document model lists: a
// generator that finds the dark bars inside a light page, one hypothesis per bar (optionally expecting a
// page size), and a classifier that puts a hypothesis into the field of its page whose hull holds
// the hypothesis's centre (normalised by the page size), with its data.

#include <ClassifierConfiguration.h>
#include <HypothesesClassifier.h>
#include <IDDocumentModel.h>
#include <IDReaderContext.h>
#include <TestHypothesis.h>
#include <TestImages.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace IDReaderTests {

// The page sizes the bar generators saw in their last call, in page order.
inline std::vector<LObj::CSize>& SeenPageSizes()
{
	static std::vector<LObj::CSize> sizes;
	return sizes;
}

// The dark bars of a page as quadrangles: each bar's centre and sides from the first and second
// moments of its darkness (the level below the bar's surroundings, relative to its core), so that a
// blurred or resampled edge still gives the bar's extent to a fraction of a pixel.
inline std::vector<LObj::CVector<CFPoint, 4>> FindBars(const cv::Mat& page)
{
	cv::Mat gray;
	if (page.channels() == 3) {
		cv::cvtColor(page, gray, cv::COLOR_BGR2GRAY);
	} else {
		gray = page;
	}
	cv::Mat labels;
	cv::Mat stats;
	cv::Mat centroids;
	const int count = cv::connectedComponentsWithStats(gray < 110, labels, stats, centroids, 8, CV_32S);
	std::vector<LObj::CVector<CFPoint, 4>> bars;
	for (int label = 1; label < count; label++) {
		const cv::Rect box(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
		                   stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT));
		// Specks, and the ground seen past the page's edges or rounded corners.
		if (stats.at<int>(label, cv::CC_STAT_AREA) < 40 || box.x == 0 || box.y == 0 ||
		    box.br().x == gray.cols || box.br().y == gray.rows) {
			continue;
		}
		const cv::Rect area = (box + cv::Size(8, 8) - cv::Point(4, 4)) & cv::Rect(0, 0, gray.cols, gray.rows);
		const cv::Rect core = (box + cv::Size(-4, -4) + cv::Point(2, 2)) & area;
		const double dark = cv::mean(gray(core))[0];
		cv::Mat ring(area.size(), CV_8U, cv::Scalar(255));
		ring(cv::Rect(box.tl() - area.tl() - cv::Point(2, 2), box.size() + cv::Size(4, 4)) &
		     cv::Rect(0, 0, area.width, area.height))
		    .setTo(0);
		const double light = cv::mean(gray(area), ring)[0];
		double m00 = 0, mx = 0, my = 0, mxx = 0, myy = 0;
		for (int y = area.y; y < area.br().y; y++) {
			for (int x = area.x; x < area.br().x; x++) {
				const double w = std::clamp((light - gray.at<uint8_t>(y, x)) / (light - dark), 0.0, 1.0);
				const double cx = x + 0.5;
				const double cy = y + 0.5;
				m00 += w;
				mx += w * cx;
				my += w * cy;
				mxx += w * cx * cx;
				myy += w * cy * cy;
			}
		}
		const double centreX = mx / m00;
		const double centreY = my / m00;
		// A uniform bar of side s has the variance s^2 / 12 along it.
		const double halfWidth = std::sqrt(12 * (mxx / m00 - centreX * centreX)) / 2;
		const double halfHeight = std::sqrt(12 * (myy / m00 - centreY * centreY)) / 2;
		bars.push_back({{centreX - halfWidth, centreY - halfHeight},
		                {centreX + halfWidth, centreY - halfHeight},
		                {centreX + halfWidth, centreY + halfHeight},
		                {centreX - halfWidth, centreY + halfHeight}});
	}
	return bars;
}

// Expects pages of Width x Height ((0, 0): none).
template <int Width, int Height> class CBarGenerator : public Image::IDReader::IFieldHypothesesGenerator
{
public:
	void Initialize(Image::IDReader::CContext* readerContext,
	                const Image::IDReader::CDocumentModel* model) override
	{
		LOBJ_CHECK(readerContext != nullptr && model != nullptr);
		context = readerContext;
	}
	void GenerateHypotheses(Image::IDReader::CFieldHypotheses& hypotheses) override
	{
		LOBJ_CHECK(context != nullptr);
		const Image::IDReader::CImageContext* imageContext = context->GetCurrentImageContext();
		SeenPageSizes().clear();
		for (int page = 0; page < imageContext->GetPagesCount(); page++) {
			const Image::IImage* image = imageContext->GetPageContext(page)->GetCroppedImage();
			SeenPageSizes().push_back(imageContext->GetPageContext(page)->GetCroppedImageSize());
			for (const LObj::CVector<CFPoint, 4>& bar : FindBars(TestImages::MatOf(image))) {
				hypotheses.Add(
				    LObj::CPtr<const Image::IDReader::IFieldHypothesis>(new CTestHypothesis(bar, page)));
			}
		}
	}
	LObj::CSize GetExpectedImageSize() const override { return LObj::CSize(Width, Height); }
	bool HasAdditionalFeatures() const override { return false; }
	int AdditionalFeaturesCount() const override { return 0; }

private:
	LObj::CPtr<Image::IDReader::CContext> context;
};

inline constexpr const wchar_t* HullClassifierName = L"Test.IDReader.HullClassifier";

class CHullClassifierData : public Image::IDReader::IHypothesesClassifierData
{
public:
	LObj::CUnicodeString GetClassifierClassName() const override { return HullClassifierName; }
	void Serialize(LObj::CArchive& archive) override { archive.SerializeVersion(0); }
};

class CHullClassifier : public Image::IDReader::IHypothesesClassifier
{
public:
	void Initialize(const Image::IDReader::CClassifierConfiguration& configuration,
	                Image::IDReader::CContext* readerContext) override
	{
		LOBJ_CHECK(readerContext != nullptr);
		model = configuration.GetDocumentModel();
		context = readerContext;
	}
	void InitializeForTraining(const Image::IDReader::CClassifierConfiguration&) override
	{
		LOBJ_CHECK(false);
	}
	void Classify(const Image::IDReader::CFieldHypotheses& hypotheses,
	              LObj::CArray<Image::IDReader::CFieldClassificationResult>& results) override
	{
		LOBJ_CHECK(dataLoaded && results.Size() == 0);
		for (const LObj::CPtr<const Image::IDReader::IFieldHypothesis>& hypothesis : hypotheses) {
			const int page = hypothesis->GetPageIndex();
			const LObj::CSize size =
			    context->GetCurrentImageContext()->GetPageContext(page)->GetCroppedImageSize();
			const LObj::CVector<CFPoint, 4> q = hypothesis->GetQuadrangleOnPage();
			const CFPoint centre((q[0].x + q[1].x + q[2].x + q[3].x) / 4 / size.cx,
			                     (q[0].y + q[1].y + q[2].y + q[3].y) / 4 / size.cy);
			int best = 0;
			for (int k = 2; k < model->GetClassesCount(); k++) {
				const LObj::CPtr<const Image::IDReader::CFieldModel> field = model->GetFieldByClass(k);
				if (field->GetPageIndex() == page && field->GetConvexHull().Contains(centre)) {
					best = k;
				}
			}
			results.Add(Image::IDReader::CFieldClassificationResult(best, model->GetClassesCount()));
		}
	}
	Cobalt::CPair<double, double> Train(const Image::IDReader::CClassifierTrainingData&) override
	{
		LOBJ_CHECK(false);
		return {0, 0};
	}
	LObj::CPtr<Image::IDReader::IHypothesesClassifierData> StoreData() const override
	{
		return LObj::CPtr<Image::IDReader::IHypothesesClassifierData>(new CHullClassifierData);
	}
	void LoadData(const Image::IDReader::IHypothesesClassifierData* data) override
	{
		LOBJ_CHECK(dynamic_cast<const CHullClassifierData*>(data) != nullptr);
		dataLoaded = true;
	}

private:
	LObj::CPtr<const Image::IDReader::CDocumentModel> model;
	LObj::CPtr<Image::IDReader::CContext> context;
	bool dataLoaded = false;
};

// The hull of a field: a rectangle in normalised page coordinates.
inline Cobalt::Geometry::CFConvexPolygon HullOf(double left, double top, double right, double bottom)
{
	const CFPoint corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
	return Cobalt::Geometry::CFConvexPolygon::ConstructFromPointsArray(corners, 4);
}

} // namespace IDReaderTests
