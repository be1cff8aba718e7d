#pragma once
// Numeric features of rectangular patches of one gray image, for trained classifiers: gray-level
// histogram statistics, gradient statistics, R-HOG block descriptors with their dominant
// orientations, local-binary-pattern histograms, Haralick co-occurrence measures and structure
// tensors. Every feature has a fixed identifier; the identifiers and the values are a contract with
// the stored classifiers, so neither may change.
//
// Identifiers (B blocks, W tensor windows of the patch):
//   2000-2003 gray histogram; 2010-2021 its two clusters; 2030, 2031 simple gradient;
//   2100-2125 co-occurrence mean and range of 13 measures; 2200 + 72b + j R-HOG (at most 800);
//   3000 + b, 3100 + b, 3200 + b orientation maxima, 3300 + b half-descriptor covariance;
//   3500-3755 LBP histogram (whole), 3756-3759 its statistics;
//   3800 + 4w + e tensors (whole), 3900 + 2w + e eigenvalues (whole), 3950, 3951 eigenvalue means.
// "Whole" families are produced together when their first id is asked for, and must be asked whole.
//
// The "dominant orientation" 3000 + b (and the second one, 3100 + b) is (p·R + 0.5) / n, where p
// indexes the whole block descriptor (every cell's n bins in turn), R is the orientation range and n
// the bin count. It is an orientation only for a peak in the first cell; a peak in a later cell
// gives a value beyond R (up to about K²·R). The classifiers were trained on these values as they are.

#include <FeatureForClassifier.h>
// RandomInRange has always been reached through this header as well.
#include <RandomInRange.h>

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

class CPatchFeaturesCalculator : public virtual LObj::IObject
{
public:
	struct CRHOGParameters
	{
		int NumberOfBins = 18;
		// Orientations over a full turn (2π); false: half a turn (π).
		bool IsSigned = true;
		// Pixels; must be even.
		int CellSize = 16;
		// Cells.
		int BlockSize = 2;
	};

	struct CStructureTensorParameters
	{
		int WindowSize = 16;
	};

	// The image must be gray. In precalculated mode the gradients of the whole image are gathered
	// here, once; otherwise each patch gathers those of its neighbourhood.
	CPatchFeaturesCalculator(const IImage* image, const CRHOGParameters& parameters, bool precalculated);
	~CPatchFeaturesCalculator() override;

	// Patches start and end on multiples of it (the sub-cell size).
	int GetPatchAlignment() const { return subCellSize; }

	static bool IsMultiFeatureId(int id);
	// Every identifier for patches of the size, in increasing order.
	void GetListOfFeatures(const LObj::CSize& patchSize, LObj::CArray<int>& ids) const;
	// Appends the whole family of the id.
	void GetMultiFeatureIds(int id, const LObj::CSize& patchSize, LObj::CArray<int>& ids) const;

	int GetHOGFeaturesCount(const LObj::CSize& patchSize) const;
	int GetHOGMaxCount(const LObj::CSize& patchSize) const;
	int GetHOGCorrelationCount(const LObj::CSize& patchSize) const;
	int GetStructureTensorFeaturesCount(const LObj::CSize& patchSize) const;
	int GetStructureTensorEigenvalueFeaturesCount(const LObj::CSize& patchSize) const;

	// Precalculated mode: values[i][k] is the value of featureIds[k] (distinct ids) for patches[i].
	void CalcFeatures(const LObj::CArray<LObj::CRect>& patches, const LObj::CArray<int>& featureIds,
	                  LObj::CArray<LObj::CArray<double>>& values) const;
	// The same without precalculation.
	void CalcFeaturesNoRHOGPrecalculated(const LObj::CArray<LObj::CRect>& patches,
	                                     const LObj::CArray<int>& featureIds,
	                                     LObj::CArray<LObj::CArray<double>>& values);
	// Every feature of patches of one size, as {id, value} pairs in increasing id order.
	void CalcFeatures(const LObj::CArray<LObj::CRect>& patches,
	                  LObj::CArray<LObj::CArray<CFeatureForClassifier>>& features) const;

	// Both give the LBP histogram of the patch; the first does 16 pixels at a time.
	void FillLBPHistogramWithSSE(const LObj::CRect& patch, LObj::CVector<int, 256>& histogram) const;
	void FillLBPHistogramWithoutSSE(const LObj::CRect& patch, LObj::CVector<int, 256>& histogram) const;

private:
	using CRequested = LObj::CHashTable<int>;
	using CFeatures = LObj::CArray<CFeatureForClassifier>;
	using CCoOccurrenceMatrices = LObj::CVector<LObj::CArray<double>, 4>;

