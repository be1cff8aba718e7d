#pragma once
// Accept-or-reject decisions on a classification by its two highest class probabilities: the top
// one must exceed a threshold and the second may be at most a fraction of the top. A decision-rule
// model holds one such rule for each required precision 0 .. 100 per cent.
//
// Archive form of the decision-rule model ("Image.Analysis.DecisionRuleValidationModel", so that
// calibrated models reload): the 101 rules as an array, each Threshold, Ratio and Coverage (doubles).

#include <KelpML/Classic/Model.h>

#include <LObj/Archive.h>
#include <LObj/Map.h>
#include <LObj/Object.h>

namespace Image {

struct CDecisionRuleParams
{
	// The top probability must be greater.
	double Threshold = 0;
	// The second probability may be at most Ratio times the top.
	double Ratio = 0;
	// The share of a problem's vectors that the rule accepts and classifies correctly.
	double Coverage = 0;
};

inline LObj::CArchive& operator<<(LObj::CArchive& archive, const CDecisionRuleParams& rule)
{
	return archive << rule.Threshold << rule.Ratio << rule.Coverage;
}

inline LObj::CArchive& operator>>(LObj::CArchive& archive, CDecisionRuleParams& rule)
{
	return archive >> rule.Threshold >> rule.Ratio >> rule.Coverage;
}

class IClassificationValidationlModel : public virtual LObj::IObject
{
public:
	// Whether the classification is accepted at the required precision in per cent (0 .. 100).
	virtual bool ClassifyEx(KelpML::CClassificationResult& result, int precisionIndex) const = 0;
};

class CDummyDecisionRuleValidationModel : public IClassificationValidationlModel
{
public:
	// Empty: to be loaded.
	CDummyDecisionRuleValidationModel() = default;
	// The rules by precision per cent. Precisions up to the smallest key take its rule; every later
	// precision without a rule of its own takes the one before it. A table without a key in 0 .. 100
	// is the internal error.
	explicit CDummyDecisionRuleValidationModel(const LObj::CMap<int, CDecisionRuleParams>& table);

	static bool isClassificationResultIsCorrect(double top, double second, double threshold, double ratio)
	{
		return top > threshold && second <= ratio * top;
	}

	bool ClassifyEx(KelpML::CClassificationResult& result, int precisionIndex) const override;
	const CDecisionRuleParams& GetRule(int precisionIndex) const;

	void Serialize(LObj::CArchive& archive) override;

private:
	int tableSize = 101;
	LObj::CArray<CDecisionRuleParams> rules;
};

} // namespace Image
