#pragma once
// The models of gradient boosting: "KelpML.GradientBoostModel" (classification) and
// "KelpML.GradientBoostRegressionModel".

#include <KelpML/Classic/GradientBoost.h>

namespace KelpML {

class CGradientBoostModel : public IGradientBoostModel
{
public:
	CGradientBoostModel() = default;
	// One ensemble for two classes, else one per class; every ensemble of the same tree count. A
	// stored model of more than 65536 classes is a bad archive.
	CGradientBoostModel(int classCount, CGradientBoost::TLossFunction loss,
	                    LObj::CArray<LObj::CArray<CRegressionTree>> ensembles);

	int GetClassCount() const override { return classCount; }
	bool Classify(const CFloatVectorDesc& data, CClassificationResult& result) const override;
	int GetTreeCount() const override { return ensembles.IsEmpty() ? 0 : ensembles[0].Size(); }
	bool ClassifyEx(const CFloatVectorDesc& data,
	                LObj::CArray<CClassificationResult>& results) const override;

	void Serialize(LObj::CArchive& archive) override;

private:
	int classCount = 2;
	CGradientBoost::TLossFunction loss = CGradientBoost::LF_Binomial;
	LObj::CArray<LObj::CArray<CRegressionTree>> ensembles;

	void fillResult(const LObj::CArray<double>& scores, CClassificationResult& result) const;
};

class CGradientBoostRegressionModel : public IRegressionModel
{
public:
	CGradientBoostRegressionModel() = default;
	CGradientBoostRegressionModel(double base, LObj::CArray<CRegressionTree> trees);

	double Predict(const CFloatVectorDesc& data) const override;
	int GetTreeCount() const { return trees.Size(); }

	void Serialize(LObj::CArchive& archive) override;

private:
	double base = 0;
	LObj::CArray<CRegressionTree> trees;
};

} // namespace KelpML
