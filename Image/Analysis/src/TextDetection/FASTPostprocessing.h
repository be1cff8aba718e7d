#pragma once
// The FAST network's two probability maps turned into words. The kernel map is high on a shrunk core
// of each word, the text map on the whole word; words that touch merge in the text map but their
// kernels stay apart. Each text component claims the kernels whose centres lie in it and that it
// covers at least half; it becomes one word per kernel, is grown back across its line by the
// kernels' shrink ratio and mapped to the source image. One post-processor serves one network
// output, on one thread.

#include "FASTTextMetaparams.h"

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Image/CoordinatesConverters.h>
#include <Image/DetectedObjects.h>
#include <Image/Image.h>
#include <Image/Region.h>
#include <KelpML/Dnn/Blob.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

struct CFASTDetectionResult
{
	Cobalt::Geometry::CFixedPolygon<4> TextQuadrangle;
	Cobalt::Geometry::CFixedPolygon<4> KernelQuadrangle;
	// The mean probability inside the word.
	double Quality = 0;
	// The text component is narrower than it is tall.
	bool IsVertical = false;

	CFASTDetectionResult() = default;
	CFASTDetectionResult(const Cobalt::Geometry::CFixedPolygon<4>& text,
	                     const Cobalt::Geometry::CFixedPolygon<4>& kernel, double quality, bool isVertical);
	// Both quadrangles get bodies of their own.
	CFASTDetectionResult(const CFASTDetectionResult& other);
	CFASTDetectionResult& operator=(const CFASTDetectionResult& other);
};

class CFASTPostproseccor
{
public:
	// A component's centre in the point tree: a kernel's or a text component's index.
	struct CPointWithIndex
	{
		int x = 0;
		int y = 0;
		int32_t Index = 0;
		bool IsKernel = false;
	};

	// The blob: two float channels (kernel, text) per pixel of the network input, whose size the
	// converter (from the source image to the input) reports. Null arguments or another blob are the
	// internal error.
	CFASTPostproseccor(const CFASTTextMataparms* metaparams, const LObj::CPtr<const KelpML::CDnnBlob>& output,
	                   const ICompoundCoordinatesConverter* converter);

	// One FAST text object per word, in source-image coordinates.
	LObj::CPtr<IDetectedObjects> Process();

private:
	LObj::CPtr<const CFASTTextMataparms> metaparams;
	LObj::CPtr<const IImage> kernelMap;
	LObj::CPtr<const IImage> textMap;
	LObj::CPtr<const ICompoundCoordinatesConverter> converter;
	LObj::CRect mapRect;

	void getImagesFromBlob(const KelpML::CDnnBlob* blob);
	// The 8-connected areas where the map's probability is above one half.
	LObj::CArray<LObj::CPtr<const IRegion>> extractConnectedAreas(const IImage* map) const;
	// The corners of the region's rotated rectangle, normalised and clamped into the maps.
	Cobalt::Geometry::CFixedPolygon<4> regionToQuadrangle(const IRegion* region) const;
	LObj::CArray<CFASTDetectionResult> ectractWordsAreas() const;
	// The part of the word inside the kernel's bounding rectangle, as a quadrangle.
	Cobalt::Geometry::CFixedPolygon<4>
	splitWordByKernel(const IRegion* word, const Cobalt::Geometry::CFixedPolygon<4>& kernel) const;
	// The mean probability of the map over the quadrangle's pixels; 0 for a smaller side below 2.
	double estimateWordQuality(const IImage* map, const Cobalt::Geometry::CFixedPolygon<4>& quadrangle) const;
	bool isTrashObject(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle, int minSide) const;
	// Grown across the text line: a vertical word in width, any other in height.
	Cobalt::Geometry::CFixedPolygon<4> inflateWordArea(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
	                                                   double ratio, bool vertical) const;
	Cobalt::Geometry::CFixedPolygon<4> inflateWidth(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
	                                                double ratio) const;
	Cobalt::Geometry::CFixedPolygon<4> inflateHeight(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
	                                                 double ratio) const;
	void transformWordsToOriginal(LObj::CArray<CFASTDetectionResult>& words) const;
	LObj::CPtr<IDetectedObjects> constructTextObjects(const LObj::CArray<CFASTDetectionResult>& words) const;

	friend class CFASTPostproseccorTestAccess;
};

} // namespace Image
