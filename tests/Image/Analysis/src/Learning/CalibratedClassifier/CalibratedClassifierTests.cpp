#include <CalibratedClassifierBuilder.h>
#include <CalibratedClassifierModel.h>
#include <DecisionRuleValidationModel.h>

#include <InternalErrors.h>

#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

using Image::CCalibratedClassifierModel;
using Image::CDecisionRuleParams;
using Image::CDummyDecisionRuleValidationModel;
using LObj::CPtr;

namespace {

// Probabilities are the vector's values; a vector starting with a negative value is refused.
class CIdentityModel : public KelpML::IModel
{
public:
	int GetClassCount() const override { return 3; }
	bool Classify(const KelpML::CFloatVectorDesc& data, KelpML::CClassificationResult& result) const override
	{
		if (data.GetValue(0) < 0) {
			return false;
		}
		result.Probabilities.DeleteAll();
		for (int i = 0; i < GetClassCount(); i++) {
			result.Probabilities.Add(KelpML::CClassificationProbability(data.GetValue(i)));
		}
		return true;
	}
	void Serialize(LObj::CArchive& archive) override { archive.SerializeVersion(0); }
};
KELPML_REGISTER_MODEL(CIdentityModel, "Test.Calibrated.IdentityModel");

class CNotAValidationModel : public LObj::IObject
{
public:
	void Serialize(LObj::CArchive&) override {}
};
LOBJ_REGISTER_CLASS(CNotAValidationModel, L"Test.Calibrated.NotAValidationModel");

KelpML::CClassificationResult resultOf(const std::vector<double>& probabilities)
{
	KelpML::CClassificationResult result;
	for (const double probability : probabilities) {
		result.Probabilities.Add(KelpML::CClassificationProbability(probability));
	}
	return result;
}

CPtr<CDummyDecisionRuleValidationModel> rulesOf(const std::map<int, CDecisionRuleParams>& rules)
{
	LObj::CMap<int, CDecisionRuleParams> table;
	for (const auto& [precision, rule] : rules) {
		table.Add(precision, rule);
	}
	return new CDummyDecisionRuleValidationModel(table);
}

KelpML::CFloatVector vectorOf(const std::vector<float>& values)
{
	KelpML::CFloatVector vector(static_cast<int>(values.size()));
	for (size_t i = 0; i < values.size(); i++) {
		vector.SetAt(static_cast<int>(i), values[i]);
	}
	return vector;
}

void expectSameRule(const CDecisionRuleParams& actual, const CDecisionRuleParams& expected, int precision)
{
	EXPECT_EQ(actual.Threshold, expected.Threshold) << precision;
	EXPECT_EQ(actual.Ratio, expected.Ratio) << precision;
	EXPECT_TRUE(actual.Coverage == expected.Coverage ||
	            (std::isnan(actual.Coverage) && std::isnan(expected.Coverage)))
	    << precision;
}

} // namespace

TEST(CalibratedClassifierTests, DecisionByTheTwoHighestProbabilities)
{
	const struct
	{
		std::vector<double> Probabilities;
		double Threshold;
		double Ratio;
		bool Accepted;
	} cases[] = {
	    {{0.7, 0.2, 0.1}, 0.5, 0.3, true}, {{0.7, 0.2, 0.1}, 0.5, 0.25, false}, // 0.2 > 0.175
	    {{0.1, 0.2, 0.7}, 0.5, 0.3, true}, // the order of the classes does not matter
	    {{0.45, 0.45}, 0.4, 0.99, false},  // equal tops: the second is the top
	    {{0.45, 0.45}, 0.4, 1.0, true},    {{0.6, 0.1}, 0.6, 1.0, false}, // the top must exceed the threshold
	    {{0.6, 0.1}, 0.59, 1.0, true},     {{}, 0.0, 1.0, false},
	};
	for (const auto& test : cases) {
		const CPtr<CDummyDecisionRuleValidationModel> rules =
		    rulesOf({{50, {test.Threshold, test.Ratio, 0.5}}});
		KelpML::CClassificationResult result = resultOf(test.Probabilities);
		EXPECT_EQ(rules->ClassifyEx(result, 50), test.Accepted)
		    << test.Probabilities.size() << " " << test.Threshold << " " << test.Ratio;
	}
	const CPtr<CDummyDecisionRuleValidationModel> rules = rulesOf({{80, {0.5, 0.5, 0.1}}});
	KelpML::CClassificationResult result = resultOf({0.7, 0.3});
	for (const int precision : {-1, 101}) {
		TestSupport::ExpectInternalError([&] { rules->ClassifyEx(result, precision); }, "precisionIndex");
	}
	TestSupport::ExpectInternalError([] { rulesOf({}); }, "first != INT_MAX");
}