	const LObj::CPtr<const IImage> image;
	int imageWidth = 0;
	int imageHeight = 0;
	const bool isPrecalculated;
	const CRHOGParameters rhogParameters;
	int blockStride = 0;
	int subCellSize = 0;
	LObj::CRect subCellArea;
	int subCellColumns = 0;
	int subCellRows = 0;
	LObj::CArray<double> subCellHistograms;
	LObj::CArray<double> subCellMagnitudeSums;
	LObj::CArray<double> subCellSquaredMagnitudeSums;
	int coOccurrenceDivisor = 4;
	int coOccurrenceGrayLevels = 64;
	CStructureTensorParameters structureTensorParameters;

	static bool checkIfRectsSizeIdentical(const LObj::CArray<LObj::CRect>& rects);
	void checkPatchInsideImage(const LObj::CRect& patch) const;
	// The requested ids as a set, and the position of each in the request.
	struct CRequest
	{
		CRequested Ids;
		LObj::CMap<int, int> Positions;
		int Count = 0;
	};
	static CRequest makeRequest(const LObj::CArray<int>& featureIds);
	void calcPatchFeatures(const LObj::CRect& patch, const CRequest& request,
	                       LObj::CArray<double>& values) const;
	const IGrayImageReader& grayReader() const;
	double orientationRange() const;

	// Gradient families.
	int getSubCellIndexInArray(int x, int y, int bin) const;
	void calcHOGsInSubCells();
	void calcSimpleGradientFeatures(const LObj::CRect& patch, const CRequested& requested,
	                                CFeatures& features) const;
	void calcRHogDescriptor(const LObj::CRect& patch, const CRequested& requested, CFeatures& features) const;
	void calculateHogInBlock(int left, int top, LObj::CArray<double>& descriptor) const;
	void calcMaximaFeatures(int block, const LObj::CArray<double>& descriptor, const CRequested& requested,
	                        CFeatures& features) const;
	static bool hasHOGFeatures(const CRequested& requested);
	static bool hasHOGFeatures(const LObj::CArray<int>& featureIds);
	static bool hasSimpleGradientFeatures(const CRequested& requested);
	static bool hasSimpleGradientFeatures(const LObj::CArray<int>& featureIds);

	// Histogram families.
	void calcHistogramFeatures(const LObj::CRect& patch, const CRequested& requested,
	                           CFeatures& features) const;
	int findTwoClustersInHistogram(const LObj::CVector<int, 256>& histogram) const;
	void calcLBPFeatures(const LObj::CRect& patch, const CRequested& requested, CFeatures& features) const;
	static bool hasHistogramFeatures(const CRequested& requested);
	static bool hasClustersHistogramFeatures(const CRequested& requested);
	static bool hasLBPFeatures(const CRequested& requested);
	static void addFeatureIfNeeded(const CRequested& requested, CFeatures& features, int id, double value);

	// Texture families.
	void calcHaralickTextureFeatures(const LObj::CRect& patch, const CRequested& requested,
	                                 CFeatures& features) const;
	void calcCoOccurrenceMatrices(CCoOccurrenceMatrices& matrices, const LObj::CRect& patch) const;
	void calcHarlickFeaturesOneDirection(const LObj::CArray<double>& matrix,
	                                     LObj::CArray<double>& measures) const;
	void calcHaralickFeatureAverageAndRange(const CRequested& requested,
	                                        const LObj::CVector<LObj::CArray<double>, 4>& measures, int index,
	                                        CFeatures& features, int meanId, int rangeId) const;
	void calcStructureTensorFeatures(const LObj::CRect& patch, const CRequested& requested,
	                                 CFeatures& features, int& tensorId, int& eigenvalueId) const;
	void calculateTensorMatrix(const LObj::CRect& window, LObj::CMatrix<double, 2, 2>& tensor) const;
	void calculateEigenvalues(const LObj::CMatrix<double, 2, 2>& tensor, double& smaller,
	                          double& larger) const;
	static bool hasHaralickTextureFeatures(const CRequested& requested);
	static bool hasStructureTensorFeatures(const CRequested& requested);
};

} // namespace Image
