/*
 * Turns a line through a blob into the numbers by which the line classifier judges it as a card
 * edge. The constructor computes the gradient matrices of the picture and copies the heat map
 * once; each GetLineFeatures call then walks one line over them. A first pass gathers samples,
 * sums and maxima, and a second one over the stored samples gives the spreads. The running sums
 * are members, so one object serves one call at a time.
 */
#include "LanternIDCropLineFeatures.h"

#include <ImageServicesFacades.h>
#include <OrientedGradientCalculator.h>
#include <RasterLineSegmentIterator.h>

#include <Cobalt.Geometry.PolygonRelations.h>
#include <Image/ImageServices.h>

#include <cmath>

namespace Image {

namespace {

// Copies the rows without padding, so pixel (x, y) lies at y * width + x of the matrix's values.
// The offset is widened before the multiplication to keep large images from overflowing an int.
void readGrayImageInArray(const IImage* image, CMatrixContainer<unsigned char>& matrix)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	matrix.SetSize(height, width);
	for (int y = 0; y < height; y++) {
		const uint8_t* row = reader->GetLine(y);
		std::copy(row, row + width, matrix.GetValues().GetPtr() + static_cast<ptrdiff_t>(y) * width);
		reader->ReleaseLine(y);
	}
}

// Half away from zero: v + 0.5 above 0, else v - 0.5, truncated.
int roundedCoordinate(double value)
{
	return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

} // namespace

void CGradients::SetGradientsForImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const LObj::CPtr<IImage> horizontal = services->CreateGrayImage(width, height, 0, 4);
	const LObj::CPtr<IImage> vertical = services->CreateGrayImage(width, height, 0, 4);
	const LObj::CPtr<IImage> magnitude = services->CreateGrayImage(width, height, 0, 4);
	COrientedGradientCalculator().CalculateDirectedGradients(image, horizontal.Ptr(), vertical.Ptr(),
	                                                         magnitude.Ptr());
	readGrayImageInArray(horizontal.Ptr(), first);
	readGrayImageInArray(vertical.Ptr(), second);
	readGrayImageInArray(magnitude.Ptr(), nonOriented);
}

Cobalt::Geometry::CFVector CGradients::GetGradientVector(const LObj::CPoint& p) const
{
	// A byte of 228 reads as +100 and one of 28 as -100, so the sign tells the direction of the
	// change.
	return Cobalt::Geometry::CFVector(first(p.x, p.y) - 128.0, second(p.x, p.y) - 128.0);
}

CLanternIDCropLineFeatures::CLanternIDCropLineFeatures(const IImage* image, const IImage* heatMap)
{
	// The gradients go first because the size check at the end compares the heat matrix with
	// theirs.
	SetGradientsForImage(image);
	LOBJ_CHECK(heatMap != nullptr);
	LOBJ_CHECK(heatMap->GetFormat() == IF_Gray);
	readGrayImageInArray(heatMap, heat);
	LOBJ_CHECK(heat.GetWidth() == first.GetWidth() && heat.GetHeight() == first.GetHeight());
}

KelpML::CFloatVector CLanternIDCropLineFeatures::GetLineFeatures(const Cobalt::Geometry::CFLine& line,
                                                                 const IRegion* region)
{
	// Without this reset the samples of the previous line would leak into the means, maxima and
	// spreads of this one.
	initCounts();
	LObj::CArray<double> features;
	generateFeatures(line, region, features);
	KelpML::CFloatVector vector(FeatureCount);
	for (int i = 0; i < FeatureCount; i++) {
		vector.SetAt(i, static_cast<float>(features[i]));
	}
	return vector;
}

void CLanternIDCropLineFeatures::initCounts()
{
	meanS0 = meanS1 = meanHeat = meanS2 = 0;
	maxS0 = maxS1 = maxS2 = 0;
	count = 0;
	samples.DeleteAll();
}

