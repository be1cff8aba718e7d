// Transformers that move pixels: stretching, rotation, cutting, mirroring, transposition, halving
// and the perspective warps. Each appends the exact mapping of its step.

#include "Params.h"
#include "Region.h"
#include "Transformer.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

namespace Image::EngineServices {

namespace {

// Rounds to the nearest whole side but never below 1, so a strong reduction still leaves a raster:
// 3 pixels at scale 0.1 give 0.3, which rounds to 0 and is raised to 1.
int roundedSide(double value)
{
	return std::max(1, static_cast<int>(std::lround(value)));
}

// Keeps the physical extent of a side: 300 over 1000 pixels becomes 150 over 500. The product is
// formed in double, so large sides cannot overflow an int; oldSide must not be zero.
int scaledResolution(int resolution, int newSide, int oldSide)
{
	return static_cast<int>(std::lround(static_cast<double>(resolution) * newSide / oldSide));
}

// A new image of the source's format holding the mat (black-and-white from a 0/255 mat) with the
// given resolutions.
LObj::CPtr<IImage> resultOf(const cv::Mat& mat, const IImage* source, int horizontal, int vertical)
{
	// Interpolated mats hold levels between 0 and 255, so black-and-white results are cut at 128:
	// 127 turns black, 128 stays white. The comparison yields 255 where the pixel is black, which
	// is the mask polarity passed on.
	if (source->GetFormat() == IF_BlackAndWhite) {
		cv::Mat black;
		cv::compare(mat, 128, black, cv::CMP_LT);
		return MaskToBWImage(black, horizontal, vertical);
	}
	return MatToImage(mat, horizontal, vertical);
}

// Carries the source's resolutions over unchanged, for steps that do not alter the scale or whose
// caller sets the resolutions afterwards.
LObj::CPtr<IImage> resultOf(const cv::Mat& mat, const IImage* source)
{
	const IImageInfo* info = source->GetImageInfo();
	return resultOf(mat, source, info->GetHorizontalResolution(), info->GetVerticalResolution());
}

// Area averaging when reducing, bilinear when enlarging; nearest neighbour on request. Resolutions
// (0, 0) follow the size.
LObj::CPtr<IImage> stretch(const IImage* image, const LObj::IObject* params,
                           ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IStretchParams, CStretchParams>(params);
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CSize from = SizeOf(image);
	// An explicit target size wins over the scale. With a scale each side is rounded on its own:
	// 101 x 50 at 0.5 becomes 51 x 25.
	const LObj::CSize to = settings->HasTargetSize()
	                           ? settings->GetTargetSize()
	                           : LObj::CSize(roundedSide(from.cx * settings->GetScale()),
	                                         roundedSide(from.cy * settings->GetScale()));
	// Checked before the converter is touched, so a refused size appends no step.
	LOBJ_CHECK(to.cx >= 1 && to.cx <= 32766 && to.cy >= 1);
	int horizontal = settings->GetHorizontalResolution();
	int vertical = settings->GetVerticalResolution();
	// The scale alone decides here, and resolutions given in the settings are overwritten. Taking
	// them from the rounded sides instead would turn 300 x 300 into 151 x 150 for the 101 x 50
	// image at 0.5.
	if (!settings->HasTargetSize()) {
		// One factor for both directions: equal resolutions stay equal, whatever the rounding of the sides.
		horizontal = std::max(
		    1, static_cast<int>(std::lround(info->GetHorizontalResolution() * settings->GetScale())));
		vertical =
		    std::max(1, static_cast<int>(std::lround(info->GetVerticalResolution() * settings->GetScale())));
	} else if (horizontal == 0 && vertical == 0) {
		// Each direction follows its own ratio, so a stretch that changes the proportions also
		// makes the two resolutions differ.
		horizontal = scaledResolution(info->GetHorizontalResolution(), to.cx, from.cx);
		vertical = scaledResolution(info->GetVerticalResolution(), to.cy, from.cy);
	}
	// Averaging is used only if neither side grows; an image that shrinks in one direction and
	// grows in the other is interpolated bilinearly. An unchanged size counts as a reduction.
	const int interpolation = settings->GetStretchMethod() == SM_Nearest ? cv::INTER_NEAREST
	                          : to.cx <= from.cx && to.cy <= from.cy     ? cv::INTER_AREA
	                                                                     : cv::INTER_LINEAR;
	AppendStep(converter, CreateResize(from, to));
	const cv::Mat source = PixelsOf(image);
	// Black-and-white goes through a separate mat because averaging and interpolation produce
	// greys, which resultOf has to threshold before the image is built.
	if (image->GetFormat() == IF_BlackAndWhite) {
		cv::Mat resized;
		cv::resize(source, resized, cv::Size(to.cx, to.cy), 0, 0, interpolation);
		return resultOf(resized, image, horizontal, vertical);
	}
	cv::Mat view;
	LObj::CPtr<CImageBase> result =
	    CreateImageWithView(image->GetFormat(), to.cx, to.cy, horizontal, vertical, view);
	// The view already has the requested size, so with a matching type cv::resize writes straight
	// into the result's pixels. A different size or type would make OpenCV allocate a new buffer
	// and leave the image unfilled.
	cv::resize(source, view, view.size(), 0, 0, interpolation);
	return LObj::CPtr<IImage>(result.Ptr());
}

// Positive angles turn clockwise as displayed. Quarter turns move the raster exactly; other angles
// enlarge the image to the rotated source's bounding box and fill what it does not cover.
LObj::CPtr<IImage> rotate(const IImage* image, const LObj::IObject* params,
                          ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IImageRotationParams, CRotationParams>(params);
	const LObj::CSize from = SizeOf(image);
	const double w = from.cx;
	const double h = from.cy;
	// The angle is rational, so the test for quarter turns is exact: 90 gives 1/1 and 45 gives
	// 1/2, with no tolerance needed.
	LObj::rational turns = settings->GetAngle() / LObj::rational(90);
	const cv::Mat source = PixelsOf(image);
	cv::Mat rotated;
	// Row by row, the matrix takes source points to result points. Coordinates run along pixel
	// edges, from 0 to w and 0 to h, hence offsets of w and h and not w - 1 and h - 1.
	std::array<double, 9> matrix{};
	LObj::CSize to;
	if (turns.denominator() == 1) {
		// The remainder keeps the sign of the numerator in C++, so 4 is added before the second
		// one: -90 gives -1, then 3, a counterclockwise turn; 450 gives 5, then 1.
		const int quarter = ((turns.numerator() % 4) + 4) % 4;
		switch (quarter) {
		case 0:
			rotated = source.clone();
			matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
			break;
		case 1:
			cv::rotate(source, rotated, cv::ROTATE_90_CLOCKWISE);
			// x' = h - y and y' = x: the top left corner (0, 0) lands on (h, 0), the top right of
			// the result.
			matrix = {0, -1, h, 1, 0, 0, 0, 0, 1};
			break;
		case 2:
			cv::rotate(source, rotated, cv::ROTATE_180);
			matrix = {-1, 0, w, 0, -1, h, 0, 0, 1};
			break;
		default:
			cv::rotate(source, rotated, cv::ROTATE_90_COUNTERCLOCKWISE);
			// x' = y and y' = w - x: the top right corner (w, 0) lands on (0, 0).
			matrix = {0, 1, 0, -1, 0, w, 0, 0, 1};
			break;
		}
		to = quarter % 2 == 0 ? from : LObj::CSize(from.cy, from.cx);
	} else {
		const double radians = settings->GetAngle().ToDouble() * std::numbers::pi / 180;
		const double c = std::cos(radians);
		const double s = std::sin(radians);
		// The bounding box is rounded to the nearest pixel, not up: 100 x 100 at 45 degrees needs
		// 141.42 and gets 141. Taking off 1e-9 makes an exact half, or one raised slightly by
		// floating-point noise, round down.
		to = LObj::CSize(roundedSide(std::abs(w * c) + std::abs(h * s) - 1e-9),
		                 roundedSide(std::abs(w * s) + std::abs(h * c) - 1e-9));
		// About the source centre onto the result centre; y downward makes this turn clockwise.
		const double tx = to.cx / 2.0 - (c * w / 2 - s * h / 2);
		// In the same 100 x 100 case tx is 70.5 and ty is 70.5 - 70.71 = -0.21, which puts the
		// source centre (50, 50) on (70.5, 70.5).
		const double ty = to.cy / 2.0 - (s * w / 2 + c * h / 2);
		matrix = {c, -s, tx, s, c, ty, 0, 0, 1};
		// OpenCV places whole coordinates at pixel centres while the matrix counts from pixel
		// edges, so only the warp gets the converted matrix; the converter below takes the
		// original. cv::warpAffine wants 2 x 3, hence the last row is dropped.
		const cv::Mat centre = ToCentreMatrix(matrix);
		cv::warpAffine(source, rotated, centre.rowRange(0, 2), cv::Size(to.cx, to.cy), cv::INTER_LINEAR,
		               cv::BORDER_CONSTANT, FillScalar(settings->GetFillColor(), image->GetFormat()));
	}
	AppendMatrix(converter, from, to, matrix);
	return resultOf(rotated, image);
}

LObj::CPtr<IImage> cut(const IImage* image, const LObj::IObject* params,
                       ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<ICutRectParams, CCutRectParams>(params);
	const LObj::CSize from = SizeOf(image);
	// Without a requested rectangle the whole image is copied. A requested one is clipped to the
	// image, so the row and column indices below stay inside it: 80 to 150 on a width of 100
	// becomes 80 to 100.
	LObj::CRect rect(0, 0, from.cx, from.cy);
	if (settings->HasRect()) {
		LOBJ_CHECK(rect.IntersectRect(rect, settings->GetRect()));
	}
	// The shift is negative because the corner (left, top) of the source becomes the origin of the
	// result.
	AppendStep(converter, CreateShift(from, rect.Size(), LObj::CPoint(-rect.left, -rect.top)));
	const IImageInfo* info = image->GetImageInfo();
	if (image->GetFormat() == IF_BlackAndWhite) {
		const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
		LOBJ_CHECK(reader != nullptr);
		LObj::CPtr<CBWImage> result(new CBWImage(rect.Width(), rect.Height(), info->GetHorizontalResolution(),
		                                         info->GetVerticalResolution()));
		// The kept columns form a row of a single run closed by the sentinel, so clipping a source
		// row is just an intersection of two run rows. With columns 10 to 50, a run 5 to 20 is cut
		// to 10 to 20 and then shifted to 0 to 10.
		const CRleStroke window[2] = {{static_cast<int16_t>(rect.left), static_cast<int16_t>(rect.right)},
		                              CRleStroke::Sentinel};
		CRuns runs;
		for (int y = rect.top; y < rect.bottom; y++) {
			IntersectRuns(reader->GetLine(y), window, runs);
			// The line is given back only after its runs have been intersected; the loop below
			// works on runs alone.
			reader->ReleaseLine(y);
			for (CRleStroke& run : runs) {
				run.Start = static_cast<int16_t>(run.Start - rect.left);
				run.End = static_cast<int16_t>(run.End - rect.left);
			}
			result->SetRow(y - rect.top, runs.data(), static_cast<int>(runs.size()));
		}
		return LObj::CPtr<IImage>(result.Ptr());
	}
	cv::Mat view;
	LObj::CPtr<IImage> result = NewImageLike(image, image->GetFormat(), rect.Size(), view);
	// Selecting the rectangle makes only a header over the source pixels. The copy then fills the
	// view, which has the rectangle's size.
	PixelsOf(image)(cv::Rect(rect.left, rect.top, rect.Width(), rect.Height())).copyTo(view);
	return result;
}

LObj::CPtr<IImage> mirror(const IImage* image, const LObj::IObject* params,
                          ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IMirrorParams, CMirrorParams>(params);
	const LObj::CSize size = SizeOf(image);
	const TMirrorType type = settings->GetMirrorType();
	const bool leftRight = type == MT_LeftRight || type == MT_Both;
	const bool topBottom = type == MT_TopBottom || type == MT_Both;
	cv::Mat flipped;
	// cv::flip takes 1 for left to right, 0 for top to bottom and a negative value for both at
	// once.
	cv::flip(PixelsOf(image), flipped, type == MT_LeftRight ? 1 : type == MT_TopBottom ? 0 : -1);
	// A mirrored axis maps x to size - x in edge coordinates: at width 10, pixel 0 covers 0 to 1
	// and ends up covering 9 to 10, which is pixel 9.
	AppendStep(converter, LObj::CPtr<ICoordinatesConverter>(
	                          new CAxisConverter(size, size, leftRight ? -1 : 1, leftRight ? size.cx : 0,
	                                             topBottom ? -1 : 1, topBottom ? size.cy : 0)));
	return resultOf(flipped, image);
}

// x and y swapped (any format; the name says black-and-white because that is its use).
LObj::CPtr<IImage> transpose(const IImage* image, const LObj::IObject* params,
                             ICompoundCoordinatesConverter* converter)
{
	CheckNoParams(params);
	const LObj::CSize size = SizeOf(image);
	// Swapping x and y needs no offset, since the origin stays where it is.
	AppendMatrix(converter, size, LObj::CSize(size.cy, size.cx), {0, 1, 0, 1, 0, 0, 0, 0, 1});
	const IImageInfo* info = image->GetImageInfo();
	if (image->GetFormat() == IF_BlackAndWhite) {
		// Through the run rows of a region: no bitmap in between.
		const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
		LOBJ_CHECK(reader != nullptr);
		// The runs of each line are taken over into rows before the line is released, because the
		// region needs all rows at once.
		std::vector<CRuns> rows(size.cy);
		for (int y = 0; y < size.cy; y++) {
			rows[y] = RunsOf(reader->GetLine(y));
			reader->ReleaseLine(y);
		}
		CRegion region;
		region.Assign(0, std::move(rows));
		region.Transpose();
		// The resolutions change places together with the sides, so each stays with its own
		// direction of the page.
		LObj::CPtr<CBWImage> result(
		    new CBWImage(size.cy, size.cx, info->GetVerticalResolution(), info->GetHorizontalResolution()));
		// Rows of the transposed region are columns of the source. Only those from Top to Bottom
		// are written; the others stay as the new image was created.
		for (int y = region.Top(); y < region.Bottom(); y++) {
			const CRuns runs = RunsOf(region.GetLine(y));
			result->SetRow(y, runs.data(), static_cast<int>(runs.size()));
		}
		return LObj::CPtr<IImage>(result.Ptr());
	}
	cv::Mat transposed;
	cv::transpose(PixelsOf(image), transposed);
	return resultOf(transposed, image, info->GetVerticalResolution(), info->GetHorizontalResolution());
}

// Half the sides, rounded up: 2 x 2 means (the last row and column repeated for odd sides), or
// for black-and-white a black pixel when enough of its block is black.
LObj::CPtr<IImage> scaleDownTwice(const IImage* image, const LObj::IObject* params,
                                  ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IScaleDownTwiceParams, CScaleDownTwiceParams>(params);
	const LObj::CSize from = SizeOf(image);
	const LObj::CSize to((from.cx + 1) / 2, (from.cy + 1) / 2);
	// The factor is exactly 0.5 even for odd sides: a width of 5 gives 3 result pixels, and the
	// source's right edge maps to 2.5, not to 3.
	AppendStep(converter, LObj::CPtr<ICoordinatesConverter>(new CAxisConverter(from, to, 0.5, 0, 0.5, 0)));
	const IImageInfo* info = image->GetImageInfo();
	// Rounded up like the sides, so a positive resolution never drops to 0: 300 gives 150, 75
	// gives 38, 1 stays 1.
	const int horizontal = (info->GetHorizontalResolution() + 1) / 2;
	const int vertical = (info->GetVerticalResolution() + 1) / 2;
	cv::Mat padded;
	// Adds one repeated row or column for an odd side and nothing for an even one. The reduction
	// is then by exactly 2, so area averaging takes the plain mean of each block.
	cv::copyMakeBorder(PixelsOf(image), padded, 0, to.cy * 2 - from.cy, 0, to.cx * 2 - from.cx,
	                   cv::BORDER_REPLICATE);
	if (image->GetFormat() == IF_BlackAndWhite) {
		// The mean of each 2 x 2 block of a 0/1 ink mat, times four, counts its black pixels.
		cv::Mat black;
		cv::compare(padded, 128, black, cv::CMP_LT);
		cv::Mat ink;
		black.convertTo(ink, CV_32F, 1.0 / 255);
		cv::Mat means;
		cv::resize(ink, means, cv::Size(to.cx, to.cy), 0, 0, cv::INTER_AREA);
		cv::Mat result;
		// Subtracting a half turns the strict comparison into "at least the threshold" and absorbs
		// float error in the means: for a threshold of 2 the limit is 1.5, so two black pixels
		// pass and one does not. Repeated edge pixels count as often as they occur in the block.
		cv::compare(means * 4, settings->GetBlackThreshold() - 0.5, result, cv::CMP_GT);
		return MaskToBWImage(result, horizontal, vertical);
	}
	cv::Mat view;
	LObj::CPtr<CImageBase> result =
	    CreateImageWithView(image->GetFormat(), to.cx, to.cy, horizontal, vertical, view);
	cv::resize(padded, view, view.size(), 0, 0, cv::INTER_AREA);
	return LObj::CPtr<IImage>(result.Ptr());
}

// Flattens a 3 x 3 matrix row by row: index 5 is row 1, column 2. The elements must be doubles, as
// cv::getPerspectiveTransform returns them.
std::array<double, 9> toArray(const cv::Mat& matrix)
{
	std::array<double, 9> values{};
	for (int i = 0; i < 9; i++) {
		values[i] = matrix.at<double>(i / 3, i % 3);
	}
	return values;
}

// The quadrangle made an upright rectangle; no image when it is not usable.
LObj::CPtr<IImage> removePerspective(const IImage* image, const LObj::IObject* params,
                                     ICompoundCoordinatesConverter* converter)
{
	LOBJ_CHECK(params != nullptr);
	const auto settings = ParamsOrDefaults<IPerspectiveRemovalParams, CPerspectiveRemovalParams>(params);
	// Leaves before any step is appended, so the converter is unchanged when the caller gets null.
	if (!settings->IsUsable()) {
		return nullptr;
	}
	cv::Point2f corners[4];
	for (int i = 0; i < 4; i++) {
		corners[i] = cv::Point2f(static_cast<float>(settings->GetCorner(i).x),
		                         static_cast<float>(settings->GetCorner(i).y));
	}
	auto length = [&corners](int a, int b) {
		return std::hypot(corners[a].x - corners[b].x, corners[a].y - corners[b].y);
	};
	LObj::CSize to = settings->GetOutputSize();
	// If either side is zero, both are derived, each as the mean of two opposite edges: a top of
	// 100 and a bottom of 120 give a width of 110.
	if (to.cx == 0 || to.cy == 0) {
		to = LObj::CSize(roundedSide((length(0, 1) + length(3, 2)) / 2),
		                 roundedSide((length(0, 3) + length(1, 2)) / 2));
	}
	// Fixes the order the corners must come in: top left, top right, bottom right, bottom left.
	// The far corners lie at the full width and height because coordinates run along pixel edges.
	const cv::Point2f target[4] = {{0, 0},
	                               {static_cast<float>(to.cx), 0},
	                               {static_cast<float>(to.cx), static_cast<float>(to.cy)},
	                               {0, static_cast<float>(to.cy)}};
	const std::array<double, 9> matrix = toArray(cv::getPerspectiveTransform(corners, target));
	// WarpImage also appends the matrix to the converter, so no step is added here; a second one
	// would apply the mapping twice.
	LObj::CPtr<IImage> result =
	    WarpImage(image, matrix, to, settings->GetInterpolation() == 1 ? cv::INTER_NEAREST : cv::INTER_LINEAR,
	              settings->GetReplicateBorder() ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT,
	              FillScalar(CColorValue::White(), image->GetFormat()), converter);
	// The warped image still carries the source's resolutions, so changing them means building a
	// new image from the same pixels.
	if (!settings->GetKeepResolution()) {
		const IImageInfo* info = image->GetImageInfo();
		const LObj::CSize from = SizeOf(image);
		cv::Mat pixels = PixelsOf(result.Ptr());
		result =
		    resultOf(pixels, result.Ptr(), scaledResolution(info->GetHorizontalResolution(), to.cx, from.cx),
		             scaledResolution(info->GetVerticalResolution(), to.cy, from.cy));
	}
	return result;
}

LObj::CPtr<IImage> projective(const IImage* image, const LObj::IObject* params,
                              ICompoundCoordinatesConverter* converter)
{
	LOBJ_CHECK(params != nullptr);
	const auto settings =
	    ParamsOrDefaults<IProjectiveTransformationParams, CProjectiveTransformationParams>(params);
	std::array<double, 9> matrix{};
	settings->GetMatrix(matrix.data());
	LObj::CSize to = settings->GetOutputSize();
	// A zero in either side selects the source's size for both.
	if (to.cx == 0 || to.cy == 0) {
		to = SizeOf(image);
	}
	const CRGBColor fill = settings->GetFillColor();
	// The top byte is 255 minus the weighted brightness; the weights add up to 1000 and the 500
	// rounds. Pure red gives 76745 / 1000 = 76, so 179, and white gives 0. The cast to uint32_t
	// before the shift by 24 keeps values above 127 out of an int's sign bit. The second argument
	// is 1 from a channel sum of 384 on, a mean of 128.
	const CColorValue fillValue(
	    uint32_t{fill.Red} << 16 | uint32_t{fill.Green} << 8 | fill.Blue |
	        uint32_t{static_cast<uint8_t>(255 -
	                                      (fill.Red * 299 + fill.Green * 587 + fill.Blue * 114 + 500) / 1000)}
	            << 24,
	    fill.Red + fill.Green + fill.Blue >= 384 ? 1u : 0u, 0);
	return WarpImage(image, matrix, to, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
	                 FillScalar(fillValue, image->GetFormat()), converter);
}

} // namespace

// The matrix takes source points to result points in edge coordinates and must be invertible,
// since OpenCV inverts it to find the source of each result pixel. The result keeps the source's
// resolutions, whatever the new size.
LObj::CPtr<IImage> WarpImage(const IImage* image, const std::array<double, 9>& matrix, const LObj::CSize& to,
                             int interpolation, int border, const cv::Scalar& fill,
                             ICompoundCoordinatesConverter* converter)
{
	// Comes first so that a size out of range neither appends a step nor allocates the result.
	LOBJ_CHECK(to.cx >= 1 && to.cx <= 32766 && to.cy >= 1 && to.cy <= 100000);
	AppendMatrix(converter, SizeOf(image), to, matrix);
	cv::Mat warped;
	// Black-and-white overrides the requested interpolation with nearest neighbour, so source
	// pixels keep their levels of 0 and 255 and edges gain no greys.
	cv::warpPerspective(PixelsOf(image), warped, ToCentreMatrix(matrix), cv::Size(to.cx, to.cy),
	                    image->GetFormat() == IF_BlackAndWhite ? cv::INTER_NEAREST : interpolation, border,
	                    fill);
	return resultOf(warped, image);
}

// The eight functions share one signature, which lets the same macro take them all. The string is
// the name a transformer is registered under, so it has to stay stable even if the function is
// renamed.
IMAGE_REGISTER_TRANSFORMER(stretch, L"Image.StretchTransformer");
IMAGE_REGISTER_TRANSFORMER(rotate, L"Image.RotationalImageTransformer");
IMAGE_REGISTER_TRANSFORMER(cut, L"Image.CutRectTransformer");
IMAGE_REGISTER_TRANSFORMER(mirror, L"Image.MirrorTransformer");
IMAGE_REGISTER_TRANSFORMER(transpose, L"Image.BWImageTransposingTransformer");
IMAGE_REGISTER_TRANSFORMER(scaleDownTwice, L"Image.ScaleDownTwiceTransformer");
IMAGE_REGISTER_TRANSFORMER(removePerspective, L"Image.PerspectiveRemovalTransformer");
IMAGE_REGISTER_TRANSFORMER(projective, L"Image.ProjectiveTransformation");

} // namespace Image::EngineServices
