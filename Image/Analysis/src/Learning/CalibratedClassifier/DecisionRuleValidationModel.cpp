/*
 * Expands a sparse table of rules into an array with one rule per precision, then accepts or
 * rejects a classification by the rule found there. The array is filled either by the constructor
 * or by a load through Serialize. ClassifyEx reads it through GetRule, which fails its check as
 * long as neither has happened.
 */
#include "DecisionRuleValidationModel.h"

#include <LObj/Registry.h>

#include <climits>

namespace Image {

LOBJ_REGISTER_CLASS(CDummyDecisionRuleValidationModel, L"Image.Analysis.DecisionRuleValidationModel");

CDummyDecisionRuleValidationModel::CDummyDecisionRuleValidationModel(
    const LObj::CMap<int, CDecisionRuleParams>& table)
{
	// INT_MAX stands for "no usable key yet"; keys outside the table are skipped and never become
	// the first.
	int first = INT_MAX;
	for (const auto& [precision, rule] : table) {
		if (precision >= 0 && precision < tableSize && precision < first) {
			first = precision;
		}
	}
	LOBJ_CHECK(first != INT_MAX);
	rules.SetSize(tableSize);
	for (int precision = 0; precision < tableSize; precision++) {
		const CDecisionRuleParams* own = table.Lookup(precision);
		// With keys 50 and 80 only, entries 0 to 50 take rule 50, 51 to 79 copy it from entry to
		// entry, and 80 to 100 take rule 80.
		if (precision <= first) {
			rules[precision] = table.Get(first);
		} else {
			rules[precision] = own != nullptr ? *own : rules[precision - 1];
		}
	}
}

bool CDummyDecisionRuleValidationModel::ClassifyEx(KelpML::CClassificationResult& result,
                                                   int precisionIndex) const
{
	const CDecisionRuleParams& rule = GetRule(precisionIndex);
	double top = 0;
	double second = 0;
	// One pass keeps the two largest values: 0.2, 0.7, 0.1 ends with top 0.7 and second 0.2. A tie
	// with the top goes to second, and a single class leaves second at 0.
	for (const KelpML::CClassificationProbability& probability : result.Probabilities) {
		const double value = probability.GetValue();
		if (value > top) {
			second = top;
			top = value;
		} else if (value > second) {
			second = value;
		}
	}
	return isClassificationResultIsCorrect(top, second, rule.Threshold, rule.Ratio);
}

const CDecisionRuleParams& CDummyDecisionRuleValidationModel::GetRule(int precisionIndex) const
{
	LOBJ_CHECK(precisionIndex >= 0 && precisionIndex < tableSize);
	LOBJ_CHECK(rules.Size() == tableSize);
	return rules[precisionIndex];
}

void CDummyDecisionRuleValidationModel::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		archive << rules;
		return;
	}
	LObj::CArray<CDecisionRuleParams> loaded;
	archive >> loaded;
	// The size is checked on a local array, so a refused archive leaves the present rules as they
	// were.
	if (loaded.Size() != tableSize) {
		archive.ThrowBadArchive();
	}
	rules = std::move(loaded);
}

} // namespace Image
