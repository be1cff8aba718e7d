#pragma once
// The language-group post-processor: the feature vectors of the classified patches of all scales
// laid out as ten feature maps (a language-group and a text-size map per scale), run with the
// prepared page through the page network, whose 13 probabilities become the detected groups.

#include "LanguageGroup.Preprocessor.h"

#include <Image/Cnn/Storage.h>

#include <KelpML/Dnn/Blob.h>

#include <LObj/BitSet.h>
#include <LObj/Map.h>
#include <LObj/Strings.h>

namespace Image::Cnn {
class CImageRunner;
}

namespace Image::LanguageGroup {

// The groups the page network scores: 0 to 12.
constexpr int PostProcessedGroupCount = 13;
constexpr int ScaleCount = 5;

// A group is detected only when its probability is greater than its threshold.
extern const std::array<float, PostProcessedGroupCount> LangGroupAcceptThreshold;
// Page-network inputs, indexed by scale index (0: the smallest patches).
extern const std::array<const char*, ScaleCount> LanguageGroupScaleFeatureNames;
extern const std::array<const char*, ScaleCount> TextSizeScaleFeatureNames;
extern const char* const PageImageInputName;
extern const char* const LanguageGroupOutputName;

class CPostProcessor
{
public:
	struct CResult
	{
		LObj::CBitSet<PostProcessedGroupCount> Groups;
		std::array<float, PostProcessedGroupCount> Probabilities{};
	};

	CResult PostProcess(const IImage* preparedImage, const CScaleContexts& contexts,
	                    const LObj::CBitSet<LanguageGroupCount>& permitted) const;

private:
	friend class CPostProcessorTestAccess;
	using CInputBlobs = LObj::CMap<LObj::CString, LObj::CPtr<KelpML::CDnnBlob>>;

	// In cells of the smallest scale's grid.
	LObj::CSize calculateMaxGridSize(const CScaleContexts& contexts) const;
	void createInputFeaturesBlobs(const LObj::CSize& gridSize, CInputBlobs& blobs,
	                              KelpML::IMathEngine& engine) const;
	void fillInputBlobs(CInputBlobs& blobs, const CScaleContexts& contexts) const;
	void setNetInputs(const IImage* preparedImage, const CInputBlobs& blobs, Cnn::CImageRunner& runner) const;
	CResult resultOf(const KelpML::CDnnBlob& output,
	                 const LObj::CBitSet<LanguageGroupCount>& permitted) const;
};

} // namespace Image::LanguageGroup
