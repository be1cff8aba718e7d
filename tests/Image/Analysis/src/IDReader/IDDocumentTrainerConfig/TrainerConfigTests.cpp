/*
 * Checks when a trainer configuration counts as correct and how its seven settings react to
 * setters, a refused null and duplication. Both tests create the object by its registered name,
 * change it through setters and read it back through IsCorrect or as one tuple. The table test
 * makes a new object for each case, so no setting leaks from one row to the next. The other test
 * keeps an original and its duplicate side by side and changes the first to prove that the second
 * is independent.
 */
#include <TrainerConfig.h>

#include <InternalErrors.h>
#include <RegisteredObjects.h>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

CPtr<IDocumentReaderTrainerConfig> newConfig()
{
	return TestSupport::CreateRegistered<IDocumentReaderTrainerConfig>(
	    L"Image.Analysis.IDReader.DocumentReaderTrainerConfig");
}

// The seven settings, comparable.
auto settingsOf(const IDocumentReaderTrainerConfig& config)
{
	return std::make_tuple(config.GetMainLog(), config.GetVerboseKelpMLLog(), config.GetTrainOnCropMarkup(),
	                       config.GetTrainOnCropResult(), config.GetTrainOnAugmentedCropMarkup(),
	                       config.GetClassifierType(), config.GetTuneClassiferParams());
}

TEST(TrainerConfigTests, Correctness)
{
	// The lambdas below hold this stream by reference, so it must be declared before them and
	// outlive the loop that runs them.
	LObj::CTextStream log;
	const auto withLog = [&](IDocumentReaderTrainerConfig& config) { config.SetMainLog(&log); };
	const auto kind = [&](int type, bool tune) {
		// The two values are captured by copy because the returned lambda outlives this call's
		// parameters; withLog and the stream belong to the test body and can stay references.
		return [&, type, tune](IDocumentReaderTrainerConfig& config) {
			withLog(config);
			// Taking an int lets the table try values outside the accepted kinds, such as 6 and
			// -1.
			config.SetClassifierType(static_cast<THypothesesClassifier>(type));
			config.SetTuneClassiferParams(tune);
		};
	};
	// Sets all three sources explicitly, so these rows do not lean on the defaults, under which
	// two sources are already on.
	const auto sources = [&](bool markup, bool result, bool augmented) {
		return [&, markup, result, augmented](IDocumentReaderTrainerConfig& config) {
			withLog(config);
			config.SetTrainOnCropMarkup(markup);
			config.SetTrainOnCropResult(result);
			config.SetTrainOnAugmentedCropMarkup(augmented);
		};
	};
	struct CCase
	{
		const char* Name;
		std::function<void(IDocumentReaderTrainerConfig&)> Set;
		bool IsCorrect;
	};
	// The rows pin three conditions: a main log, at least one training source, and an accepted
	// classifier type. Tuning narrows the last one: it passes for types 0 and 1 but fails for 2, 3
	// and 5, so type 3 is correct only while tuning is off.
	const std::vector<CCase> cases = {
	    {"fresh: no main log", [](IDocumentReaderTrainerConfig&) {}, false},
	    {"with a main log", withLog, true},
	    {"a verbose log but no main log",
	     [&](IDocumentReaderTrainerConfig& config) { config.SetVerboseKelpMLLog(&log); }, false},
	    {"type 0 tuned", kind(0, true), true},
	    {"type 1 tuned", kind(1, true), true},
	    {"type 2 tuned", kind(2, true), false},
	    {"type 3 tuned", kind(3, true), false},
	    {"type 3", kind(3, false), true},
	    {"type 5", kind(5, false), true},
	    {"type 5 tuned", kind(5, true), false},
	    {"type 6", kind(6, false), false},
	    {"type -1", kind(-1, false), false},
	    {"type -1 tuned", kind(-1, true), false},
	    {"all sources off", sources(false, false, false), false},
	    {"all sources off, tuned boosting with a verbose log",
	     [&](IDocumentReaderTrainerConfig& config) {
		     // The helpers touch different settings apart from the main log, so they can be
		     // chained. Type 1 tuned passes in its own row, which leaves the missing sources as
		     // the reason for the refusal.
		     sources(false, false, false)(config);
		     kind(1, true)(config);
		     config.SetVerboseKelpMLLog(&log);
	     },
	     false},
	    {"only the crop markup", sources(true, false, false), true},
	    {"only the crop result", sources(false, true, false), true},
	    {"only the augmented markup", sources(false, false, true), true},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		const CPtr<IDocumentReaderTrainerConfig> config = newConfig();
		test.Set(*config);
		EXPECT_EQ(config->IsCorrect(), test.IsCorrect);
	}
}

TEST(TrainerConfigTests, DefaultsAndDuplicates)
{
	const CPtr<IDocumentReaderTrainerConfig> config = newConfig();
	EXPECT_EQ(settingsOf(*config),
	          std::make_tuple(nullptr, nullptr, true, true, false, HC_GradientBoosting, false));
	// The main log cannot be cleared through its setter, whereas the verbose log accepts null
	// further down.
	TestSupport::ExpectInternalError([&] { config->SetMainLog(nullptr); }, "log != nullptr");
	EXPECT_EQ(config->GetMainLog(), nullptr);

	LObj::CTextStream main;
	LObj::CTextStream verbose;
	// Six of the seven settings leave their defaults here, the crop result being the exception, so
	// a duplicate that was merely a new object would fail the comparison.
	config->SetMainLog(&main);
	config->SetVerboseKelpMLLog(&verbose);
	config->SetTrainOnCropMarkup(false);
	config->SetTrainOnAugmentedCropMarkup(true);
	config->SetClassifierType(HC_OneVersusAllGradientBoosting);
	config->SetTuneClassiferParams(true);
	const auto expected =
	    std::make_tuple(&main, &verbose, false, true, true, HC_OneVersusAllGradientBoosting, true);
	ASSERT_EQ(settingsOf(*config), expected);

	const CPtr<IDocumentReaderTrainerConfig> duplicate = config->Duplicate();
	ASSERT_NE(duplicate, nullptr);
	EXPECT_NE(duplicate.Ptr(), config.Ptr());
	// Equal tuples mean equal stream pointers: the duplicate writes to the same two logs and does
	// not copy them.
	EXPECT_EQ(settingsOf(*duplicate), expected);
	EXPECT_TRUE(duplicate->IsCorrect());

	// Later changes stay with the original.
	LObj::CTextStream other;
	config->SetMainLog(&other);
	config->SetVerboseKelpMLLog(nullptr);
	config->SetTrainOnCropMarkup(true);
	config->SetTrainOnCropResult(false);
	config->SetTrainOnAugmentedCropMarkup(false);
	// The setter stores 7 as it is given; judging the type is left to IsCorrect.
	config->SetClassifierType(static_cast<THypothesesClassifier>(7));
	config->SetTuneClassiferParams(false);
	EXPECT_EQ(settingsOf(*config), std::make_tuple(&other, nullptr, true, false, false,
	                                               static_cast<THypothesesClassifier>(7), false));
	// All seven settings of the original now differ from the expected tuple, so any setting shared
	// by the two objects would show here.
	EXPECT_EQ(settingsOf(*duplicate), expected);
}

} // namespace
