#pragma once
// The transformer that changes nothing. It learns nothing and records no counts: it reports the
// feature count of the problem it is asked about as its output count.

#include "FeaturesTransformer.h"

namespace Image {

class CIdentityFeaturesTransformer : public CBaseFeaturesTransformer
{
public:
	void Initialize(const KelpML::IProblem* problem) override;
	void Deinitialize() override { SetUninitialized(); }
	// The problem itself.
	LObj::CPtr<const KelpML::IProblem> Transform(const KelpML::IProblem* problem) const override;
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override
	{
		return vector;
	}
	int GetOutputFeaturesCount(const KelpML::IProblem* problem) const override;

	// The version as a plain int32, then the base block.
	void Serialize(LObj::CArchive& archive) override;
};

// The version of the identity and polynomial transformers: a plain int32, 0 (anything else is
// ERR_BAD_ARCHIVE_VERSION).
void SerializePlainVersion(LObj::CArchive& archive);

} // namespace Image