void CLanternIDCropLineFeatures::calcGradFeatures(const Cobalt::Geometry::CFLine& line, const IRegion* region)
{
	LOBJ_CHECK(region != nullptr);
	const LObj::CRect bounds = region->GetBoundingRect();
	// The bounding box excludes its right and bottom edges; taking one off keeps the rounded chord
	// ends on pixels the matrices have.
	const CFRect box(bounds.left, bounds.top, bounds.right - 1, bounds.bottom - 1);
	// The line must meet the box. The post-processing tests this with TryIntersect on the same box
	// before it asks for features.
	const Cobalt::Geometry::CFSegment chord = Cobalt::Geometry::Intersect(line, box);
	const LObj::CPoint from(roundedCoordinate(chord.start.x), roundedCoordinate(chord.start.y));
	const LObj::CPoint to(roundedCoordinate(chord.end.x), roundedCoordinate(chord.end.y));
	const Cobalt::Geometry::CFVector normal(line.A, line.B);
	const Cobalt::Geometry::CFVector direction(line.B, -line.A);
	for (Image::CRasterLineSegmentIterator walk(from, to);; walk.Next()) {
		const LObj::CPoint p = walk.GetCurrentPt();
		const Cobalt::Geometry::CFVector g = GetGradientVector(p);
		// For a vertical line with normal (1, 0) and a gradient of (100, 0), s0 is 100 / 128 =
		// 0.78 and s1 is 0: an edge along the line raises s0, one across it raises s1. Diagonal
		// gradients can exceed 1, up to about 1.41.
		const double s0 = std::abs(normal.x * g.x + normal.y * g.y) / 128;
		const double s1 = std::abs(direction.x * g.x + direction.y * g.y) / 128;
		const double s2 = GetNonOrientedGradient(p) / 255.0;
		meanHeat += heat(p.x, p.y) / 255.0;
		samples.Add(LObj::CVector<double, 3>{s0, s1, s2});
		meanS0 += s0;
		meanS1 += s1;
		meanS2 += s2;
		maxS0 = std::max(maxS0, s0);
		maxS1 = std::max(maxS1, s1);
		maxS2 = std::max(maxS2, s2);
		count++;
		// The end is tested after the sample is taken, so a chord of a single pixel still counts
		// once and the divisions below have a divisor.
		if (walk.IsAtTheEnd()) {
			break;
		}
	}
	LOBJ_CHECK(count != 0);
	meanS0 /= count;
	meanS1 /= count;
	meanHeat /= count;
	meanS2 /= count;
}

void CLanternIDCropLineFeatures::generateFeatures(const Cobalt::Geometry::CFLine& line, const IRegion* region,
                                                  LObj::CArray<double>& features)
{
	calcGradFeatures(line, region);
	LOBJ_CHECK(count != 0);
	double spreadS0 = 0;
	double spreadS1 = 0;
	double spreadS2 = 0;
	// The spreads need the finished means, which is why the samples were kept. They divide by the
	// full count: s0 values of 0.2 and 0.6 have the mean 0.4 and the spread 0.2.
	for (const LObj::CVector<double, 3>& sample : samples) {
		spreadS0 += (sample[0] - meanS0) * (sample[0] - meanS0);
		spreadS1 += (sample[1] - meanS1) * (sample[1] - meanS1);
		// Around the mean heat: the trained classifier's definition.
		spreadS2 += (sample[2] - meanHeat) * (sample[2] - meanHeat);
	}
	// The line y = 0; the cosine against it is 1 for a level line and 0 for an upright one.
	const Cobalt::Geometry::CFLine horizontal(0, 1, 0);
	features = {meanS0,
	            meanS1,
	            meanHeat,
	            meanS2,
	            maxS0,
	            maxS1,
	            maxS2,
	            line.AcuteAngleCosine(horizontal),
	            std::sqrt(spreadS0 / count),
	            std::sqrt(spreadS1 / count),
	            std::sqrt(spreadS2 / count)};
}

} // namespace Image
