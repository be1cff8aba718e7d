// Construction, the identifier catalogue and the patch loops of the patch features calculator.

#include <PatchFeaturesCalculator.h>

#include <LObj/Errors.h>

#include <numbers>

namespace Image {

namespace {

// HogFirstId and LbpFirstId are defined again in the sources that compute these families, so a
// change has to be made in both places.
constexpr int HogFirstId = 2200;
constexpr int HogIdLimit = 800;
// Each per-block family has a hundred ids, such as 3000 to 3099, so a patch may have at most 100
// blocks.
constexpr int PerBlockIdLimit = 100;
constexpr int LbpFirstId = 3500;
constexpr int LbpBinCount = 256;
constexpr int TensorFirstId = 3800;
constexpr int TensorIdLimit = 100;
constexpr int EigenvalueFirstId = 3900;
constexpr int EigenvalueIdLimit = 50;

// Rounds the quotient up for a value that is not negative and a positive divisor: 10 by 4 gives 13
// / 4 = 3.
int divideUp(int value, int divisor)
{
	return (value + divisor - 1) / divisor;
}

void appendRange(int first, int count, LObj::CArray<int>& ids)
{
	for (int i = 0; i < count; i++) {
		ids.Add(first + i);
	}
}

} // namespace

// Checks the parameters and derives the block and sub-cell sizes from them. In precalculated mode
// it also builds the sub-cell grid of the whole image, which CalcFeatures then only reads. The
// image size is taken once here and used for all later bounds.
CPatchFeaturesCalculator::CPatchFeaturesCalculator(const IImage* image, const CRHOGParameters& parameters,
                                                   bool precalculated)
    : image(image), isPrecalculated(precalculated), rhogParameters(parameters)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	imageWidth = image->GetImageInfo()->GetWidth();
	imageHeight = image->GetImageInfo()->GetHeight();
	LOBJ_CHECK(parameters.NumberOfBins >= 1);
	LOBJ_CHECK(parameters.CellSize >= 1 && parameters.BlockSize >= 1);
	// An even cell size makes the half cell exact and, together with the check above, at least one
	// pixel wide.
	LOBJ_CHECK(parameters.CellSize % 2 == 0);
	// Half the width of a block, so neighbouring blocks overlap by half.
	blockStride = parameters.CellSize * parameters.BlockSize / 2;
	subCellSize = parameters.CellSize / 2;
	if (isPrecalculated) {
		subCellArea = LObj::CRect(0, 0, imageWidth, imageHeight);
		// Rounding up gives a partly filled sub-cell to the pixels left over at the right and
		// bottom. The area and both counts must be set before calcHOGsInSubCells, which sizes its
		// arrays by them.
		subCellColumns = divideUp(imageWidth, subCellSize);
		subCellRows = divideUp(imageHeight, subCellSize);
		calcHOGsInSubCells();
	}
}

CPatchFeaturesCalculator::~CPatchFeaturesCalculator() = default;

// Tells whether an id belongs to a family that GetMultiFeatureIds can expand; it must accept the
// same ranges as the branches there.
bool CPatchFeaturesCalculator::IsMultiFeatureId(int id)
{
	return (id >= 2200 && id < 3400) || (id >= 3500 && id < 3756) || (id >= 3800 && id < 3900) ||
	       (id >= 3900 && id < 3950);
}

// One block starts at each stride except the last in either direction. The numbers must agree with
// the loops of calcRHogDescriptor, which fails on the same patch sizes.
int CPatchFeaturesCalculator::GetHOGMaxCount(const LObj::CSize& patchSize) const
{
	LOBJ_CHECK(patchSize.cx >= 2 * blockStride && patchSize.cy >= 2 * blockStride);
	LOBJ_CHECK(patchSize.cx % blockStride == 0 && patchSize.cy % blockStride == 0);
	return (patchSize.cx / blockStride - 1) * (patchSize.cy / blockStride - 1);
}

