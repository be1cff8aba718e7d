#pragma once
// What a glare network file carries about its heat values and, for the features network, the block
// grid its features were computed on ("Image.Analysis.GlareDetector.Metaparams").

#include <LObj/Object.h>

#include <array>
#include <cstdint>

namespace Image {

class CGlareDetectorMetaparams : public virtual LObj::IObject
{
public:
	static constexpr int FeatureGroupCount = 4;

	CGlareDetectorMetaparams() = default;
	CGlareDetectorMetaparams(int blockSize, int unsharpCoeff, int blackThreshold, int borderPercent,
	                         bool firstGroup, bool secondGroup, bool thirdGroup, bool fourthGroup,
	                         float glareThreshold)
	    : GlareThreshold(glareThreshold), BlockSize(blockSize), UnsharpCoeff(unsharpCoeff),
	      BlackThreshold(blackThreshold),
	      BorderPercent(borderPercent), FeatureGroups{firstGroup, secondGroup, thirdGroup, fourthGroup}
	{
	}

	// A heat value above it is glare.
	float GlareThreshold = -1.f;
	// The context collector's parameters of the features network's blocks.
	int32_t BlockSize = -1;
	int32_t UnsharpCoeff = -1;
	int32_t BlackThreshold = -1;
	int32_t BorderPercent = -1;
	// The feature groups the network was trained on. At least one is set in an exported network;
	// nothing else reads them.
	std::array<bool, FeatureGroupCount> FeatureGroups{};

	// Whether the network was exported with its metaparameters: every int set (not -1) and a
	// feature group chosen.
	bool AreSet() const;

	// Version 0: the threshold as float32, the four ints as int32 in the order above, the four
	// switches as a byte each. A refused archive changes nothing.
	void Serialize(LObj::CArchive& archive) override;
};

} // namespace Image
