/*
 * Runs the defect network on single patches and turns its outputs into two feature vectors and a
 * description. Each request builds a CRunPatch, whose constructor loads the network, checks the
 * patch and runs once; the outputs are then read from it by the names in the metaparameters. The
 * batch call repeats this patch by patch. Results are gathered in locals and handed to the caller
 * at the end, so a failed check leaves the caller's arrays untouched.
 */
#include "PatchDetectDetector.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <KelpML/Dnn/Blob.h>

#include <utility>

namespace Image::DefectDetector {

namespace {

const wchar_t DefectNetworkFile[] = L"DefectDetector.cnnmodel";
constexpr int DescriptionScores = 6;

// The network has run on one patch of its size.
struct CRunPatch
{
	// Has to live as long as the two members below: Metaparams is a bare pointer obtained from it,
	// and Runner is given it as one. Being declared first, it is destroyed last.
	LObj::CPtr<Cnn::IStorage> Network;
	const CDefectDetectorMetaparams* Metaparams = nullptr;
	Cnn::CImageRunner Runner;

	explicit CRunPatch(const IImage* patch)
	{
		const LObj::CPtr<CImageAnalysisPatternsManager> patterns =
		    CImageAnalysisPatternsManager::GetObjectW();
		LOBJ_CHECK(patterns != nullptr);
		Network = patterns->LoadMutableExportedCnn(DefectNetworkFile);
		LOBJ_CHECK(Network != nullptr);
		Metaparams = dynamic_cast<const CDefectDetectorMetaparams*>(Network->GetMetaparamsObject());
		LOBJ_CHECK(Metaparams != nullptr);
		LOBJ_CHECK(patch != nullptr);
		const IImageInfo* info = patch->GetImageInfo();
		// The patch is not scaled here; its height and width must both equal the network's patch
		// size exactly.
		LOBJ_CHECK(info->GetHeight() == Metaparams->PatchSize);
		LOBJ_CHECK(info->GetWidth() == Metaparams->PatchSize);
		Runner.SetCnn(Network.Ptr());
		Runner.SetInput(patch);
		Runner.RunOnce(false);
	}

	LObj::CArray<float> Output(const LObj::CString& name) const
	{
		const LObj::CPtr<KelpML::CDnnBlob> blob = Runner.GetOutputResult(name);
		LOBJ_CHECK(blob != nullptr);
		LObj::CArray<float> values;
		// Sized to the whole blob before the copy, because CopyTo receives only a bare pointer to
		// write to.
		values.SetSize(blob->GetDataSize());
		blob->CopyTo(values.GetPtr());
		return values;
	}

	LObj::CVector<float, DescriptionScores> Scores(const LObj::CString& name) const
	{
		const LObj::CArray<float> values = Output(name);
		// Keeps the loop below within the output: a network with another number of scores raises
		// instead.
		LOBJ_CHECK(values.Size() == DescriptionScores);
		LObj::CVector<float, DescriptionScores> scores;
		for (int i = 0; i < DescriptionScores; i++) {
			scores[i] = values[i];
		}
		return scores;
	}
};

} // namespace

void CPatchDetectDetector::CalculateFeatures(const IImage* patch, LObj::CArray<float>& features1,
                                             LObj::CArray<float>& features2, CPatchInfo& info) const
{
	const CRunPatch run(patch);
	LObj::CArray<float> first = run.Output(run.Metaparams->FirstOutputName);
	LObj::CArray<float> second = run.Output(run.Metaparams->SecondOutputName);
	// All three outputs come from the single run made by the constructor.
	const CPatchInfo description = translate(run.Scores(run.Metaparams->ThirdOutputName), run.Metaparams);
	features1 = std::move(first);
	features2 = std::move(second);
	info = description;
}

void CPatchDetectDetector::CalculateFeatures(const LObj::CArray<LObj::CPtr<const IImage>>& patches,
                                             LObj::CArray<LObj::CArray<float>>& features1,
                                             LObj::CArray<LObj::CArray<float>>& features2,
                                             LObj::CArray<CBlock>& blocks) const
{
	const int count = patches.Size();
	LObj::CArray<LObj::CArray<float>> first;
	LObj::CArray<LObj::CArray<float>> second;
	LObj::CArray<CPatchInfo> descriptions;
	first.SetSize(count);
	second.SetSize(count);
	descriptions.SetSize(count);
	for (int i = 0; i < count; i++) {
		// The network runs once for each patch. If a later patch raises, the results of the
		// earlier ones are dropped with the locals.
		CalculateFeatures(patches[i].Ptr(), first[i], second[i], descriptions[i]);
	}
	features1 = std::move(first);
	features2 = std::move(second);
	blocks.SetSize(count);
	for (int i = 0; i < count; i++) {
		// Only Info is assigned, so whatever else a block held stays.
		blocks[i].Info = descriptions[i];
	}
}

CPatchDetectDetector::CPatchInfo CPatchDetectDetector::DetectDefects(const IImage* patch) const
{
	const CRunPatch run(patch);
	return translate(run.Scores(run.Metaparams->ThirdOutputName), run.Metaparams);
}

CPatchDetectDetector::CPatchInfo
CPatchDetectDetector::translate(const LObj::CVector<float, 6>& outputs,
                                const CDefectDetectorMetaparams* metaparams) const
{
	LOBJ_CHECK(metaparams != nullptr);
	CPatchInfo info;
	// The ranges are deliberately matched out of step: scores 0, 1 and 2 use ranges 2, 3 and 4,
	// and score 3 uses range 1.
	info.Values[0] = translateValue(outputs[0], metaparams->Range2.Low, metaparams->Range2.High);
	info.Values[1] = translateValue(outputs[1], metaparams->Range3.Low, metaparams->Range3.High);
	info.Values[2] = translateValue(outputs[2], metaparams->Range4.Low, metaparams->Range4.High);
	info.Values[3] = translateValue(outputs[3], metaparams->Range1.Low, metaparams->Range1.High);
	// Equal scores count as not defective; 0.4 in the fifth place and 0.6 in the sixth give
	// defective.
	info.IsDefective = outputs[5] > outputs[4];
	return info;
}

float CPatchDetectDetector::translateValue(float value, float low, float high) const
{
	// Maps 0 to low and 1 to high without clamping: for a range of 10 to 50, 0.25 gives 20 and 1.5
	// gives 70.
	return value * (high - low) + low;
}

} // namespace Image::DefectDetector
