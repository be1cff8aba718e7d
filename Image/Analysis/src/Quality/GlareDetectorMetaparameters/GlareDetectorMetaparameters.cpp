/*
 * Tells whether a glare network came with usable metaparameters, with -1 as the mark of an int
 * never set, and stores or loads them in a fixed field order.
 */
#include "GlareDetectorMetaparameters.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <algorithm>

namespace Image {

LOBJ_REGISTER_CLASS(CGlareDetectorMetaparams, L"Image.Analysis.GlareDetector.Metaparams");

bool CGlareDetectorMetaparams::AreSet() const
{
	// GlareThreshold is not examined, so a threshold still at -1 does not make the answer false.
	const bool intsSet = BlockSize != -1 && UnsharpCoeff != -1 && BlackThreshold != -1 && BorderPercent != -1;
	return intsSet && std::ranges::any_of(FeatureGroups, [](bool chosen) { return chosen; });
}

void CGlareDetectorMetaparams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << GlareThreshold << BlockSize << UnsharpCoeff << BlackThreshold << BorderPercent;
		for (const bool chosen : FeatureGroups) {
			archive << chosen;
		}
		return;
	}
	// Reading fills a local object, copied over this one only when every field has arrived.
	CGlareDetectorMetaparams read;
	archive >> read.GlareThreshold >> read.BlockSize >> read.UnsharpCoeff >> read.BlackThreshold >>
	    read.BorderPercent;
	for (bool& chosen : read.FeatureGroups) {
		archive >> chosen;
	}
	*this = read;
}

} // namespace Image
