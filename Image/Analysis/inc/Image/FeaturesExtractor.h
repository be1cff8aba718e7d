#pragma once
// Feature-point extractors and their parameters. A caller hands an image to SetImage, asks for
// points with DetectFeaturePoints and then for one descriptor per point with ComputeDescriptors,
// after which point i and descriptor i belong together (the extractor may drop or move points).

#include <Image/FeaturePoint.h>
#include <Image/Image.h>
#include <Image/PointDescriptor.h>
#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Object.h>

#include <cstdint>

namespace Image {

class IDetectedObjects;
class IRegion;

class IFeaturesDetectorParams : public virtual LObj::IObject
{
public:
	virtual int GetFeaturePointCount() const = 0;
	virtual void SetFeaturePointCount(int count) = 0;
	~IFeaturesDetectorParams() override = default;
};

class IFeaturesExtractor : public virtual LObj::IObject
{
public:
	virtual void SetImage(const IImage* image, const LObj::IObject* params) = 0;
	virtual void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                                 LObj::CArray<CFeaturePoint>& points) = 0;
	virtual bool IsBinaryDescriptor() const = 0;
	// Bits of a binary descriptor, or floats of a float one.
	virtual int GetDescriptorSize() const = 0;
	virtual void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                                LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) = 0;
	// Size × this factor is on one scale for every extractor.
	virtual double GetScaleNormalizationFactor() const = 0;
	~IFeaturesExtractor() override = default;
};

// Extractors that must recognise their own points put a tag into the high byte of Id and the
// helper library's index of the point into the low 24 bits.
constexpr int KazePointIdTag = 0x1000000;
constexpr int AkazePointIdTag = 0x2000000;
constexpr int PointIdIndexMask = 0xFFFFFF;

inline int ComposeFeaturePointId(int tag, int index)
{
	LOBJ_CHECK(index >= 0 && index <= PointIdIndexMask);
	return tag + index;
}

// AKAZE and KAZE (read by SetImage).
enum TAKAZEDescriptorType : int
{
	ADT_Float = 0,  // 64 floats
	ADT_Binary = 1, // 486 bits
};

class IAKAZEDetectorParams : public virtual LObj::IObject
{
public:
	virtual double GetDetectorThreshold() const = 0;
	virtual void SetDetectorThreshold(double threshold) = 0;
	virtual TAKAZEDescriptorType GetDescriptorType() const = 0;
	virtual void SetDescriptorType(TAKAZEDescriptorType type) = 0;
	~IAKAZEDetectorParams() override = default;
};

// ORB.
enum TCornerScoreType : int
{
	CST_Harris = 0,
	CST_Fast = 1,
};

class IORBDetectorParams : public IFeaturesDetectorParams
{
public:
	virtual double GetPyramidScaleFactor() const = 0;
	virtual void SetPyramidScaleFactor(double factor) = 0;
	virtual int GetPyramidLevelCount() const = 0;
	virtual void SetPyramidLevelCount(int count) = 0;
	virtual int GetEdgeThreshold() const = 0;
	virtual void SetEdgeThreshold(int threshold) = 0;
	virtual TCornerScoreType GetScoreType() const = 0;
	virtual void SetScoreType(TCornerScoreType type) = 0;
};

// ORB description (read by ComputeDescriptors).
class IORBExtractorParams : public virtual LObj::IObject
{
public:
	virtual int GetGeneratingPointCount() const = 0;
	virtual void SetGeneratingPointCount(int count) = 0;
	virtual int GetPatchSize() const = 0;
	virtual void SetPatchSize(int size) = 0;
	~IORBExtractorParams() override = default;
};

// SIFT.
class ISIFTDetectorParams : public IFeaturesDetectorParams
{
public:
	virtual int GetOctaveLayerCount() const = 0;
	virtual void SetOctaveLayerCount(int count) = 0;
	virtual double GetContrastThreshold() const = 0;
	virtual void SetContrastThreshold(double threshold) = 0;
	virtual double GetEdgeThreshold() const = 0;
	virtual void SetEdgeThreshold(double threshold) = 0;
	virtual double GetSigma() const = 0;
	virtual void SetSigma(double sigma) = 0;
};

// BRISK. A point count of -1 detects at the fixed threshold; any other count searches the threshold
// that gives that many points, up to the upper boundary (-1: none). Uniform detection over-detects
// and thins the points out evenly over a grid.
class IBriskDetectorParams : public IFeaturesDetectorParams
{
public:
	virtual int GetFeaturePointCountUpperBoundary() const = 0;
	virtual void SetFeaturePointCountUpperBoundary(int boundary) = 0;
	virtual int GetThreshold() const = 0;
	virtual void SetThreshold(int threshold) = 0;
	virtual int GetNOctaves() const = 0;
	virtual void SetNOctaves(int octaves) = 0;
	virtual bool GetOnlyPointsWithDescriptors() const = 0;
	virtual void SetOnlyPointsWithDescriptors(bool only) = 0;
	virtual bool GetEnableUniformPointsDetection() const = 0;
	virtual void SetEnableUniformPointsDetection(bool enable) = 0;
};

// FAST: the segment test on a copy whose larger side is at most MaxImageSize, once per threshold
// in list order until a pass finds the point count.
class IFASTDetectorParams : public IFeaturesDetectorParams
{
public:
	virtual int GetMaxImageSize() const = 0;
	virtual void SetMaxImageSize(int size) = 0;
	virtual void GetFASTThresholds(LObj::CArray<int>& thresholds) const = 0;
	virtual void SetFASTThresholds(const LObj::CArray<int>& thresholds) = 0;
};

