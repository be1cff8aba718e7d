#pragma once
// Convolution layers whose filter is a sparse matrix: every output position is one sparse
// matrix x patch product. The matrix has one row per filter and filter height x filter width x input
// channels columns (filter row, then filter column, then channel, as in a dense filter blob). The
// three classes differ only in the matrix class their version-0 archives carry; once loaded they
// hold the same math-engine copy of the filter and run forward only, with zero padding.

#include <SparseMatrix.h>
#include <SparseMatrixDescWrapper.h>

#include <KelpML/Dnn/Layers/BaseConvLayer.h>

namespace Image {

template <class TMatrix> class CCnnBaseSparseConvLayer : public KelpML::CBaseConvLayer
{
public:
	explicit CCnnBaseSparseConvLayer(KelpML::IMathEngine& engine);

	// The filter: a copy of the matrix in the layer's engine (no reference to it is kept).
	virtual void SetSparseFilterData(const TMatrix* matrix);
	const CSparseMatrixDescWrapper& GetSparseFilter() const { return filter; }

	// These layers have no dense filter: both are the internal error.
	LObj::CPtr<const KelpML::CDnnBlob> GetFilterData() const override;
	void SetFilterData(const LObj::CPtr<KelpML::CDnnBlob>& filter) override;

	// Stores version 1: the base convolution part, then the filter. Reads version 1 so, and version
	// 0 with the filter as a polymorphic matrix of the layer's class in its place.
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	static constexpr int currentVersion = 1;

	// Written where a patch leaves the input.
	float paddingValue = 0;
	CSparseMatrixDescWrapper filter;

	void runAlgo(int inputNumber);
	// Fills one object of the patch blob from one object of the input: row x x outputHeight + y holds
	// the window of output (y, x), filter row by filter row, padding outside the input.
	void createTemporaryBlob(KelpML::CDnnBlob& patches, int inputObject, int patchObject,
	                         const KelpML::CDnnBlob& input, int outputWidth, int outputHeight) const;
	// Pixel (r, c) of the source object goes to pixel (c, r) of the destination object; negative
	// counts mean all rows or columns.
	void copyObjectFromTransposed(KelpML::CDnnBlob& to, int toObject, const KelpML::CDnnBlob& from,
	                              int fromObject, int startRow, int rowCount, int startColumn,
	                              int columnCount) const;
};

class CCnnSparseConvLayer : public CCnnBaseSparseConvLayer<CSparseFloatMatrix>
{
public:
	explicit CCnnSparseConvLayer(KelpML::IMathEngine& engine) : CCnnBaseSparseConvLayer(engine) {}
	// A layer on the default CPU engine computing what the dense layer does, its filter values
	// below 1e-6 in magnitude dropped. A layer without filter or with an all-zero one is the
	// internal error.
	explicit CCnnSparseConvLayer(const KelpML::CBaseConvLayer& layer);
};

// T is unsigned char or unsigned short.
template <class T>
class CCnnSparseLayerWithQuantization : public CCnnBaseSparseConvLayer<CSparseMatrixWithCodeBook<T>>
{
public:
	explicit CCnnSparseLayerWithQuantization(KelpML::IMathEngine& engine)
	    : CCnnBaseSparseConvLayer<CSparseMatrixWithCodeBook<T>>(engine)
	{
	}
};

} // namespace Image
