#pragma once
// Official documents: the etalon of a document page (its size and its described feature points),
// which the official-document finder searches for on page images.

#include <Image/FeaturePoint.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

// The kind of the etalon's feature points. Only SIFT is described and matched; a pattern keeps any
// value it is given or reads.
enum TOfficialDocumentPatternType : int32_t
{
	ODPT_Sift = 0,
};

class IOfficialDocumentPattern : public virtual LObj::IObject
{
public:
	// The points in etalon image coordinates, each with its descriptor.
	virtual const LObj::CArray<CDescribedPoint>& GetDocumentDescription() const = 0;
	virtual TOfficialDocumentPatternType GetEtalonType() const = 0;
	// The etalon image's size after its reduction to the working size.
	virtual LObj::CSize GetEtalonSize() const = 0;
	// (0, 0, width, height).
	virtual LObj::CRect GetEtalonRect() const = 0;
	~IOfficialDocumentPattern() override = default;
};

} // namespace Image
