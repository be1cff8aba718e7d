#pragma once
// The algebraic error of a projective transformation over an equation system of point pairs, as
// the conjugate-gradient minimum finder minimises it: the parameters are h00, h01, h02, h10, h11,
// h12, h20, h21 (h22 = 1).

#include <OfficialDocumentTools.h>

#include <LObj/Array.h>

namespace Image {

class CPerspectiveTransformationModel
{
public:
	static constexpr int Dimension = 8;

	// The system must outlive the model.
	explicit CPerspectiveTransformationModel(const CEquationsSystem& system);

	int GetDimension() const { return Dimension; }
	// Σ over the rows of (right-hand side − coefficients · p)².
	double GetObjectiveFunction(const LObj::CArray<double>& p) const;
	// Central differences with the step 1e-4.
	void GetObjectiveFunctionGradient(const LObj::CArray<double>& p, LObj::CArray<double>& gradient) const;

private:
	const CEquationsSystem& system;
};

} // namespace Image
