/*
 * Saves and restores a trained model together with the feature ids and total that describe its
 * input vectors. Storing writes the current format, while loading branches on the version found in
 * the archive to read older ones. Both directions pass the ids through the same range check, and
 * loading commits to the members only after every read and check is done.
 */
#include "MLHypothesesClassifierData.h"

#include <HypothesisFeaturesCalculator.h>

#include <KelpML/Classic/LegacyModel.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CMLHypothesesClassifierData, L"Image.Analysis.IDReader.MlHypothesesClassifierData");

namespace {

constexpr int CurrentVersion = 2;

// With a bound of 3 the ids 0, 1 and 2 pass while -1 and 3 fail; an empty array passes.
bool allBelow(const LObj::CArray<int>& ids, int bound)
{
	return std::all_of(ids.begin(), ids.end(), [bound](int id) { return id >= 0 && id < bound; });
}

// The geometry ids are checked first, then the quality ids.
void checkIds(const LObj::CArchive& archive, const LObj::CArray<int>& quality,
              const LObj::CArray<int>& geometry)
{
	if (!allBelow(geometry, GF_Count) || !allBelow(quality, QF_Count)) {
		archive.ThrowBadArchive();
	}
}

LObj::CPtr<KelpML::IModel> loadModel(LObj::CArchive& archive, int version)
{
	LObj::CPtr<KelpML::IModel> model;
	if (version >= 2) {
		KelpML::SerializeModel(archive, model);
		return model;
	}
	// The legacy reader returns a general object. Null means that no model was stored and is
	// accepted, but an object that is not a model makes the archive bad.
	const LObj::CPtr<LObj::IObject> legacy = KelpML::LoadLegacyModel(archive);
	model = LObj::CheckedCast<KelpML::IModel>(legacy);
	if (model == nullptr && legacy != nullptr) {
		archive.ThrowBadArchive();
	}
	return model;
}

} // namespace

void CMLHypothesesClassifierData::SetClassifierModel(KelpML::IModel* newModel)
{
	LOBJ_CHECK(newModel != nullptr);
	model = newModel;
}

LObj::CUnicodeString CMLHypothesesClassifierData::GetClassifierClassName() const
{
	return L"Image.Analysis.IDReader.MlHypothesesClassifier";
}

void CMLHypothesesClassifierData::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		checkIds(archive, qualityFeatures, geometryFeatures);
		archive.SerializeVersion(CurrentVersion);
		KelpML::SerializeModel(archive, model);
		// The total is written as a 32-bit integer to match the type read back below; the order
		// must equal the reading order.
		archive << qualityFeatures << geometryFeatures << int32_t{additionalFeaturesTotal};
		return;
	}
	// Read aside, so that a failed load leaves the data as it was.
	const int version = archive.SerializeVersion(CurrentVersion);
	LObj::CPtr<KelpML::IModel> loadedModel = loadModel(archive, version);
	LObj::CArray<int> loadedQuality;
	LObj::CArray<int> loadedGeometry;
	archive >> loadedQuality >> loadedGeometry;
	checkIds(archive, loadedQuality, loadedGeometry);
	int32_t loadedTotal = 0;
	if (version >= 1) {
		archive >> loadedTotal;
	}
	// Only moves and a plain assignment remain from here on.
	model = std::move(loadedModel);
	qualityFeatures = std::move(loadedQuality);
	geometryFeatures = std::move(loadedGeometry);
	additionalFeaturesTotal = loadedTotal;
}

} // namespace Image::IDReader
