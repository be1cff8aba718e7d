/*
 * Passes problems and vectors through unchanged, keeping only the initialised flag, and supplies
 * the plain version check that the polynomial transformer shares.
 */
#include "IdentityFeaturesTransformer.h"

#include <cstdint>

namespace Image {

void CIdentityFeaturesTransformer::Initialize(const KelpML::IProblem*)
{
	// Counts of -1 record nothing; the output count is taken from the problem asked about.
	SetInitialized(-1, -1);
}

LObj::CPtr<const KelpML::IProblem>
CIdentityFeaturesTransformer::Transform(const KelpML::IProblem* problem) const
{
	LOBJ_CHECK(problem != nullptr);
	return problem;
}

int CIdentityFeaturesTransformer::GetOutputFeaturesCount(const KelpML::IProblem* problem) const
{
	if (!IsInitialized()) {
		return -1;
	}
	LOBJ_CHECK(problem != nullptr);
	return problem->GetFeatureCount();
}

void CIdentityFeaturesTransformer::Serialize(LObj::CArchive& archive)
{
	SerializePlainVersion(archive);
	CBaseFeaturesTransformer::Serialize(archive);
}

void SerializePlainVersion(LObj::CArchive& archive)
{
	int32_t version = 0;
	// Storing writes the 0 and loading overwrites it, so the check concerns loaded data.
	archive.Serialize(version);
	if (version != 0) {
		archive.ThrowBadArchiveVersion();
	}
}

} // namespace Image