TEST(CalibratedClassifierTests, RulesOfMissingPrecisionsComeFromBelow)
{
	const CDecisionRuleParams a{0.9, 0.1, 0.2};
	const CDecisionRuleParams b{0.8, 0.3, 0.4};
	const CPtr<CDummyDecisionRuleValidationModel> only80 = rulesOf({{80, a}});
	const CPtr<CDummyDecisionRuleValidationModel> two = rulesOf({{10, a}, {30, b}, {150, b}});
	for (int precision = 0; precision <= 100; precision++) {
		expectSameRule(only80->GetRule(precision), a, precision);
		expectSameRule(two->GetRule(precision), precision < 30 ? a : b, precision);
	}
}

TEST(CalibratedClassifierTests, CalibratedModelForwardsAndDecides)
{
	const CPtr<CCalibratedClassifierModel> model = new CCalibratedClassifierModel(
	    new CIdentityModel, rulesOf({{0, {0.5, 0.5, 1}}, {90, {0.8, 0.2, 0.5}}}).Ptr());
	EXPECT_EQ(model->GetClassCount(), 3);
	const KelpML::CSparseFloatVector sure = vectorOf({0.85f, 0.1f, 0.05f}).SparseVector();
	const KelpML::CSparseFloatVector unsure = vectorOf({0.6f, 0.25f, 0.15f}).SparseVector();
	KelpML::CClassificationResult result;
	EXPECT_TRUE(model->ClassifyEx(90, sure, result));
	EXPECT_FLOAT_EQ(result.Probabilities[0].GetValue(), 0.85f);
	EXPECT_FALSE(model->ClassifyEx(90, unsure, result));
	EXPECT_FLOAT_EQ(result.Probabilities[1].GetValue(), 0.25f); // kept when rejected
	EXPECT_TRUE(model->ClassifyEx(89, unsure, result));
	// A vector the inner model refuses: no decision, so not even the precision is looked at.
	EXPECT_FALSE(model->ClassifyEx(500, vectorOf({-1, 0, 0}).SparseVector(), result));

	const LObj::CArray<unsigned char> bytes = [&] {
		LObj::CMemoryFile file;
		LObj::CArchive archive(&file, LObj::CArchive::store);
		CPtr<KelpML::IModel> stored = model.Ptr();
		KelpML::SerializeModel(archive, stored);
		archive.Close();
		return file.GetBuffer();
	}();
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size());
	LObj::CArchive archive(&file, LObj::CArchive::load);
	CPtr<KelpML::IModel> loaded;
	KelpML::SerializeModel(archive, loaded);
	const auto* calibrated = dynamic_cast<const CCalibratedClassifierModel*>(loaded.Ptr());
	ASSERT_NE(calibrated, nullptr);
	EXPECT_TRUE(calibrated->ClassifyEx(90, sure, result));
	EXPECT_FALSE(calibrated->ClassifyEx(90, unsure, result));
	const auto* rules =
	    dynamic_cast<const CDummyDecisionRuleValidationModel*>(calibrated->GetValidationModel());
	ASSERT_NE(rules, nullptr);
	expectSameRule(rules->GetRule(95), {0.8, 0.2, 0.5}, 95);

	CCalibratedClassifierModel empty;
	TestSupport::ExpectInternalError([&] { empty.GetClassCount(); }, "model != nullptr");
	TestSupport::ExpectInternalError([&] { empty.ClassifyEx(50, sure, result); }, "model != nullptr");
}

