#pragma once
// Glare as a heat map over an image. Heat maps and glare maps are indexed [x][y]: the outer array
// runs over the map's columns, each inner array over its rows. A detector holds nothing: every call
// takes the calling thread's copy of its network from the patterns manager (a cache lookup after
// the first) and lets it go before returning.

#include <GlareDetectorMetaparameters.h>

#include <Image/Cnn/Storage.h>
#include <Image/Image.h>

#include <KelpML/Dnn/Blob.h>

#include <LObj/Array.h>

namespace Image {

using CGlareHeatMap = LObj::CArray<LObj::CArray<float>>;
using CGlareMap = LObj::CArray<LObj::CArray<bool>>;

class CGlareDetector
{
public:
	virtual ~CGlareDetector() = default;

	virtual void DetectGlare(const IImage* image, CGlareHeatMap& heatMap) const = 0;
	// The glare threshold of the detector's network.
	virtual float GetGlareThreshold() const = 0;

	// glare[x][y] = heat[x][y] > GetGlareThreshold(); the glare map must be empty.
	void ConvertHeatMapToGlareMap(const CGlareHeatMap& heatMap, CGlareMap& glareMap) const;
	// An output blob of width W and height H as W columns of H values: heat[x][y] = data[y W + x].
	// The map is replaced.
	static void ConvertOutputToHeatmap(const KelpML::CDnnBlob* output, CGlareHeatMap& heatMap);

protected:
	// The calling thread's copy of the network file; a missing file is the patterns manager's error.
	static LObj::CPtr<Cnn::IStorage> loadNetwork(const wchar_t* file);
	// The glare metaparameters stored with the network; none, or another class, is the internal error.
	static const CGlareDetectorMetaparams& metaparamsOf(const Cnn::IStorage& network);
};

} // namespace Image
