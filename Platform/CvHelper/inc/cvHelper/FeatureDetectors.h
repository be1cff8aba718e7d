#pragma once
// The feature detectors and descriptors of the helper library. Each object keeps the image it was
// given and the results of its last detection and description; indices name items of those results.

#include <cvHelper/Records.h>

#include <cstdint>

namespace cvHelper {

// AKAZE. Described binary points carry 486 bits in 61 bytes, least significant bit first within a
// byte; described angles are in radians (negative for none).
struct CAkazeParams
{
	double threshold;
	int32_t descriptorType; // 0: 64 floats, 1: 486 bits
};

class IAKAZEFeaturePointsDetector
{
public:
	static constexpr int BinaryDescriptorBytes = 61;
	static constexpr int FloatDescriptorSize = 64;

	virtual ~IAKAZEFeaturePointsDetector() = default;
	virtual void SetImage(const CImageView* image, const CAkazeParams& params) = 0;
	virtual void Detect() = 0;
	virtual int GetKeyPointCount() const = 0;
	virtual CCvKeyPoint GetKeyPoint(int index) const = 0;
	// Indices into the last detection (null when the count is 0).
	virtual void Describe(const int* indices, int count) = 0;
	virtual int GetDescribedCount() const = 0;
	// `id` is the index of the key point that was asked for.
	virtual void GetDescribedBinaryPoint(int index, int& id, CCvKeyPoint& keyPoint, uint8_t* bytes) const = 0;
	virtual void GetDescribedFloatPoint(int index, int& id, CCvKeyPoint& keyPoint, float* values) const = 0;
};

// KAZE: as AKAZE, with 64-float descriptors only.
struct CKazeParams
{
	double threshold;
};

class IKAZEFeaturePointsDetector
{
public:
	static constexpr int DescriptorSize = 64;

	virtual ~IKAZEFeaturePointsDetector() = default;
	virtual void SetImage(const CImageView* image, const CKazeParams& params) = 0;
	virtual void Detect() = 0;
	virtual int GetKeyPointCount() const = 0;
	virtual CCvKeyPoint GetKeyPoint(int index) const = 0;
	virtual void Describe(const int* indices, int count) = 0;
	virtual int GetDescribedCount() const = 0;
	virtual void GetDescribedPoint(int index, int& id, CCvKeyPoint& keyPoint, float* values) const = 0;
};

// BRISK: a key point is describable when description keeps it.
class IBRISKFeaturePointsDetector
{
public:
	static constexpr int DescriptorBytes = 64;

	virtual ~IBRISKFeaturePointsDetector() = default;
	virtual void SetImage(const CImageView* image) = 0;
	virtual void Detect(int threshold, int octaveCount) = 0;
	virtual int GetKeyPointCount() const = 0;
	virtual CCvKeyPoint GetKeyPoint(int index) const = 0;
	virtual int GetDescribableKeyPointCount() const = 0;
	virtual CCvKeyPoint GetDescribableKeyPoint(int index) const = 0;
	virtual void Describe(const CCvKeyPoint* keyPoints, int count) = 0;
	virtual int GetDescribedCount() const = 0;
	virtual void GetDescribedPoint(int index, CCvKeyPoint& keyPoint, uint8_t* bytes) const = 0;
	// Writes the describable ones of the key points to `result` (room for `count`); returns how many.
	virtual int Filter(const CCvKeyPoint* keyPoints, int count, CCvKeyPoint* result) const = 0;
};

// ORB.
struct COrbDetectionParams
{
	int32_t featureCount;
	double scaleFactor;
	int32_t levelCount;
	int32_t edgeThreshold;
	int32_t scoreType; // 0 Harris, 1 FAST
};

struct COrbDescriptionParams
{
	int32_t generatingPointCount; // 2, 3 or 4
	int32_t patchSize;
};

class IORBFeaturePointsExtractor
{
public:
	static constexpr int DescriptorBytes = 32;

	virtual ~IORBFeaturePointsExtractor() = default;
	virtual void SetImage(const CImageView* image) = 0;
	virtual void Detect(const COrbDetectionParams* params) = 0;
	virtual int GetKeyPointCount() const = 0;
	virtual CCvKeyPoint GetKeyPoint(int index) const = 0;
	virtual void Describe(const COrbDescriptionParams* params, const CCvKeyPoint* keyPoints, int count) = 0;
	virtual int GetDescribedCount() const = 0;
	virtual void GetDescribedPoint(int index, CCvKeyPoint& keyPoint, uint8_t* bytes) const = 0;
};

// SIFT. Descriptors are scaled to unit Euclidean length.
struct CSiftDetectionParams
{
	int32_t featureCount;
	int32_t octaveLayerCount;
	double contrastThreshold;
	double edgeThreshold;
	double sigma;
};

class ISIFTFeaturePointsExtractor
{
public:
	static constexpr int DescriptorSize = 128;

	virtual ~ISIFTFeaturePointsExtractor() = default;
	virtual void SetImage(const CImageView* image) = 0;
	virtual void Detect(const CSiftDetectionParams* params) = 0;
	virtual int GetKeyPointCount() const = 0;
	virtual CCvKeyPoint GetKeyPoint(int index) const = 0;
	virtual void Describe(const CCvKeyPoint* keyPoints, int count) = 0;
	// Never more than were given to Describe.
	virtual int GetDescribedCount() const = 0;
	virtual void GetDescribedPoint(int index, CCvKeyPoint& keyPoint, float* values) const = 0;
};

} // namespace cvHelper