// Each block yields one covariance, so the count is the number of blocks.
int CPatchFeaturesCalculator::GetHOGCorrelationCount(const LObj::CSize& patchSize) const
{
	return GetHOGMaxCount(patchSize);
}

// With cells of 8, blocks of 2 by 2 cells and 9 bins, a 32 by 64 patch has 3 * 7 = 21 blocks of 36
// values, 756 in all, which fits the 800 ids.
int CPatchFeaturesCalculator::GetHOGFeaturesCount(const LObj::CSize& patchSize) const
{
	const int blockSize = rhogParameters.BlockSize;
	return blockSize * blockSize * rhogParameters.NumberOfBins * GetHOGMaxCount(patchSize);
}

// Four values for each window. The sides are checked to be multiples of the window, so the
// division is exact: a 32 by 32 patch with windows of 8 gives 4096 / 64 = 64.
int CPatchFeaturesCalculator::GetStructureTensorFeaturesCount(const LObj::CSize& patchSize) const
{
	const int window = structureTensorParameters.WindowSize;
	LOBJ_CHECK(patchSize.cx % window == 0 && patchSize.cy % window == 0);
	return patchSize.cx * patchSize.cy * 4 / (window * window);
}

// The same windows with two values each.
int CPatchFeaturesCalculator::GetStructureTensorEigenvalueFeaturesCount(const LObj::CSize& patchSize) const
{
	const int window = structureTensorParameters.WindowSize;
	LOBJ_CHECK(patchSize.cx % window == 0 && patchSize.cy % window == 0);
	return patchSize.cx * patchSize.cy * 2 / (window * window);
}

// Appends the ids of the whole family that contains the given id, whichever member it is, and
// keeps what the array already holds. An id outside these families fails the check.
void CPatchFeaturesCalculator::GetMultiFeatureIds(int id, const LObj::CSize& patchSize,
                                                  LObj::CArray<int>& ids) const
{
	int first = 0;
	int count = 0;
	int limit = 0;
	if (id >= HogFirstId && id <= 2999) {
		first = HogFirstId;
		count = GetHOGFeaturesCount(patchSize);
		limit = HogIdLimit;
	} else if (id >= 3000 && id <= 3399) {
		// Rounds down to the start of the hundred, so 3157 gives 3100.
		first = id / 100 * 100;
		count = first == 3300 ? GetHOGCorrelationCount(patchSize) : GetHOGMaxCount(patchSize);
		limit = PerBlockIdLimit;
	} else if (id >= LbpFirstId && id < LbpFirstId + LbpBinCount) {
		first = LbpFirstId;
		count = LbpBinCount;
		limit = LbpBinCount;
	} else if (id >= TensorFirstId && id < EigenvalueFirstId) {
		first = TensorFirstId;
		count = GetStructureTensorFeaturesCount(patchSize);
		limit = TensorIdLimit;
	} else if (id >= EigenvalueFirstId && id < EigenvalueFirstId + EigenvalueIdLimit) {
		first = EigenvalueFirstId;
		count = GetStructureTensorEigenvalueFeaturesCount(patchSize);
		limit = EigenvalueIdLimit;
	} else {
		LOBJ_CHECK(false);
	}
	// A larger count would run into the ids of the next family.
	LOBJ_CHECK(count <= limit);
	appendRange(first, count, ids);
}

// Lists each feature id available for this patch size, once each as makeRequest demands. It fails
// if the size does not fit the block stride or the tensor window, or if a family outgrows its ids.
void CPatchFeaturesCalculator::GetListOfFeatures(const LObj::CSize& patchSize, LObj::CArray<int>& ids) const
{
	ids.DeleteAll();
	appendRange(2000, 4, ids);
	appendRange(2010, 12, ids);
	appendRange(2030, 2, ids);
	appendRange(2100, 26, ids);
	for (const int family : {HogFirstId, 3000, 3100, 3200, 3300, LbpFirstId}) {
		GetMultiFeatureIds(family, patchSize, ids);
	}
	appendRange(3756, 4, ids);
	GetMultiFeatureIds(TensorFirstId, patchSize, ids);
	GetMultiFeatureIds(EigenvalueFirstId, patchSize, ids);
	appendRange(3950, 2, ids);
}

