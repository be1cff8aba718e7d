#include "CvHelperCommon.h"
#include "HelperObjects.h"

#include <opencv2/objdetect.hpp>

namespace cvHelper {

namespace {

class CCascadeClassifier final : public ICascadeClassifier
{
public:
	bool Load(const char* path) override
	{
		results.clear();
		if (path == nullptr) {
			return false;
		}
		try {
			return classifier.load(path);
		} catch (const cv::Exception&) {
			// A file OpenCV cannot parse.
			return false;
		}
	}
	void Detect(const CImageView* view, const CCascadeParams& params) override
	{
		results.clear();
		if (classifier.empty()) {
			throw std::logic_error("cvHelper: cascade detection without a loaded cascade");
		}
		const cv::Mat image = ToImage(view);
		if (!image.empty()) {
			classifier.detectMultiScale(image, results, params.scaleFactor, params.minNeighbours, 0,
			                            cv::Size(params.minSize.width, params.minSize.height),
			                            cv::Size(params.maxSize.width, params.maxSize.height));
		}
	}
	int GetResultCount() const override { return static_cast<int>(results.size()); }
	CCascadeRect GetResult(int index) const override
	{
		CheckIndex(index, results.size(), "detection");
		const cv::Rect& r = results[index];
		return CCascadeRect{r.x, r.y, r.width, r.height};
	}

private:
	cv::CascadeClassifier classifier;
	std::vector<cv::Rect> results;
};

} // namespace

std::unique_ptr<ICascadeClassifier> NewCascadeClassifier()
{
	return std::make_unique<CCascadeClassifier>();
}

} // namespace cvHelper
