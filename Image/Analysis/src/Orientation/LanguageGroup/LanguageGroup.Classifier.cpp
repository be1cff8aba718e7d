/*
 * Runs gray patches through a neural network and turns its four named outputs into classification
 * results. A run goes in a fixed order: the runner gets its input, RunOnce computes, and COutputs
 * then copies the outputs to host memory, from which ResultOf picks the values of one object.
 * Object i of the batch is patch i, so a single patch is simply object 0. The scores also yield a
 * deviation, which tells peaked scores from even ones.
 */
#include "LanguageGroup.Classifier.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Image::LanguageGroup {

namespace {

const char* const languageGroupOutput = "LanguageGroup";
const char* const languageGroupFeaturesOutput = "LanguageGroupFeatures";
const char* const textSizeOutput = "TextSize";
const char* const textSizeFeaturesOutput = "TextSizeFeatures";

// Population standard deviation; the sums are taken in single precision in index order, the rest
// in double, and a variance that rounding made slightly negative counts as 0.
template <size_t N> double deviation(const std::array<float, N>& values)
{
	// Equal scores give 0 and a single dominant score gives the largest value: for four scores 1,
	// 0, 0, 0 the mean is 0.25, the mean square 0.25, and the result sqrt(0.25 - 0.0625), about
	// 0.433.
	float sum = 0;
	float squares = 0;
	for (const float value : values) {
		sum += value;
		squares += value * value;
	}
	const double mean = static_cast<double>(sum) / N;
	return std::sqrt(std::max(0.0, static_cast<double>(squares) / N - mean * mean));
}

// One output of the last run, copied to the host once.
class COutput
{
public:
	COutput(const Cnn::CImageRunner& runner, const char* name)
	{
		const LObj::CPtr<KelpML::CDnnBlob> blob = runner.GetOutputResult(name);
		LOBJ_CHECK(blob != nullptr);
		channels = blob->GetChannelsCount();
		objectSize = blob->GetObjectSize();
		objectCount = blob->GetObjectCount();
		// The buffer holds all objects one after another, so later reads need neither the runner
		// nor the blob.
		values.SetSize(blob->GetDataSize());
		blob->CopyTo(values.GetPtr());
	}

	// The first N values of the object; the output must have N channels.
	template <size_t N> std::array<float, N> Scores(int object) const
	{
		// The channel check catches a network whose class count differs from N; the size check
		// keeps the copy below inside the object.
		LOBJ_CHECK(channels == static_cast<int>(N));
		LOBJ_CHECK(objectSize >= static_cast<int>(N));
		const float* first = objectData(object);
		std::array<float, N> scores;
		std::copy(first, first + N, scores.begin());
		return scores;
	}

	LObj::CArray<float> Object(int object) const
	{
		const float* first = objectData(object);
		LObj::CArray<float> result;
		result.SetSize(objectSize);
		std::copy(first, first + objectSize, result.GetPtr());
		return result;
	}

private:
	int channels = 0;
	int objectSize = 0;
	int objectCount = 0;
	LObj::CArray<float> values;

	const float* objectData(int object) const
	{
		LOBJ_CHECK(object >= 0 && object < objectCount);
		// Objects lie objectSize values apart; the index is widened before the multiplication so
		// that a large batch cannot overflow int.
		return values.GetPtr() + static_cast<ptrdiff_t>(object) * objectSize;
	}
};

// The four outputs of the patch network after a run.
struct COutputs
{
	explicit COutputs(const Cnn::CImageRunner& runner)
	    : LanguageGroup(runner, languageGroupOutput),
	      LanguageGroupFeatures(runner, languageGroupFeaturesOutput), TextSize(runner, textSizeOutput),
	      TextSizeFeatures(runner, textSizeFeaturesOutput)
	{
	}

	// The classification of object `object`.
	CPatchClassificationResult ResultOf(int object) const
	{
		CPatchClassificationResult result;
		result.LanguageGroupScores = LanguageGroup.Scores<LanguageGroupCount>(object);
		result.LanguageGroupDeviation = deviation(result.LanguageGroupScores);
		result.LanguageGroupFeatures = LanguageGroupFeatures.Object(object);
		result.TextSizeScores = TextSize.Scores<TextSizeClassCount>(object);
		// The first of equal largest scores wins.
		const auto& sizes = result.TextSizeScores;
		result.TextSizeClass = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
		result.TextSizeDeviation = deviation(result.TextSizeScores);
		result.TextSizeFeatures = TextSizeFeatures.Object(object);
		return result;
	}

	COutput LanguageGroup;
	COutput LanguageGroupFeatures;
	COutput TextSize;
	COutput TextSizeFeatures;
};

} // namespace

LObj::CPtr<Cnn::IStorage> CClassifier::GetClassificationNet() const
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	return patterns->LoadMutableExportedCnn(L"Image.PatchLanguageGroupsClassifier.cnnmodel");
}

CPatchClassificationResult CClassifier::ClassifyPatch(const IImage* patch, Cnn::IStorage* net) const
{
	LOBJ_CHECK(patch != nullptr);
	LOBJ_CHECK(net != nullptr);
	Cnn::CImageRunner runner(net);
	runner.SetInput(patch);
	runner.RunOnce(false);
	// The patch is a batch of one, hence object 0.
	return COutputs(runner).ResultOf(0);
}

CPatchClassificationResult CClassifier::ClassifyPatch(const IImage* patch) const
{
	// The network is requested on each call; a caller with several patches can get it once and
	// pass it to the other overload or to ClassifyPatches.
	const LObj::CPtr<Cnn::IStorage> net = GetClassificationNet();
	return ClassifyPatch(patch, net.Ptr());
}

void CClassifier::ClassifyPatches(const LObj::CArray<LObj::CPtr<const IImage>>& patches, Cnn::IStorage* net,
                                  LObj::CArray<CClassifiedPatch>& results) const
{
	LOBJ_CHECK(net != nullptr);
	// The caller sizes the results beforehand, because only their Result field is written below;
	// the rectangle, row, column and scale index set when the patch was cut stay intact.
	LOBJ_CHECK(results.Size() == patches.Size());
	LOBJ_CHECK(!patches.IsEmpty());
	Cnn::CImageRunner runner(net);
	runner.SetInput(patches);
	runner.RunOnce(false);
	const COutputs outputs(runner);
	for (int i = 0; i < patches.Size(); i++) {
		results[i].Result = outputs.ResultOf(i);
	}
}

} // namespace Image::LanguageGroup
