/*
 * Turns class probabilities that the hypotheses already carry into classification results, and
 * measures how often their best class matches a labelled dump. The only state is the class count
 * taken from the configuration's model, so one of the two initialisations must run before Classify
 * or Train. Stored data just names the classifier to create, and loading it checks its type and
 * reads nothing from it.
 */
#include "NaiveClassifier.h"

#include <ClassifierTrainingData.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cmath>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CNaiveClassifier, L"Image.Analysis.IDReader.NaiveClassifier");
LOBJ_REGISTER_CLASS(CNaiveClassifierData, L"Image.Analysis.IDReader.NaiveClassifierData");

LObj::CUnicodeString CNaiveClassifierData::GetClassifierClassName() const
{
	return L"Image.Analysis.IDReader.NaiveClassifier";
}

void CNaiveClassifierData::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
}

void CNaiveClassifier::Initialize(const CClassifierConfiguration& configuration, CContext* /*context*/)
{
	InitializeForTraining(configuration);
}

void CNaiveClassifier::InitializeForTraining(const CClassifierConfiguration& configuration)
{
	classCount = configuration.GetDocumentModel()->GetClassesCount();
}

void CNaiveClassifier::Classify(const CFieldHypotheses& hypotheses,
                                LObj::CArray<CFieldClassificationResult>& results)
{
	LOBJ_CHECK(results.IsEmpty());
	for (const LObj::CPtr<const IFieldHypothesis>& hypothesis : hypotheses) {
		LOBJ_CHECK(hypothesis->HasAdditionalFeatures());
		// Until initialisation classCount is -1, which no feature count equals, so an early call
		// stops here.
		LOBJ_CHECK(hypothesis->GetAdditionalFeaturesCount() == classCount);
		CFieldClassificationResult::CProbabilities probabilities;
		float sum = 0;
		for (int j = 0; j < classCount; j++) {
			const float feature = hypothesis->GetAdditionalFeature(j);
			probabilities.Add(feature);
			sum += feature;
		}
		// The tolerance absorbs float rounding. Features 0.7, 0.2 and 0.1 pass, while 0.7 and 0.2
		// alone sum to 0.9 and fail, as does a sum that is not a number.
		LOBJ_CHECK(std::abs(sum - 1.0f) < 0.0001f);
		results.Add(CFieldClassificationResult(probabilities));
	}
}

Cobalt::CPair<double, double> CNaiveClassifier::Train(const CClassifierTrainingData& data)
{
	const CHypothesesDump& dump = *data.GetDump();
	int rightCount = 0;
	int hypothesesCount = 0;
	for (int i = 0; i < dump.GetImagesCount(); i++) {
		const LObj::CPtr<const CImageHypothesesDump> image = dump[i];
		CFieldHypotheses hypotheses;
		for (int k = 0; k < image->GetHypothesesCount(); k++) {
			hypotheses.Add(LObj::CPtr<const IFieldHypothesis>(image->GetHypothesis(k)));
		}
		LObj::CArray<CFieldClassificationResult> results;
		// The dump's hypotheses pass the same checks as in reading. Results keep their order, so
		// index k pairs a result with its labelled class.
		Classify(hypotheses, results);
		LOBJ_CHECK(results.Size() == hypotheses.Size());
		for (int k = 0; k < results.Size(); k++) {
			rightCount += results[k].GetBestClass() == image->GetClass(k) ? 1 : 0;
		}
		hypothesesCount += hypotheses.Size();
	}
	// The small addend makes the division a floating-point one and gives 0 instead of 0/0 for an
	// empty dump; 3 right out of 4 give about 0.75.
	return Cobalt::CPair<double, double>(rightCount / (hypothesesCount + 1e-8), 0.0);
}

LObj::CPtr<IHypothesesClassifierData> CNaiveClassifier::StoreData() const
{
	return LObj::CPtr<IHypothesesClassifierData>(new CNaiveClassifierData);
}

void CNaiveClassifier::LoadData(const IHypothesesClassifierData* data)
{
	// The cast of a null pointer is null, so absent data is refused along with data of another
	// classifier.
	LOBJ_CHECK(dynamic_cast<const CNaiveClassifierData*>(data) != nullptr);
}

} // namespace Image::IDReader