TEST(CalibratedClassifierTests, ForeignValidationObjectIsABadArchive)
{
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		CPtr<KelpML::IModel> inner = new CIdentityModel;
		KelpML::SerializeModel(archive, inner);
		archive.WriteObject(CPtr<LObj::IObject>(new CNotAValidationModel).Ptr());
		archive.Close();
	}
	LObj::CMemoryFile stored(file.GetBuffer().GetPtr(), file.GetBuffer().Size());
	LObj::CArchive archive(&stored, LObj::CArchive::load);
	CCalibratedClassifierModel model;
	try {
		model.Serialize(archive);
		ADD_FAILURE() << "loaded";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
	}
	EXPECT_EQ(model.GetInnerModel(), nullptr);
}

TEST(CalibratedClassifierTests, BuilderKeepsTheWidestRuleOfEachPrecision)
{
	// Three classes; the top class is right more often the surer the vector.
	std::mt19937 random(7);
	std::uniform_real_distribution<float> uniform(0.f, 1.f);
	KelpML::CMemoryProblem problem(3, 3);
	for (int i = 0; i < 300; i++) {
		std::vector<float> values = {uniform(random), uniform(random), uniform(random)};
		const float sum = values[0] + values[1] + values[2];
		for (float& value : values) {
			value /= sum;
		}
		const int top = static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
		const int label = uniform(random) < values[top] * 1.2f ? top : static_cast<int>(random() % 3);
		problem.Add(vectorOf(values), 1, label);
	}
	Image::CCalibratedClassifierBuilder builder(new CIdentityModel, nullptr);
	const CPtr<KelpML::IModel> model = builder.Train(problem);
	const auto* rules = dynamic_cast<const CDummyDecisionRuleValidationModel*>(
	    dynamic_cast<const CCalibratedClassifierModel&>(*model).GetValidationModel());
	ASSERT_NE(rules, nullptr);

	// Every rule of the grid in turn; a later one replaces an earlier only with more coverage.
	std::map<int, CDecisionRuleParams> best;
	for (int i = 0; i <= 100; i++) {
		const float ratio = static_cast<float>(i) / 100.f;
		for (int j = 0; j <= 100; j++) {
			const double threshold = 1 / (std::pow(10.0, j / 50.0 - 1) + 1);
			int correct = 0;
			int accepted = 0;
			for (int v = 0; v < problem.GetVectorCount(); v++) {
				std::vector<double> p;
				for (int c = 0; c < 3; c++) {
					p.push_back(problem.GetMatrix().GetRow(v).GetValue(c));
				}
				std::vector<double> sorted = p;
				std::sort(sorted.rbegin(), sorted.rend());
				if (sorted[0] > threshold && sorted[1] <= sorted[0] * ratio) {
					accepted++;
					correct +=
					    std::max_element(p.begin(), p.end()) - p.begin() == problem.GetClass(v) ? 1 : 0;
				}
			}
			const double precision = accepted == 0 ? 0 : static_cast<double>(correct) / accepted;
			const CDecisionRuleParams rule{threshold, ratio,
			                               static_cast<double>(correct) / problem.GetVectorCount()};
			const auto [kept, isNew] = best.emplace(static_cast<int>(precision * 100), rule);
			if (!isNew && rule.Coverage > kept->second.Coverage) {
				kept->second = rule;
			}
		}
	}
	ASSERT_GT(best.size(), 5u);
	CDecisionRuleParams previous = best.begin()->second;
	for (int precision = 0; precision <= 100; precision++) {
		if (best.count(precision) != 0) {
			previous = best[precision];
		}
		expectSameRule(rules->GetRule(precision), previous, precision);
	}

	// Without vectors nothing is accepted: every precision holds the first rule of the grid.
	const CPtr<KelpML::IModel> uncalibrated = builder.Train(KelpML::CMemoryProblem(3, 3));
	const auto* emptyRules = dynamic_cast<const CDummyDecisionRuleValidationModel*>(
	    dynamic_cast<const CCalibratedClassifierModel&>(*uncalibrated).GetValidationModel());
	expectSameRule(emptyRules->GetRule(100), {1 / 1.1, 0, std::nan("")}, 100);
	Image::CCalibratedClassifierBuilder withoutModel(nullptr, nullptr);
	TestSupport::ExpectInternalError([&] { withoutModel.Train(problem); }, "model != nullptr");
}
