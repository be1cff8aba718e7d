#include "Params.h"
#include "Region.h"
#include "Transformer.h"

#include <Image/DocumentCrop.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace Image::EngineServices {

namespace {

double distance(const CFPoint& a, const CFPoint& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
}

// Top-left, top-right, bottom-right, bottom-left: by x + y and y - x.
std::array<CFPoint, 4> orderCorners(const std::vector<cv::Point2f>& points)
{
	std::array<CFPoint, 4> corners{};
	double best[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
	for (const cv::Point2f& p : points) {
		const double sum = p.x + p.y;
		const double difference = p.y - p.x;
		if (sum < best[0]) {
			best[0] = sum;
			corners[0] = CFPoint(p.x, p.y);
		}
		if (difference < best[1]) {
			best[1] = difference;
			corners[1] = CFPoint(p.x, p.y);
		}
		if (sum > best[2]) {
			best[2] = sum;
			corners[2] = CFPoint(p.x, p.y);
		}
		if (difference > best[3]) {
			best[3] = difference;
			corners[3] = CFPoint(p.x, p.y);
		}
	}
	return corners;
}

// The matrix taking the corners onto the rectangle (0, 0) - size.
std::array<double, 9> rectifyingMatrix(const std::array<CFPoint, 4>& corners, const LObj::CSize& size)
{
	std::vector<cv::Point2f> from;
	for (const CFPoint& corner : corners) {
		from.emplace_back(static_cast<float>(corner.x), static_cast<float>(corner.y));
	}
	const float w = static_cast<float>(size.cx);
	const float h = static_cast<float>(size.cy);
	const std::vector<cv::Point2f> to = {{0, 0}, {w, 0}, {w, h}, {0, h}};
	const cv::Mat m = cv::getPerspectiveTransform(from, to);
	std::array<double, 9> matrix{};
	for (int i = 0; i < 9; i++) {
		matrix[i] = m.at<double>(i / 3, i % 3);
		LOBJ_CHECK(std::isfinite(matrix[i]));
	}
	return matrix;
}

int side(double length)
{
	return std::max(1, static_cast<int>(std::lround(length)));
}

LObj::CSize meanSides(const std::array<CFPoint, 4>& c)
{
	return LObj::CSize(side((distance(c[0], c[1]) + distance(c[3], c[2])) / 2),
	                   side((distance(c[0], c[3]) + distance(c[1], c[2])) / 2));
}

bool isConvex(const std::array<CFPoint, 4>& c)
{
	int sign = 0;
	for (int i = 0; i < 4; i++) {
		const CFPoint& a = c[i];
		const CFPoint& b = c[(i + 1) % 4];
		const CFPoint& d = c[(i + 2) % 4];
		const double cross = (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x);
		const int turn = cross > 1e-9 ? 1 : cross < -1e-9 ? -1 : 0;
		if (turn == 0 || (sign != 0 && turn != sign)) {
			return false;
		}
		sign = turn;
	}
	return true;
}

cv::Scalar whiteFor(const IImage* image)
{
	return FillScalar(CColorValue::White(), image->GetFormat());
}

class CCropHypothesis : public ICropHypothesis
{
public:
	void SetCorner(int index, const LObj::CPoint& point) override { corners[checked(index)] = point; }
	LObj::CPoint GetCorner(int index) const override { return corners[checked(index)]; }
	void SetConfidence(double value) override
	{
		LOBJ_CHECK(std::isfinite(value));
		confidence = value;
	}
	double GetConfidence() const override { return confidence; }
	void SetCornerFlag(int index, bool flag) override { flags[checked(index)] = flag; }
	bool GetCornerFlag(int index) const override { return flags[checked(index)]; }
	void SetFound(bool value) override { found = value; }
	bool IsFound() const override { return found; }
	void SetAttribute(double value) override { attribute = value; }
	double GetAttribute() const override { return attribute; }
	LObj::CPtr<ICropHypothesis> Duplicate() const override
	{
		return LObj::CPtr<ICropHypothesis>(new CCropHypothesis(*this));
	}

private:
	std::array<LObj::CPoint, 4> corners{};
	std::array<bool, 4> flags{};
	double confidence = 0;
	bool found = false;
	double attribute = 0;

	static int checked(int index)
	{
		LOBJ_CHECK(index >= 0 && index < 4);
		return index;
	}
};

class CCropParams : public ICropParams
{
public:
	void SetSetting(int position, double value) override
	{
		LOBJ_CHECK(std::isfinite(value) && value >= 0);
		values[index(position)] = value;
	}
	double GetSetting(int position) const override { return values[index(position)]; }

private:
	static constexpr int positions[5] = {0, 9, 13, 14, 18};
	double values[5] = {1, 0, 0, 2, 2};

	static int index(int position)
	{
		for (int i = 0; i < 5; i++) {
			if (positions[i] == position) {
				return i;
			}
		}
		LOBJ_CHECK(false);
		return 0;
	}
};

struct CPageSearch
{
	bool Found = false;
	std::array<CFPoint, 4> Corners{};
	std::array<bool, 4> Exact{};
	double Confidence = 0;
};

// The largest outline of either polarity of the Otsu threshold, as four corners.
CPageSearch findPage(const cv::Mat& gray, int blurRadius, double tolerancePercent, double marginPercent,
                     double expectedAspect, double minShare)
{
	CPageSearch search;
	const double w = gray.cols;
	const double h = gray.rows;
	search.Corners = {CFPoint(0, 0), CFPoint(w, 0), CFPoint(w, h), CFPoint(0, h)};
	cv::Mat smoothed = gray;
	if (blurRadius > 0) {
		cv::blur(gray, smoothed, cv::Size(2 * blurRadius + 1, 2 * blurRadius + 1), cv::Point(-1, -1),
		         cv::BORDER_REPLICATE);
	}
	double darkest = 0;
	double brightest = 0;
	cv::minMaxLoc(smoothed, &darkest, &brightest);
	if (brightest - darkest < 16) { // no contrast, no page
		return search;
	}
	cv::Mat bright;
	cv::threshold(smoothed, bright, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
	std::vector<cv::Point> best;
	double bestArea = 0;
	for (const cv::Mat& foreground : {bright, cv::Mat(255 - bright)}) {
		std::vector<std::vector<cv::Point>> contours;
		cv::findContours(foreground.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
		for (const auto& contour : contours) {
			const double area = cv::contourArea(contour);
			// A page is neither a speck nor the whole frame.
			const cv::Rect bounds = cv::boundingRect(contour);
			const bool wholeFrame = bounds.width == gray.cols && bounds.height == gray.rows;
			if (area > bestArea && area >= minShare * w * h && area <= 0.98 * w * h && !wholeFrame) {
				bestArea = area;
				best = contour;
			}
		}
	}
	if (best.empty()) {
		return search;
	}
	std::vector<cv::Point> polygon;
	cv::approxPolyDP(best, polygon, tolerancePercent / 100 * cv::arcLength(best, true), true);
	std::vector<cv::Point2f> points;
	if (polygon.size() == 4 && cv::isContourConvex(polygon)) {
		points.assign(polygon.begin(), polygon.end());
		search.Exact = {true, true, true, true};
	} else {
		cv::Point2f box[4];
		cv::minAreaRect(best).points(box);
		points.assign(box, box + 4);
	}
	search.Corners = orderCorners(points);
	if (marginPercent > 0) {
		const CFPoint centre((search.Corners[0].x + search.Corners[2].x) / 2,
		                     (search.Corners[0].y + search.Corners[2].y) / 2);
		for (CFPoint& corner : search.Corners) {
			corner = CFPoint(centre.x + (corner.x - centre.x) * (1 + marginPercent / 100),
			                 centre.y + (corner.y - centre.y) * (1 + marginPercent / 100));
		}
	}
	const LObj::CSize sides = meanSides(search.Corners);
	double confidence = bestArea / (w * h);
	if (expectedAspect > 0) {
		const double aspect =
		    static_cast<double>(std::max(sides.cx, sides.cy)) / std::min(sides.cx, sides.cy);
		confidence *= std::exp(-4 * std::abs(std::log(aspect / expectedAspect)));
	}
	search.Found = true;
	search.Confidence = std::clamp(confidence, 0.0, 1.0);
	return search;
}

LObj::CPoint rounded(const CFPoint& point)
{
	return LObj::CPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
}

class CCrop : public ICrop
{
public:
	LObj::CPtr<ICropHypothesis> FindHypothesis(const IImage* image, const ICropParams* params) const override
	{
		LOBJ_CHECK(image != nullptr);
		const CCropParams defaults;
		const ICropParams& settings = params != nullptr ? *params : defaults;
		const cv::Mat gray = ImageToGrayMat(image);
		CPageSearch search;
		if (settings.GetSetting(0) != 0) {
			search = findPage(gray, static_cast<int>(settings.GetSetting(14)), settings.GetSetting(18),
			                  settings.GetSetting(9), settings.GetSetting(13), 0.1);
		} else {
			search.Corners = {CFPoint(0, 0), CFPoint(gray.cols, 0), CFPoint(gray.cols, gray.rows),
			                  CFPoint(0, gray.rows)};
		}
		LObj::CPtr<CCropHypothesis> hypothesis(new CCropHypothesis);
		for (int i = 0; i < 4; i++) {
			hypothesis->SetCorner(i, rounded(search.Corners[i]));
			hypothesis->SetCornerFlag(i, search.Exact[i]);
		}
		hypothesis->SetConfidence(search.Confidence);
		hypothesis->SetFound(search.Found);
		return LObj::CPtr<ICropHypothesis>(hypothesis.Ptr());
	}

	LObj::CPtr<IImage> Crop(const IImage* image, const ICropHypothesis* hypothesis,
	                        ICompoundCoordinatesConverter* converter) const override
	{
		LOBJ_CHECK(image != nullptr && hypothesis != nullptr);
		std::array<CFPoint, 4> corners{};
		for (int i = 0; i < 4; i++) {
			corners[i] = CFPoint(hypothesis->GetCorner(i));
		}
		LOBJ_CHECK(isConvex(corners));
		const LObj::CSize size = meanSides(corners);
		return WarpImage(image, rectifyingMatrix(corners, size), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE,
		                 whiteFor(image), converter);
	}
};

class CFastCropParams : public IFastCropParams
{
public:
	void SetMinAreaShare(double value) override
	{
		LOBJ_CHECK(value >= 0 && value < 1);
		share = value;
	}
	double GetMinAreaShare() const override { return share; }

private:
	double share = 0.2;
};

class CFastCropResult : public IFastCropResult
{
public:
	CFastCropResult(const std::array<LObj::CPoint, 4>& points, double value) : points(points), value(value) {}
	LObj::CPoint GetPoint(int index) const override
	{
		LOBJ_CHECK(index >= 0 && index < 4);
		return points[index];
	}
	double GetValue() const override { return value; }

private:
	std::array<LObj::CPoint, 4> points;
	double value;
};

class CFastCrop : public IFastCrop
{
public:
	LObj::CPtr<IFastCropResult> Crop(const IImage* image, const IFastCropParams* params) const override
	{
		LOBJ_CHECK(image != nullptr);
		const CFastCropParams defaults;
		const double minShare =
		    (params != nullptr ? *params : static_cast<const IFastCropParams&>(defaults)).GetMinAreaShare();
		const cv::Mat gray = ImageToGrayMat(image);
		const double scale = std::min(1.0, 512.0 / std::max(gray.cols, gray.rows));
		cv::Mat small = gray;
		if (scale < 1) {
			cv::resize(gray, small, cv::Size(side(gray.cols * scale), side(gray.rows * scale)), 0, 0,
			           cv::INTER_AREA);
		}
		const CPageSearch search = findPage(small, 1, 2, 0, 0, minShare);
		std::array<LObj::CPoint, 4> points{};
		for (int i = 0; i < 4; i++) {
			const CFPoint corner(search.Corners[i].x * gray.cols / small.cols,
			                     search.Corners[i].y * gray.rows / small.rows);
			points[i] = rounded(corner);
		}
		double value = 0;
		if (search.Found) {
			std::array<CFPoint, 4> corners{};
			for (int i = 0; i < 4; i++) {
				corners[i] = CFPoint(points[i]);
			}
			const LObj::CSize sides = meanSides(corners);
			value = static_cast<double>(sides.cx) / sides.cy;
		}
		return LObj::CPtr<IFastCropResult>(new CFastCropResult(points, value));
	}
};

class CProjectiveTransformationParamsFactory : public IProjectiveTransformationParamsFactory
{
public:
	void SetTargetSize(const LObj::CSize& size) override
	{
		LOBJ_CHECK((size.cx == 0 && size.cy == 0) || (size.cx > 0 && size.cy > 0));
		targetSize = size;
	}
	void SetAspectRatio(double ratio) override
	{
		LOBJ_CHECK(std::isfinite(ratio) && ratio >= 0);
		aspectRatio = ratio;
	}
	LObj::CPtr<IAlgorithm> CreateAlgorithm(const LObj::CSize& imageSize, const LObj::CPoint corners[4],
	                                       bool clampCorners) const override
	{
		LOBJ_CHECK(corners != nullptr && imageSize.cx > 0 && imageSize.cy > 0);
		std::array<CFPoint, 4> points{};
		for (int i = 0; i < 4; i++) {
			points[i] = CFPoint(corners[i]);
			if (clampCorners) {
				points[i] = CFPoint(std::clamp<double>(points[i].x, 0, imageSize.cx),
				                    std::clamp<double>(points[i].y, 0, imageSize.cy));
			}
		}
		LObj::CSize size = targetSize;
		if (size.cx == 0) {
			size = meanSides(points);
			if (aspectRatio > 0) {
				size.cy = side(size.cx / aspectRatio);
			}
		}
		LObj::CPtr<CProjectiveTransformationParams> params(new CProjectiveTransformationParams);
		params->SetMatrix(rectifyingMatrix(points, size).data());
		params->SetOutputSize(size);
		LObj::CPtr<IAlgorithm> algorithm =
		    LObj::CheckedCast<IAlgorithm>(LObj::DoCreateObject(L"Image.AlgorithmClass"));
		LOBJ_CHECK(algorithm != nullptr);
		algorithm->SetTransformerClassName(L"Image.ProjectiveTransformation");
		algorithm->SetParams(params.Ptr());
		return algorithm;
	}

private:
	LObj::CSize targetSize;
	double aspectRatio = 0;
};

class CRemovePerspectiveDistortion : public IRemovePerspectiveDistortion
{
public:
	void SetTopLeft(const CFPoint& point) override { corners[0] = point; }
	void SetTopRight(const CFPoint& point) override { corners[1] = point; }
	void SetBottomRight(const CFPoint& point) override { corners[2] = point; }
	void SetBottomLeft(const CFPoint& point) override { corners[3] = point; }
	void SetAspectRatio(double ratio) override
	{
		LOBJ_CHECK(std::isfinite(ratio) && ratio > 0);
		aspectRatio = ratio;
	}
	LObj::CSize GetOutputSize() const override
	{
		const int width = side((distance(corners[0], corners[1]) + distance(corners[3], corners[2])) / 2);
		return LObj::CSize(width, side(width * aspectRatio));
	}
	LObj::CPtr<ICoordinatesConverter> CreateConverter(const LObj::CSize& inputSize) const override
	{
		LOBJ_CHECK(isConvex(corners));
		const LObj::CSize size = GetOutputSize();
		return LObj::CPtr<ICoordinatesConverter>(
		    new CMatrixConverter(inputSize, size, rectifyingMatrix(corners, size).data()));
	}
	LObj::CPtr<IImage> Apply(const IImage* image, ICompoundCoordinatesConverter* converter) const override
	{
		LOBJ_CHECK(image != nullptr && isConvex(corners));
		const LObj::CSize size = GetOutputSize();
		return WarpImage(image, rectifyingMatrix(corners, size), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE,
		                 whiteFor(image), converter);
	}

private:
	std::array<CFPoint, 4> corners{};
	double aspectRatio = 1.42;
};

class CTwoPagesCropParams : public ITwoPagesCropParams
{
public:
	void SetOffset(int value) override
	{
		LOBJ_CHECK(value >= 0);
		offset = value;
	}
	int GetOffset() const override { return offset; }
	void SetFillColor(const CColorValue& color) override { fill = color; }
	CColorValue GetFillColor() const override { return fill; }
	void SetPageCount(int count) override { LOBJ_CHECK(count == 2); }
	int GetPageCount() const override { return 2; }
	void SetPageQuadrangle(int page, const LObj::CPoint corners[4]) override
	{
		LOBJ_CHECK(page >= 0 && page < 2 && corners != nullptr);
		std::copy(corners, corners + 4, pages[page].begin());
	}
	void GetPageQuadrangle(int page, LObj::CPoint corners[4]) const override
	{
		LOBJ_CHECK(page >= 0 && page < 2 && corners != nullptr);
		std::copy(pages[page].begin(), pages[page].end(), corners);
	}
	void SetAspectRatio(double ratio) override
	{
		LOBJ_CHECK(std::isfinite(ratio) && ratio > 0);
		aspectRatio = ratio;
	}
	double GetAspectRatio() const override { return aspectRatio; }

private:
	int offset = 0;
	CColorValue fill = CColorValue::White();
	std::array<std::array<LObj::CPoint, 4>, 2> pages{};
	double aspectRatio = std::sqrt(2.0);
};

std::array<CFPoint, 4> pageCorners(const ITwoPagesCropParams& params, int page)
{
	LObj::CPoint corners[4];
	params.GetPageQuadrangle(page, corners);
	return {CFPoint(corners[0]), CFPoint(corners[1]), CFPoint(corners[2]), CFPoint(corners[3])};
}

class CTwoPagesCropTransform : public ITwoPagesCropTransform
{
public:
	bool IsApplicable(const LObj::CSize& imageSize, const ITwoPagesCropParams* params) const override
	{
		LOBJ_CHECK(params != nullptr);
		for (int page = 0; page < 2; page++) {
			const std::array<CFPoint, 4> corners = pageCorners(*params, page);
			if (!isConvex(corners)) {
				return false;
			}
			for (const CFPoint& corner : corners) {
				if (corner.x < 0 || corner.y < 0 || corner.x > imageSize.cx || corner.y > imageSize.cy) {
					return false;
				}
			}
		}
		return true;
	}

	LObj::CPtr<IImage> Transform(const IImage* image, const ITwoPagesCropParams* params,
	                             ICompoundCoordinatesConverter* converter) const override
	{
		LOBJ_CHECK(image != nullptr && IsApplicable(SizeOf(image), params));
		const std::array<CFPoint, 4> pages[2] = {pageCorners(*params, 0), pageCorners(*params, 1)};
		const int height = std::max(meanSides(pages[0]).cy, meanSides(pages[1]).cy);
		const LObj::CSize pageSize(side(height / params->GetAspectRatio()), height);
		const int offset = params->GetOffset();
		// Each page is followed by the gap: two slots of the same width.
		const LObj::CSize slot(pageSize.cx + offset, pageSize.cy);
		const LObj::CSize spreadSize(2 * slot.cx, slot.cy);
		const cv::Scalar fill = FillScalar(params->GetFillColor(), image->GetFormat());
		const cv::Mat source = PixelsOf(image);
		cv::Mat spread(spreadSize.cy, spreadSize.cx, source.type(), fill);
		LObj::CArray<LObj::CPtr<const ICompoundCoordinatesConverter>> chains;
		for (int page = 0; page < 2; page++) {
			const std::array<double, 9> matrix = rectifyingMatrix(pages[page], pageSize);
			LObj::CPtr<CCompoundConverter> chain(new CCompoundConverter);
			chain->Append(LObj::CPtr<ICoordinatesConverter>(
			                  new CMatrixConverter(SizeOf(image), pageSize, matrix.data()))
			                  .Ptr());
			chains.Add(LObj::CPtr<const ICompoundCoordinatesConverter>(chain.Ptr()));
			cv::Mat warped;
			cv::warpPerspective(source, warped, ToCentreMatrix(matrix), cv::Size(pageSize.cx, pageSize.cy),
			                    image->GetFormat() == IF_BlackAndWhite ? cv::INTER_NEAREST : cv::INTER_LINEAR,
			                    cv::BORDER_CONSTANT, fill);
			warped.copyTo(spread(cv::Rect(page * slot.cx, 0, pageSize.cx, pageSize.cy)));
		}
		if (converter != nullptr) {
			LObj::CArray<LObj::CPtr<const ICompoundCoordinatesConverter>> slots;
			for (int page = 0; page < 2; page++) {
				LObj::CPtr<CCompoundConverter> chain(new CCompoundConverter);
				chain->Append(chains[page]->GetStep(0));
				chain->Append(CreateShift(pageSize, slot, LObj::CPoint()).Ptr());
				slots.Add(LObj::CPtr<const ICompoundCoordinatesConverter>(chain.Ptr()));
			}
			converter->Append(LObj::CPtr<ICoordinatesConverter>(
			                      new CPagesConverter({slots[0], slots[1]}, SizeOf(image), slot, true))
			                      .Ptr());
		}
		return ImageFromMat(spread, image->GetFormat(), image);
	}
};

class CPolygonDecomposer : public IPolygonDecomposer
{
public:
	int Decompose(const LObj::CArray<LObj::CPoint>& outline, const IRegion* region,
	              const LObj::CRect& imageRect,
	              LObj::CArray<LObj::CArray<LObj::CPoint>>& quadrangles) const override
	{
		std::vector<cv::Point> points;
		for (const LObj::CPoint& point : outline) {
			points.emplace_back(point.x, point.y);
		}
		if (points.empty() && region != nullptr && !region->IsEmpty()) {
			LObj::CArray<LObj::CPoint> boundary;
			region->GetPolygon(boundary);
			for (const LObj::CPoint& point : boundary) {
				points.emplace_back(point.x, point.y);
			}
		}
		if (points.size() < 3) {
			return 0;
		}
		std::vector<cv::Point> polygon;
		cv::approxPolyDP(points, polygon, 0.02 * cv::arcLength(points, true), true);
		std::vector<cv::Point2f> corners;
		if (polygon.size() == 4 && cv::isContourConvex(polygon)) {
			corners.assign(polygon.begin(), polygon.end());
		} else {
			cv::Point2f box[4];
			cv::minAreaRect(points).points(box);
			corners.assign(box, box + 4);
		}
		const std::array<CFPoint, 4> ordered = orderCorners(corners);
		LObj::CArray<LObj::CPoint> quadrangle;
		for (const CFPoint& corner : ordered) {
			const LObj::CPoint point = rounded(corner);
			quadrangle.Add(LObj::CPoint(std::clamp(point.x, imageRect.left, imageRect.right),
			                            std::clamp(point.y, imageRect.top, imageRect.bottom)));
		}
		quadrangles.Add(quadrangle);
		return 1;
	}
};

} // namespace

LOBJ_REGISTER_CLASS(CCropHypothesis, L"Image.CropHypothesis");
LOBJ_REGISTER_CLASS(CCropParams, L"Image.CropParams");
LOBJ_REGISTER_CLASS(CCrop, L"Image.Crop");
LOBJ_REGISTER_CLASS(CFastCropParams, L"Image.FastCropParams");
LOBJ_REGISTER_CLASS(CFastCrop, L"Image.FastCrop");
LOBJ_REGISTER_CLASS(CProjectiveTransformationParamsFactory, L"Image.ProjectiveTransformationParamsFactory");
LOBJ_REGISTER_CLASS(CRemovePerspectiveDistortion, L"Image.RemovePerspectiveDistortion");
LOBJ_REGISTER_CLASS(CTwoPagesCropParams, L"Image.TwoPagesCropParams");
LOBJ_REGISTER_CLASS(CTwoPagesCropTransform, L"Image.TwoPagesCropTransform");
LOBJ_REGISTER_CLASS(CPolygonDecomposer, L"Image.PolygonDecomposerClass");

} // namespace Image::EngineServices