// SURF of the image services (TARF types 3, 4 and 6).
class ISURFDetectorParams : public IFeaturesDetectorParams
{
public:
	virtual double GetDetectionThreshold() const = 0;
	virtual void SetDetectionThreshold(double threshold) = 0;
};

// TARF: triplets of a blob point and two corner points around it. The type chooses the blob detector
// and the descriptors; BRISK always finds the corners.
enum TTarfDetectorsAndDescriptorsTypes : int
{
	TDDT_Sift = 0,          // SIFT blobs; BRISK corners
	TDDT_AkazeBinary = 1,   // AKAZE blobs with 486-bit descriptors
	TDDT_AkazeFloat = 2,    // AKAZE blobs with 64 floats
	TDDT_Surf = 3,          // SURF extractor blobs
	TDDT_SurfDetector = 4,  // SURF detector blobs, SURF extractor descriptors
	TDDT_SiftCorners = 5,   // SIFT blobs; corners described by SIFT after BRISK oriented them
	TDDT_SurfWithBrisk = 6, // SURF blobs that BRISK can describe, described by BRISK
};

class ITARFDetectorParams : public IFeaturesDetectorParams
{
public:
	virtual TTarfDetectorsAndDescriptorsTypes GetDetectorsAndDescriptorsTypes() const = 0;
	virtual void SetDetectorsAndDescriptorsTypes(TTarfDetectorsAndDescriptorsTypes type) = 0;
	virtual int GetNumberOfBlobPoints() const = 0;
	virtual void SetNumberOfBlobPoints(int count) = 0;
	virtual int GetNumberOfTopCornerPoints() const = 0;
	virtual void SetNumberOfTopCornerPoints(int count) = 0;
	virtual bool IsAdditionalBlurEnabled() const = 0;
	virtual void SetAdditionalBlurEnabled(bool enabled) = 0;
	virtual bool IsAddMarginsEnabled() const = 0;
	virtual void SetAddMarginsEnabled(bool enabled) = 0;
};

class ITARFFeaturesExtractor : public virtual LObj::IObject
{
public:
	virtual void SetImage(const IImage* image) = 0;
	// The features of the image set last, in its coordinates.
	virtual void DetectFeaturePoints(const ITARFDetectorParams* params,
	                                 LObj::CArray<CTARFFeature>& features) = 0;
	~ITARFFeaturesExtractor() override = default;
};

// Word centroids: one point per word blob of a page after the text has been smeared. The point
// count is whatever the page yields: its getter and setter raise the internal error.
class IWordCentroidDetectorParams : public IFeaturesDetectorParams
{
public:
	enum TMethodType : int32_t
	{
		MT_GaussianBlur = 0,  // smoothing, then binarisation
		MT_MorphoFilters = 1, // binarisation, garbage removal, closing
	};
	virtual TMethodType GetMethodParameter() const = 0;
	virtual void SetMethodParameter(TMethodType method) = 0;
	// Text size in pixels; -1: estimated from the image.
	virtual int GetTextSizeParameter() const = 0;
	virtual void SetTextSizeParameter(int size) = 0;
};

// The word-centroid extractor: SetImage takes an IWordCentroidDetectorParams and fixes the text size.
class IWordCentroidFeaturesExtractor : public IFeaturesExtractor
{
public:
	// Even; -1 before the first SetImage.
	virtual int GetTextSize() const = 0;
};

// Fixed (printed, ruled) forms: SRIF points are text-region centres or ruling-line junctions, each
// described by the angles and distance ratios of its nearest neighbours; markup points are the
// centres of the form's field regions.
enum TSRIFNeighboursType : int32_t
{
	SNT_MarkupPoints = 0,  // the centres of the field regions
	SNT_FeaturePoints = 1, // the described points, the point itself excluded
};

// The descriptor's shape: N neighbours (PointsCount), taken k at a time (CombinationsSize). Any value
// is stored; the limits hold when descriptors are computed.
class ISRIFDescriptorParams : public virtual LObj::IObject
{
public:
	virtual int GetPointsCount() const = 0;
	virtual void SetPointsCount(int count) = 0;
	virtual int GetCombinationsSize() const = 0;
	virtual void SetCombinationsSize(int size) = 0;
	virtual TSRIFNeighboursType GetPointsType() const = 0;
	virtual void SetPointsType(const TSRIFNeighboursType& type) = 0;
	~ISRIFDescriptorParams() override = default;
};

// Detection parameters of both fixed-form extractors; the base point count plays no part.
class IFixedFormsFeaturesDetectorParams : public IFeaturesDetectorParams
{
public:
	virtual void GetFieldsRegions(LObj::CArray<LObj::CPtr<const IRegion>>& regions) const = 0;
	virtual void SetFieldsRegions(const LObj::CArray<LObj::CPtr<const IRegion>>& regions) = 0;
	// Expected to be an ISRIFDescriptorParams; any object, or none, is stored.
	virtual LObj::CPtr<const LObj::IObject> GetSRIFParams() const = 0;
	virtual void SetSRIFParams(const LObj::IObject* params) = 0;
	// The detected text regions whose centres are the points; null is the internal error. The
	// extractors only read the list.
	virtual void SetTextRegions(const IDetectedObjects* regions) = 0;
	virtual LObj::CPtr<IDetectedObjects> GetTextRegions() const = 0;
};

} // namespace Image