// Compares each rectangle with the first one, so an empty or single-element array counts as
// identical.
bool CPatchFeaturesCalculator::checkIfRectsSizeIdentical(const LObj::CArray<LObj::CRect>& rects)
{
	for (int i = 1; i < rects.Size(); i++) {
		if (rects[i].Width() != rects[0].Width() || rects[i].Height() != rects[0].Height()) {
			return false;
		}
	}
	return true;
}

// An empty rectangle passes wherever it lies.
void CPatchFeaturesCalculator::checkPatchInsideImage(const LObj::CRect& patch) const
{
	LOBJ_CHECK(patch.IsRectEmpty() || (patch.left >= 0 && patch.top >= 0 && patch.right <= imageWidth &&
	                                   patch.bottom <= imageHeight));
}

// Computes the patches from the grid built by the constructor. That grid starts at the image
// origin, so the corner of a patch has to be aligned as well as its size. In the result,
// values[i][k] belongs to patch i and featureIds[k].
void CPatchFeaturesCalculator::CalcFeatures(const LObj::CArray<LObj::CRect>& patches,
                                            const LObj::CArray<int>& featureIds,
                                            LObj::CArray<LObj::CArray<double>>& values) const
{
	LOBJ_CHECK(isPrecalculated);
	values.SetSize(patches.Size());
	const CRequest request = makeRequest(featureIds);
	const int alignment = GetPatchAlignment();
	for (int i = 0; i < patches.Size(); i++) {
		const LObj::CRect& patch = patches[i];
		LOBJ_CHECK(patch.left % alignment == 0 && patch.top % alignment == 0);
		LOBJ_CHECK(patch.Width() % alignment == 0 && patch.Height() % alignment == 0);
		checkPatchInsideImage(patch);
		calcPatchFeatures(patch, request, values[i]);
	}
}

// Builds a separate grid around each patch, so patches need not be aligned to the image and only
// their size is checked. Each step overwrites the sub-cell members, so one object must not serve
// two such calls at the same time.
void CPatchFeaturesCalculator::CalcFeaturesNoRHOGPrecalculated(const LObj::CArray<LObj::CRect>& patches,
                                                               const LObj::CArray<int>& featureIds,
                                                               LObj::CArray<LObj::CArray<double>>& values)
{
	LOBJ_CHECK(!isPrecalculated);
	values.SetSize(patches.Size());
	const CRequest request = makeRequest(featureIds);
	const bool needsGradients = hasHOGFeatures(featureIds) || hasSimpleGradientFeatures(featureIds);
	const int alignment = GetPatchAlignment();
	for (int i = 0; i < patches.Size(); i++) {
		const LObj::CRect& patch = patches[i];
		LOBJ_CHECK(patch.Width() % alignment == 0 && patch.Height() % alignment == 0);
		checkPatchInsideImage(patch);
		// One sub-cell of margin where the image has it, so that the border sub-cells of the patch
		// receive the votes of their outer neighbours.
		const int s = subCellSize;
		// Each side is extended on its own. With a sub-cell of 4, a left edge of 8 moves to 4,
		// while an edge of 3 stays where it is. The patch thus starts exactly zero or one sub-cell
		// into the grid.
		subCellArea = LObj::CRect(patch.left - s >= 0 ? patch.left - s : patch.left,
		                          patch.top - s >= 0 ? patch.top - s : patch.top,
		                          patch.right + s <= imageWidth ? patch.right + s : patch.right,
		                          patch.bottom + s <= imageHeight ? patch.bottom + s : patch.bottom);
		subCellColumns = divideUp(subCellArea.Width(), s);
		subCellRows = divideUp(subCellArea.Height(), s);
		// Reading the gradients is skipped when no requested feature depends on them.
		if (needsGradients) {
			calcHOGsInSubCells();
		}
		calcPatchFeatures(patch, request, values[i]);
	}
}

