#pragma once
// Locality-sensitive hash keys of point descriptors: one 64-bit key per LSH table, such that similar
// descriptors tend to share keys. Key makers draw their randomness from a generator set to 42 at every
// initialisation, so the same arguments give the same keys in every process; stored indices and
// vocabularies rely on that.

#include <Image/InvertedLshMatchIndex.h>
#include <Image/PointDescriptor.h>
#include <LObj/Object.h>

namespace Image {

class IDescriptorsHashKeysForLSH : public virtual LObj::IObject
{
public:
	void Serialize(LObj::CArchive& archive) override = 0;
	// One key per table (bit 0 of a key is its first sampled bit or hyperplane) and the parameters.
	virtual void HashKeys(const IPointDescriptor* descriptor, CInvertedLshMatchIndexKeys& keys) const = 0;
	// The parameters to initialise an index with: the keys count, the bits per key, no aux data.
	virtual const IInvertedLshMatchIndexParams* GetLshParams() const = 0;
	~IDescriptorsHashKeysForLSH() override = default;
};

} // namespace Image
