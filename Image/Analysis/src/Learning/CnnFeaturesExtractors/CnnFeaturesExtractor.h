#pragma once
// The CNN features extractor ("Image.Analysis.CnnFeaturesExtractorClass"): the output of one of the
// five architectures' networks, taken from the patterns manager, for an image stretched to the
// network's input size (whole-image type) or for fourteen crops of a copy stretched to the scan size,
// the input size over 0.75 (multi-crop type): the four corners, the centre and the middles of the left
// and right sides, each followed by the same crop of the left-right mirrored copy, in one batch.
//
// The extractor runs its own copy of the network in place: one object extracts on one thread at a
// time, and so does everything that holds it (classifier models, classifiers, trainers).
//
// Archive form: small version 2, the architecture name, the extractor type as a small value. Version 1
// also held the input and scan sizes (two int32 each) after the name; they are read and recomputed.
// Loading initialises the extractor, which must be fresh.

#include <Image/CnnFeaturesExtractor.h>

#include <Image/Cnn/Storage.h>

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Values.h>

namespace Image {

// The architectures by value: rows in the order 0, 2, 1, 3, 4, closed by a row without a name.
struct CCnnNameEnumEntry
{
	int Value;
	const LObj::CUnicodeString* Name;
};
extern const CCnnNameEnumEntry CnnNameEnum[];

class CCnnFeaturesExtractor : public ICnnFeaturesExtractor
{
public:
	void Initialize(const LObj::CUnicodeString& architecture) override;
	void Initialize(TCnnName name) override;
	int GetFeatureVectorSize() const override;
	void ExtractRawFeatures(const IImage* image, LObj::CFastArray<float, 1>& features) const override;
	void SetExtractorType(TFeaturesExtractorType type) override;

	const LObj::CUnicodeString& GetArchitecture() const { return architecture; }
	TFeaturesExtractorType GetExtractorType() const { return extractorType; }
	LObj::CSize GetInputSize() const { return inputSize; }
	LObj::CSize GetScanSize() const { return scanSize; }

	// Every value at its index, zeros included.
	KelpML::CSparseFloatVector ExtractFeatures(const IImage* image) const;
	KelpML::CFloatVector ExtractDenseFeatures(const IImage* image) const;

	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr float cropRatio = 0.75f;
	static constexpr int cropCount = 14;

	LObj::CUnicodeString architecture;
	LObj::CPtr<Cnn::IStorage> network;
	LObj::CSize inputSize{-1, -1};
	LObj::CSize scanSize{-1, -1};
	int featureVectorSize = 0;
	bool isInitialized = false;
	TFeaturesExtractorType extractorType = FET_WholeImage;

	void runOnBlankInput();
	// The network's output for the image, all objects one after another.
	LObj::CPtr<KelpML::CDnnBlob> run(const IImage* image) const;
	LObj::CArray<LObj::CPtr<const IImage>> crops(const IImage* stretched) const;
};

} // namespace Image
