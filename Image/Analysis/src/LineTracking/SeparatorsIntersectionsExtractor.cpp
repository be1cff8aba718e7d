/*
 * Finds ruling-line junctions by bringing the page to a fixed working size, searching it for line
 * segments and crossing the two directions. Gray conversion and stretching are both given the
 * converter, which MergeIntersections uses at the end to express junctions in the caller's
 * coordinates. Every distance in the parameters is therefore measured in working pixels. The
 * crossings are located once on the vertical and once on the horizontal separators, and the merge
 * relies on seeing both lists.
 */
#include "SeparatorsIntersectionsExtractor.h"
#include "SeparatorsIntersectionsSteps.h"

#include <ImageServicesFacades.h>
#include <OrientedGradientCalculator.h>

#include <Image/LineAlgorithms.h>
#include <LObj/Errors.h>

#include <cstdlib>

namespace Image::FixedForms {

using Cobalt::Geometry::CFSegment;

namespace {

// The sum of the working image's sides: forms are searched at one scale whatever their resolution.
constexpr double WorkingSidesSum = 2750;

// The Otsu threshold of the image's gradient magnitudes: it parts the ruling lines' edges from the
// paper's noise.
int gradientThreshold(const IImage* image)
{
	// The threshold is taken from the magnitude image alone; the two directional images are needed
	// only as outputs of the gradient calculation.
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const LObj::CPtr<IImage> horizontal = services->CreateGrayImage(width, height, 0, 0);
	const LObj::CPtr<IImage> vertical = services->CreateGrayImage(width, height, 0, 0);
	const LObj::CPtr<IImage> magnitude = services->CreateGrayImage(width, height, 0, 0);
	COrientedGradientCalculator().CalculateDirectedGradients(image, horizontal.Ptr(), vertical.Ptr(),
	                                                         magnitude.Ptr());
	return FacadesDetail::CreateByName<IOtsuThresholdFinder>(L"Image.OtsuThresholdFinder")
	    ->GetThreshold(magnitude.Ptr());
}

// The form preset of the line finder.
LObj::CPtr<ILineFinderNewParams> formLineFinderParams(int threshold)
{
	const auto params = FacadesDetail::CreateByName<ILineFinderNewParams>(L"Image.LineFinderNewParams");
	// For a threshold of 0 to 255 this is 255 minus the threshold: 40 gives 215.
	params->SetBackgroundComplement(~threshold & 0xFF);
	params->SetBorderBand(13);
	params->SetMinLength(17);
	params->SetLineWidth(5);
	return params;
}

} // namespace

void CSeparatorsIntersectionsExtractor::DetectFeaturePoints(const IImage* image,
                                                            LObj::CArray<CFeaturePoint>& points)
{
	LOBJ_CHECK(image != nullptr);
	// Checked up front so that a zero extension fails on every image; ExtendLineSegment would
	// notice it only once a line had been found.
	LOBJ_CHECK(params.SegmentExtension != 0);
	converter = CreateConverter();
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	// A page of 2480 x 3508 has the side sum 5988, so the scale is about 0.459 and the working
	// image about 1139 x 1611. A smaller page is enlarged by the same rule.
	const double scale = WorkingSidesSum / (std::abs(width) + std::abs(height));
	const LObj::CPtr<IImage> working =
	    StretchImage(ConvertToGrayImage(image, converter.Ptr()).Ptr(), scale, SM_Default, converter.Ptr());

	CSegments vertical;
	CSegments horizontal;
	findLines(working.Ptr(), vertical, horizontal);
	// Each direction is filtered by itself because the limit comes from the mean turn against that
	// direction's own axis.
	FilterBySkew(vertical, true);
	FilterBySkew(horizontal, false);
	LObj::CArray<CSeparator> verticalSeparators;
	LObj::CArray<CSeparator> horizontalSeparators;
	FindSeparators(vertical, params.SegmentJoinDistance, true, verticalSeparators);
	FindSeparators(horizontal, params.SegmentJoinDistance, false, horizontalSeparators);

	LObj::CArray<CFPoint> crossings;
	for (int v = 0; v < verticalSeparators.Size(); v++) {
		for (int h = 0; h < horizontalSeparators.Size(); h++) {
			// Segments are crossed rather than spans, since a span may bridge a gap or cut across
			// offset segments. Overlapping segments can yield nearly the same crossing several
			// times; the merge collapses these.
			const CSegments& verticalSegments = verticalSeparators[v].Segments;
			const CSegments& horizontalSegments = horizontalSeparators[h].Segments;
			for (int i = 0; i < verticalSegments.Size(); i++) {
				for (int j = 0; j < horizontalSegments.Size(); j++) {
					CFPoint crossing;
					if (Cobalt::Geometry::TryIntersect(verticalSegments[i], horizontalSegments[j],
					                                   crossing)) {
						crossings.Add(crossing);
					}
				}
			}
		}
	}
	LObj::CArray<CIntersection> onVertical;
	LObj::CArray<CIntersection> onHorizontal;
	// A crossing whose two separators are both kept lands in both lists and so counts twice in the
	// merge, which is enough for a junction by itself.
	GetPointLocationOnSeparator(verticalSeparators, crossings, params.SegmentExtension, onVertical);
	GetPointLocationOnSeparator(horizontalSeparators, crossings, params.SegmentExtension, onHorizontal);
	MergeIntersections(onVertical, onHorizontal, params.JunctionMergeDistance, converter.Ptr(), points);
}

void CSeparatorsIntersectionsExtractor::findLines(const IImage* image, CSegments& vertical,
                                                  CSegments& horizontal)
{
	LOBJ_CHECK(image != nullptr);
	threshold = gradientThreshold(image);
	const LObj::CPtr<IRegion> region = CreateRegion();
	region->SetRect(LObj::CRect(0, 0, image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight()));
	const auto finder = FacadesDetail::CreateByName<ILineFinderNew>(L"Image.LineFinderNew");
	finder->SetParams(formLineFinderParams(threshold).Ptr());
	int mode = 2;
	finder->FindLines(image, mode, region.Ptr());
	LObj::CArray<LObj::CPtr<const IImageCurve>> curves;
	finder->GetLines(curves);
	CSegments segments;
	for (int i = 0; i < curves.Size(); i++) {
		LOBJ_CHECK(curves[i] != nullptr && curves[i]->GetPointCount() >= 2);
		// Only the two end points of a curve are used, so any bend between them is lost. The
		// extension lets lines that stop just short of each other still cross: with 5, a gap of 4
		// pixels is closed.
		const LObj::CPoint& first = curves[i]->GetPoints()[0];
		const LObj::CPoint& last = curves[i]->GetPoints()[curves[i]->GetPointCount() - 1];
		segments.Add(ExtendLineSegment(CFSegment(CFPoint(first.x, first.y), CFPoint(last.x, last.y)),
		                               params.SegmentExtension));
	}
	SplitLines(segments, vertical, horizontal);
}

} // namespace Image::FixedForms
