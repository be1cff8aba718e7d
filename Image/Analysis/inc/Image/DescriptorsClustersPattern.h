#pragma once
// Visual vocabularies: visual words, each a centroid descriptor with an inverse-document-frequency
// weight, in non-decreasing weight order, with the kind and size of the descriptors they apply to, a
// version text, a description and the size of the IDF stop list (the first S words, those of the
// lowest weights). Kept in ".icp" files ("Image.DescriptorsClustersPattern").

#include <Image/PointDescriptor.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

struct CDescriptorsCluster
{
	double IdfWeight = 0;
	LObj::CPtr<const IPointDescriptor> Centroid;
};

class IDescriptorsClustersPattern : public virtual LObj::IObject
{
public:
	virtual bool IsBinaryDescriptorsPattern() const = 0;
	virtual const LObj::CArray<CDescriptorsCluster>& GetClusterCentroids() const = 0;
	// At least one cluster, centroids of one kind and size, non-decreasing weights (internal errors).
	virtual void SetClusterCentroids(const LObj::CArray<CDescriptorsCluster>& clusters) = 0;
	virtual LObj::CUnicodeString GetPatternVersion() const = 0;
	// Not empty (internal error).
	virtual void SetPatternVersion(const LObj::CUnicodeString& version) = 0;
	virtual LObj::CUnicodeString GetDescription() const = 0;
	virtual void SetDescription(const LObj::CUnicodeString& description) = 0;
	virtual int GetIdfStopListSize() const = 0;
	// Not negative (internal error); below the cluster count when stored or loaded.
	virtual void SetIdfStopListSize(int size) = 0;
	~IDescriptorsClustersPattern() override = default;
};

// The built-in vocabularies of the patterns manager, in the order of their data names.
enum TPredefinedDescriptorsVisualWords
{
	PDVW_Brisk512_1,
	PDVW_Brisk512_2,
	PDVW_Brisk256_1,
	PDVW_Brisk256_2,
	PDVW_Brisk128_1,
	PDVW_Brisk128_2,
	PDVW_Brisk128AtSurf,
	PDVW_Sift512_1,
	PDVW_Sift512_2,
	PDVW_Sift256_1,
	PDVW_Sift256_2,
	PDVW_Sift256AtBrisk,
	PDVW_Akaze256_1,
	PDVW_Akaze256_2,
	PDVW_AkazeMsurf256_1,
	PDVW_AkazeMsurf256_2,
	PDVW_Gistis2000_1,
	PDVW_Count
};

} // namespace Image