void CPatchFeaturesCalculator::CalcFeatures(const LObj::CArray<LObj::CRect>& patches,
                                            LObj::CArray<LObj::CArray<CFeatureForClassifier>>& features) const
{
	features.DeleteAll();
	features.SetSize(patches.Size());
	// The size of the first patch is used below, so there must be one.
	if (patches.IsEmpty()) {
		return;
	}
	// The block and window numbering depends on the patch size.
	LOBJ_CHECK(checkIfRectsSizeIdentical(patches));
	LObj::CArray<int> ids;
	GetListOfFeatures(patches[0].Size(), ids);
	LObj::CArray<LObj::CArray<double>> values;
	CalcFeatures(patches, ids, values);
	for (int i = 0; i < patches.Size(); i++) {
		features[i].SetBufferSize(ids.Size());
		for (int k = 0; k < ids.Size(); k++) {
			features[i].Add(CFeatureForClassifier{ids[k], values[i][k]});
		}
	}
}

// Turns the id list into a set for quick tests and a map from id to its place in the list. A
// repeated id fails the check, as a result could then not be assigned to a single place.
CPatchFeaturesCalculator::CRequest CPatchFeaturesCalculator::makeRequest(const LObj::CArray<int>& featureIds)
{
	CRequest request;
	for (int k = 0; k < featureIds.Size(); k++) {
		LOBJ_CHECK(request.Ids.Add(featureIds[k]));
		request.Positions.Set(featureIds[k], k);
	}
	request.Count = featureIds.Size();
	return request;
}

// Runs each family in turn, lets them collect id and value pairs, and then sorts the pairs into
// the order of the request.
void CPatchFeaturesCalculator::calcPatchFeatures(const LObj::CRect& patch, const CRequest& request,
                                                 LObj::CArray<double>& values) const
{
	const CRequested& requested = request.Ids;
	CFeatures collected;
	collected.SetBufferSize(request.Count);
	calcHistogramFeatures(patch, requested, collected);
	calcSimpleGradientFeatures(patch, requested, collected);
	calcRHogDescriptor(patch, requested, collected);
	calcLBPFeatures(patch, requested, collected);
	calcHaralickTextureFeatures(patch, requested, collected);
	int tensorId = TensorFirstId;
	int eigenvalueId = EigenvalueFirstId;
	calcStructureTensorFeatures(patch, requested, collected, tensorId, eigenvalueId);
	// Both counters must still lie within the id ranges of their families after the call.
	LOBJ_CHECK(tensorId <= EigenvalueFirstId && eigenvalueId <= 3950);

	// Every requested id must come out exactly once, and nothing else.
	values.DeleteAll();
	values.Add(0.0, request.Count);
	LObj::CArray<bool> written;
	written.Add(false, request.Count);
	for (const CFeatureForClassifier& feature : collected) {
		const int* position = request.Positions.Lookup(feature.FeatureID);
		// A missing position means a feature that was not requested, and a written one means a
		// duplicate.
		LOBJ_CHECK(position != nullptr && !written[*position]);
		written[*position] = true;
		values[*position] = feature.Value;
	}
	// No position was filled twice, so equal counts prove that none was left out.
	LOBJ_CHECK(collected.Size() == request.Count);
}

// The cast gives null if the reader does not offer gray lines, which the check catches before the
// reference is made.
const IGrayImageReader& CPatchFeaturesCalculator::grayReader() const
{
	const IGrayImageReader* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return *reader;
}

// Signed orientations cover the full circle; unsigned ones cover half of it, so opposite gradients
// share a bin.
double CPatchFeaturesCalculator::orientationRange() const
{
	return rhogParameters.IsSigned ? 2 * std::numbers::pi : std::numbers::pi;
}

} // namespace Image
