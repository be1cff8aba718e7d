/*
 * Finds document pages in an image and straightens them, each page being a quadrangle of four
 * corners listed from the top left clockwise. The croppers get corners from FindPage or from the
 * caller, derive an output size from the side lengths, and build a matrix that takes the corners
 * onto an upright rectangle. That matrix then drives a warp, a coordinates converter or an
 * algorithm object, so pixels and coordinates follow the same mapping. Corner positions are
 * measured on pixel edges, so the right and bottom borders lie at the full width and height. The
 * classes are reached from elsewhere by the names registered at the end.
 */
#include "PageFinder.h"
#include "Params.h"
#include "Region.h"
#include "Transformer.h"

#include <Image/DocumentCrop.h>
#include <LObj/Archive.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace Image::EngineServices {

namespace {

double distance(const CFPoint& a, const CFPoint& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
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
	// Pairs with `corners` by index: top left, top right, bottom right, bottom left. Another order
	// would mirror or twist the result.
	const std::vector<cv::Point2f> to = {{0, 0}, {w, 0}, {w, h}, {0, h}};
	const cv::Mat m = cv::getPerspectiveTransform(from, to);
	std::array<double, 9> matrix{};
	for (int i = 0; i < 9; i++) {
		// The 3 x 3 result is unrolled row by row: i = 5 is row 1, column 2, the vertical shift.
		matrix[i] = m.at<double>(i / 3, i % 3);
		// Stops a solution with infinite or NaN entries before it reaches a warp or a converter.
		LOBJ_CHECK(std::isfinite(matrix[i]));
	}
	return matrix;
}

// Rounds a length to whole pixels, but never below 1: 2.5 gives 3 and 0.3 gives 1. Callers rely on
// this for non-empty matrices and for dividing by a side.
int side(double length)
{
	return std::max(1, static_cast<int>(std::lround(length)));
}

// Width is the mean of the top and bottom sides, height the mean of the left and right ones. The
// corners (0, 0), (100, 0), (90, 50), (10, 50) have a top of 100, a bottom of 80 and two slanted
// sides of about 50.99, which gives 90 x 51.
LObj::CSize meanSides(const std::array<CFPoint, 4>& c)
{
	return LObj::CSize(side((distance(c[0], c[1]) + distance(c[3], c[2])) / 2),
	                   side((distance(c[0], c[3]) + distance(c[1], c[2])) / 2));
}

// Walks the corners and requires the turn at each to have the same sign, so either direction round
// the page passes. A repeated corner, three corners in line or a NaN coordinate counts as no turn
// and fails.
bool isConvex(const std::array<CFPoint, 4>& c)
{
	int sign = 0;
	for (int i = 0; i < 4; i++) {
		const CFPoint& a = c[i];
		const CFPoint& b = c[(i + 1) % 4];
		const CFPoint& d = c[(i + 2) % 4];
		// The cross product of two successive edges. For (0, 0), (10, 0), (10, 10), (0, 10) it is
		// 100 each time; with the last two corners swapped the second turn becomes -100 and the
		// shape is rejected as crossing itself.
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

// The outcome of a page search as a plain editable record. It does not check the shape of the
// corners; CCrop::Crop does that when it uses them.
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

	void Serialize(LObj::CArchive& archive) override
	{
		// Read into a copy so that a failed read leaves this object as it was.
		CCropHypothesis read = *this;
		// The same calls store and load, so their order is the record layout.
		archive.SerializeVersion(0);
		for (LObj::CPoint& corner : read.corners) {
			archive.Serialize(corner);
		}
		archive.Serialize(read.confidence);
		for (bool& flag : read.flags) {
			archive.Serialize(flag);
		}
		archive.Serialize(read.found);
		archive.Serialize(read.attribute);
		if (archive.IsLoading()) {
			// Non-finite numbers are refused before the assignment, so the object changes only
			// once the whole record has been read and accepted.
			if (!std::isfinite(read.confidence) || !std::isfinite(read.attribute)) {
				archive.ThrowBadArchive();
			}
			*this = read;
		}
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

// Settings are addressed by sparse position numbers; a position outside the table fails the check,
// both on setting and on getting.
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
	// Defaults in the order of `positions`: position 14 is found at index 3 and so starts as 2.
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

LObj::CPoint rounded(const CFPoint& point)
{
	return LObj::CPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
}

class CCrop : public ICrop
{
public:
	// Turns the settings into a page search and copies its result into a new hypothesis. Null
	// params mean the defaults of CCropParams.
	LObj::CPtr<ICropHypothesis> FindHypothesis(const IImage* image, const ICropParams* params) const override
	{
		LOBJ_CHECK(image != nullptr);
		const CCropParams defaults;
		const ICropParams& settings = params != nullptr ? *params : defaults;
		const cv::Mat pixels = ImageToMat(image);
		CPageSearch search;
		// Setting 0 switches the search on. When it is zero the corners are those of the whole
		// image, and the flags, confidence and found state stay as a fresh CPageSearch has them.
		if (settings.GetSetting(0) != 0) {
			CPageSearchSettings page;
			// The fraction is dropped: 2.9 becomes 2.
			page.BlurRadius = static_cast<int>(settings.GetSetting(14));
			page.TolerancePercent = settings.GetSetting(18);
			page.MarginPercent = settings.GetSetting(9);
			page.ExpectedAspect = settings.GetSetting(13);
			search = FindPage(pixels, page);
		} else {
			search.Corners = {CFPoint(0, 0), CFPoint(pixels.cols, 0), CFPoint(pixels.cols, pixels.rows),
			                  CFPoint(0, pixels.rows)};
		}
		LObj::CPtr<CCropHypothesis> hypothesis(new CCropHypothesis);
		for (int i = 0; i < 4; i++) {
			// A hypothesis holds whole pixels, so a later Crop works from rounded corners.
			hypothesis->SetCorner(i, rounded(search.Corners[i]));
			hypothesis->SetCornerFlag(i, search.Exact[i]);
		}
		hypothesis->SetConfidence(search.Confidence);
		hypothesis->SetFound(search.Found);
		return LObj::CPtr<ICropHypothesis>(hypothesis.Ptr());
	}

	// Accepts any hypothesis with convex corners, whether found by the search or set by hand;
	// IsFound is not consulted.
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
		// The replicating border asks for the nearest edge pixels where a corner lies outside the
		// image.
		return WarpImage(image, rectifyingMatrix(corners, size), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE,
		                 whiteFor(image), converter);
	}
};

class CFastCropParams : public IFastCropParams
{
public:
	void SetMinAreaShare(double value) override
	{
		// The comparison also turns away NaN.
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

// A quick search on a reduced gray copy. It returns only corners and a proportion; no pixels are
// cropped.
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
		// The longer side is brought down to 512: 2048 x 1024 gets a scale of 0.25 and becomes 512
		// x 256. The limit of 1 keeps small images from being enlarged.
		const double scale = std::min(1.0, 512.0 / std::max(gray.cols, gray.rows));
		cv::Mat small = gray;
		if (scale < 1) {
			cv::resize(gray, small, cv::Size(side(gray.cols * scale), side(gray.rows * scale)), 0, 0,
			           cv::INTER_AREA);
		}
		CPageSearchSettings page;
		page.BlurRadius = 1;
		page.MinShare = minShare;
		const CPageSearch search = FindPage(small, page);
		std::array<LObj::CPoint, 4> points{};
		for (int i = 0; i < 4; i++) {
			// Scaled back by the real sizes of both images, not by `scale`, because each side was
			// rounded on its own. A 1000 x 333 image shrinks to 512 x 170; its bottom edge at 170
			// returns to exactly 333, while 170 / 0.512 would give about 332.
			const CFPoint corner(search.Corners[i].x * gray.cols / small.cols,
			                     search.Corners[i].y * gray.rows / small.rows);
			points[i] = rounded(corner);
		}
		// Width over height of the found page, or 0 when none was found; the corners are returned
		// in both cases. The division is sound because meanSides gives at least 1.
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

// Packs a straightening into an algorithm object to be run later. A target size takes precedence;
// without one the size is measured from the corners, with the height replaced when a ratio is set.
class CProjectiveTransformationParamsFactory : public IProjectiveTransformationParamsFactory
{
public:
	void SetTargetSize(const LObj::CSize& size) override
	{
		// Zero for both sides means that the size is to be measured; a single zero is refused,
		// since CreateAlgorithm tests only cx.
		LOBJ_CHECK((size.cx == 0 && size.cy == 0) || (size.cx > 0 && size.cy > 0));
		targetSize = size;
	}
	void SetAspectRatio(double ratio) override
	{
		// Zero keeps the measured height.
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
				// Clamping comes before measuring, so the output size matches the corners really
				// used. In an image 1000 wide, x = 1010 becomes 1000 and x = -5 becomes 0.
				points[i] = CFPoint(std::clamp<double>(points[i].x, 0, imageSize.cx),
				                    std::clamp<double>(points[i].y, 0, imageSize.cy));
			}
		}
		LObj::CSize size = targetSize;
		if (size.cx == 0) {
			size = meanSides(points);
			if (aspectRatio > 0) {
				// Here the ratio is width over height: a width of 1000 with 1.25 gives a height of
				// 800. CRemovePerspectiveDistortion and the two-page crop take it the other way
				// round.
				size.cy = side(size.cx / aspectRatio);
			}
		}
		LObj::CPtr<CProjectiveTransformationParams> params(new CProjectiveTransformationParams);
		params->SetMatrix(rectifyingMatrix(points, size).data());
		params->SetOutputSize(size);
		LObj::CPtr<IAlgorithm> algorithm =
		    LObj::CheckedCast<IAlgorithm>(LObj::DoCreateObject(L"Image.AlgorithmClass"));
		LOBJ_CHECK(algorithm != nullptr);
		// The transformer's name and the type of the parameters belong together; change one only
		// with the other.
		algorithm->SetTransformerClassName(L"Image.ProjectiveTransformation");
		algorithm->SetParams(params.Ptr());
		return algorithm;
	}

private:
	LObj::CSize targetSize;
	double aspectRatio = 0;
};

// Straightens one quadrangle given corner by corner. The setters may come in any order, as the
// shape is checked only when a converter or an image is made.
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
	void SetOutputSize(const LObj::CSize& size) override
	{
		LOBJ_CHECK((size.cx == 0 && size.cy == 0) || (size.cx > 0 && size.cy > 0));
		outputSize = size;
	}
	// An explicit size wins. Otherwise the width is measured from the top and bottom sides and the
	// height follows from the ratio, here height over width: a width of 1000 with 1.42 gives 1420.
	// The left and right sides are not measured.
	LObj::CSize GetOutputSize() const override
	{
		if (outputSize.cx > 0) {
			return outputSize;
		}
		const int width = side((distance(corners[0], corners[1]) + distance(corners[3], corners[2])) / 2);
		return LObj::CSize(width, side(width * aspectRatio));
	}
	// Uses the same size and matrix as Apply, so its coordinates fit the image Apply returns as
	// long as the setters are not called in between.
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
	LObj::CSize outputSize;
};

class CTwoPagesCropParams : public ITwoPagesCropParams
{
public:
	void SetOffset(double value) override
	{
		// marginFor divides by 1 - 2 * offset, which must stay above zero.
		LOBJ_CHECK(value >= 0 && value < 0.5);
		offset = value;
	}
	double GetOffset() const override { return offset; }
	void SetFillColor(const CColorValue& color) override { fill = color; }
	CColorValue GetFillColor() const override { return fill; }
	// The count is fixed; any number but 2 fails the check.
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
	double offset = 0;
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

// The margin m around pages of the size in a spread of (w + 2m) x (h + 2m) pixels such that
// m = round((w + 2m + h + 2m) f / 2): what a cut of that fraction of the spread's mean side takes off.
// As f < 0.5, m - round(...) grows by 0 or 1 with m: the walk from below the real solution
// m* = (w + h) f / (2 (1 - 2f)) stops at the smallest integer one.
int marginFor(const LObj::CSize& pagesSize, double fraction)
{
	const double sides = pagesSize.cx + pagesSize.cy;
	const auto taken = [&](int m) { return static_cast<int>(std::lround((sides + 4.0 * m) * fraction / 2)); };
	// Each step of the margin closes the gap to `taken` by this much on average, so the start is
	// moved back by its reciprocal, rounded up, and one more.
	const double slope = 1 - 2 * fraction;
	int margin = std::max(0, static_cast<int>(sides * fraction / (2 * slope) - std::ceil(1 / slope) - 1));
	// With sides adding up to 1000 and a fraction of 0.1 the walk starts at 59, where 62 is taken,
	// and stops at 62: the spread's sides then add up to 1248, and a tenth of their mean is 62.4.
	// A fraction of 0 gives 0 at once.
	while (margin != taken(margin)) {
		margin++;
	}
	return margin;
}

// Straightens two pages of one image to a common size and places them side by side in a spread
// with an equal margin all round.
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
				// The borders themselves are allowed, so a page may reach x = width or y = height.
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
		// The null test must come first, since SizeOf needs the image. Pages that IsApplicable
		// turns down fail the check here, so callers can ask it beforehand.
		LOBJ_CHECK(image != nullptr && IsApplicable(SizeOf(image), params));
		const std::array<CFPoint, 4> pages[2] = {pageCorners(*params, 0), pageCorners(*params, 1)};
		// Both pages get the height of the taller one and a width from the ratio, here height over
		// width. Heights of 1400 and 1380 with the default ratio give two pages of 990 x 1400.
		const int height = std::max(meanSides(pages[0]).cy, meanSides(pages[1]).cy);
		const LObj::CSize pageSize(side(height / params->GetAspectRatio()), height);
		const LObj::CSize pagesSize(2 * pageSize.cx, pageSize.cy);
		const int margin = marginFor(pagesSize, params->GetOffset());
		const LObj::CSize spreadSize(pagesSize.cx + 2 * margin, pagesSize.cy + 2 * margin);
		const cv::Scalar fill = FillScalar(params->GetFillColor(), image->GetFormat());
		const cv::Mat source = PixelsOf(image);
		// Filled first, so the margin keeps the fill colour after the pages are copied in.
		cv::Mat spread(spreadSize.cy, spreadSize.cx, source.type(), fill);
		std::vector<LObj::CPtr<const ICompoundCoordinatesConverter>> chains;
		for (int page = 0; page < 2; page++) {
			const std::array<double, 9> matrix = rectifyingMatrix(pages[page], pageSize);
			LObj::CPtr<CCompoundConverter> chain(new CCompoundConverter);
			// The chain maps source points to one page's own coordinates; the place within the
			// spread is added by the steps appended below.
			chain->Append(LObj::CPtr<ICoordinatesConverter>(
			                  new CMatrixConverter(SizeOf(image), pageSize, matrix.data()))
			                  .Ptr());
			chains.emplace_back(chain.Ptr());
			cv::Mat warped;
			cv::warpPerspective(source, warped, ToCentreMatrix(matrix), cv::Size(pageSize.cx, pageSize.cy),
			                    image->GetFormat() == IF_BlackAndWhite ? cv::INTER_NEAREST : cv::INTER_LINEAR,
			                    cv::BORDER_CONSTANT, fill);
			// The rectangle has the size and type of `warped`, so the copy lands in the spread
			// itself. With a margin of 62 and pages 990 wide, the second page starts at x = 1052.
			warped.copyTo(spread(cv::Rect(margin + page * pageSize.cx, margin, pageSize.cx, pageSize.cy)));
		}
		if (converter != nullptr) {
			// The order matters: first from the source to the joined pages, then from there to the
			// spread by the margin. The top left corner of the second page goes to (990, 0) and
			// then to (1052, 62).
			converter->Append(
			    LObj::CPtr<ICoordinatesConverter>(new CPagesConverter(chains, SizeOf(image), pageSize, true))
			        .Ptr());
			converter->Append(CreateShift(pagesSize, spreadSize, LObj::CPoint(margin, margin)).Ptr());
		}
		return ImageFromMat(spread, image->GetFormat(), image);
	}
};

// Reduces an outline to a single quadrangle, so despite the list it fills, the result is 0 or 1.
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
		// The region serves only when the outline has no points; an outline of one or two points
		// is not replaced and gives 0.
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
		// Corners may move by 2% of the closed perimeter: for a square with a side of 100 that is
		// 8 pixels, enough to drop small notches.
		cv::approxPolyDP(points, polygon, 0.02 * cv::arcLength(points, true), true);
		std::vector<cv::Point2f> corners;
		if (polygon.size() == 4 && cv::isContourConvex(polygon)) {
			corners.assign(polygon.begin(), polygon.end());
		} else {
			// Any other shape is replaced by the smallest rotated rectangle round the original
			// points, which can reach past the image and is clamped below.
			cv::Point2f box[4];
			cv::minAreaRect(points).points(box);
			corners.assign(box, box + 4);
		}
		const std::array<CFPoint, 4> ordered = OrderCorners(corners);
		LObj::CArray<LObj::CPoint> quadrangle;
		for (const CFPoint& corner : ordered) {
			const LObj::CPoint point = rounded(corner);
			quadrangle.Add(LObj::CPoint(std::clamp(point.x, imageRect.left, imageRect.right),
			                            std::clamp(point.y, imageRect.top, imageRect.bottom)));
		}
		// Added after whatever the caller's list already holds.
		quadrangles.Add(quadrangle);
		return 1;
	}
};

} // namespace

// The classes have internal linkage, so these names are the way to create them from other sources;
// a changed name breaks its users at run time, not at build time. CFastCropResult is absent
// because it has no default constructor and CFastCrop makes it directly.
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
