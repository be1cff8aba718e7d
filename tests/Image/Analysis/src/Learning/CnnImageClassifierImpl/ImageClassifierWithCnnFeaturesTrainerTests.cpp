/*
 * Trains image classifiers on generated stripe and dot pictures and checks the labels,
 * probabilities, sample counts, progress values and parameter archives that come out. The fixture
 * writes the test networks into a folder before a test body runs. Test bodies then go through
 * trainerOf, which fills a parameter object with paramsOf and hands it to Initialize. Images or
 * ready feature vectors are added next, and TrainModel comes last, optionally after a parameter
 * search. Pictures depend on their seed alone, so a run can be repeated exactly. Refused calls are
 * matched by the text of the failed condition.
 */
#include <ImageClassifierWithCnnFeatures.h>
#include <ImageClassifierWithCnnFeaturesTrainer.h>
#include <ModelForClassifierWithCnnFeatures.h>

#include <CnnFeatureTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Image::CImageClassifierModelWithCnnFeaturesTrainer;
using Image::CImageClassifierModelWithCnnFeaturesTrainerParams;
using Image::IImageClassifierWithCnnFeaturesTrainerParams;
using LObj::CPtr;
using TStrategy = Image::IImageClassifierWithCnnFeaturesTrainerParams::TTrainerStrategy;

namespace {

// Keeps the reports it gets in order of arrival, so a test can compare progress values and
// messages afterwards. It is created with new and held in a CPtr, since the code under test takes
// it as a plain pointer from Ptr().
class CRecordingCallback : public Image::IImageClassifierTrainerCallback
{
public:
	void ReportInfo(int progress, const LObj::CUnicodeString& message) const override
	{
		Reports.push_back({progress, message});
	}
	// Mutable because ReportInfo is const in the callback interface and still has to append here.
	mutable std::vector<std::pair<int, LObj::CUnicodeString>> Reports;
};

// Dark vertical or horizontal stripes, or dark dots, on a light page; each image of its own period,
// phase and size.
CPtr<const Image::IImage> stripesOrDots(bool stripes, unsigned seed)
{
	// The draws below run in a fixed order for both kinds of picture, so a seed settles the
	// period, phase, direction and size. Adding or reordering a draw changes the pictures of every
	// seed and with them the training data.
	std::mt19937 random(seed);
	// Periods run from 8 to 12 pixels, the phase from 0 to period - 1, and the side from 230 to
	// 259 pixels.
	const int period = 8 + static_cast<int>(random() % 5);
	const int phase = static_cast<int>(random() % period);
	// Drawn for dots too, although only stripes use it; this keeps the draw for the side in the
	// same place for both kinds.
	const bool horizontal = random() % 2 == 0;
	const int side = 230 + static_cast<int>(random() % 30);
	return TestImages::GrayImage(side, side, [=](int x, int y) -> uint8_t {
		const int along = (horizontal ? y : x) + phase;
		if (stripes) {
			// The dark part is the first half of the period, rounded down: a period of 9 gives 4
			// dark and 5 light pixels.
			return along % period < period / 2 ? 40 : 220;
		}
		// A pixel is dark only where both coordinates fall in the first two of their period, which
		// gives 2 x 2 dots on a square grid.
		return (x + phase) % period < 2 && (y + phase) % period < 2 ? 40 : 220;
	});
}

// Builds the parameters through the object registry, by the registered name, and casts them to the
// concrete class to reach its setters. The minimal class size is left at its default.
CPtr<CImageClassifierModelWithCnnFeaturesTrainerParams> paramsOf(TStrategy strategy, bool rotations)
{
	CPtr<CImageClassifierModelWithCnnFeaturesTrainerParams> params =
	    LObj::CastOrFail<CImageClassifierModelWithCnnFeaturesTrainerParams>(
	        LObj::DoCreateObject(L"Image.ImageClassifierWithCnnFeaturesTrainerParams"));
	params->SetTrainerStrategy(strategy);
	params->SetEnable90DegreesRotations(rotations);
	return params;
}

class ImageClassifierWithCnnFeaturesTrainerTests : public testing::Test
{
protected:
	// The folder member is constructed before this body runs, although it is declared further
	// down, so the networks have a place to go.
	ImageClassifierWithCnnFeaturesTrainerTests() { CnnFeatureTest::WriteEdgeAndSpotNetworks(folder); }

	// Returns a trainer that is ready for samples. The parameters are complete before Initialize
	// gets them, so a test that needs another class size passes it here rather than setting it
	// later.
	static CPtr<CImageClassifierModelWithCnnFeaturesTrainer> trainerOf(TStrategy strategy, bool rotations,
	                                                                   int minimalClassSize = 10)
	{
		CPtr<CImageClassifierModelWithCnnFeaturesTrainer> trainer =
		    LObj::CastOrFail<CImageClassifierModelWithCnnFeaturesTrainer>(
		        LObj::DoCreateObject(L"Image.ImageClassifierWithCnnFeaturesTrainer"));
		const CPtr<CImageClassifierModelWithCnnFeaturesTrainerParams> params = paramsOf(strategy, rotations);
		params->SetMinimalClassSizeForPreciseMode(minimalClassSize);
		trainer->Initialize(params.Ptr());
		return trainer;
	}

	const TestSupport::CPatternsFolder folder{"ImageClassifierWithCnnFeaturesTrainerTests"};
};

} // namespace

TEST_F(ImageClassifierWithCnnFeaturesTrainerTests, EachStrategyLearnsStripesAgainstDots)
{
	for (const TStrategy strategy : {IImageClassifierWithCnnFeaturesTrainerParams::TS_CompressedMobile,
	                                 IImageClassifierWithCnnFeaturesTrainerParams::TS_FastScans,
	                                 IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans}) {
		// Without the search TrainModel has to work on parameters nobody looked for; with it,
		// FindBestClassifierParams runs between the last sample and the training.
		for (const bool search : {false, true}) {
			SCOPED_TRACE(testing::Message() << "strategy " << strategy << (search ? ", searched" : ""));
			// "PreciseScans" widens each class of twenty by five distorted copies.
			const CPtr<CImageClassifierModelWithCnnFeaturesTrainer> trainer = trainerOf(strategy, true, 25);
			// Even seeds give stripes with label 5 and odd seeds dots with label 9, twenty of
			// each. Twenty is below the minimal class size of 25 passed above, which is what makes
			// the precise strategy add copies.
			for (unsigned i = 0; i < 40; i++) {
				trainer->AddImage(stripesOrDots(i % 2 == 0, i).Ptr(), i % 2 == 0 ? 5 : 9);
			}
			const CPtr<CRecordingCallback> callback = new CRecordingCallback;
			if (search) {
				trainer->FindBestClassifierParams(callback.Ptr());
				EXPECT_FALSE(callback->Reports.empty());
			}
			const CPtr<Image::IImageClassifierModelWithCnnFeatures> model = trainer->TrainModel(nullptr);
			const CPtr<Image::IImageClassifierWithCnnFeatures> classifier =
			    LObj::CastOrFail<Image::IImageClassifierWithCnnFeatures>(
			        LObj::DoCreateObject(L"Image.ImageClassifierWithCnnFeatures"));
			classifier->Initialize(model.Ptr());
			int correct = 0;
			// Seeds 1000 to 1019 do not overlap the training seeds 0 to 39, so the pictures are
			// not generated from a seed used in training.
			for (unsigned i = 0; i < 20; i++) {
				const bool stripes = i % 2 == 0;
				LObj::CArray<Image::IImageClassifierWithCnnFeatures::CResult> results;
				classifier->ClassifyImage(stripesOrDots(stripes, 1000 + i).Ptr(), results);
				// Stops the test here on a wrong count, because the lines below index both
				// results.
				ASSERT_EQ(results.Size(), 2);
				EXPECT_EQ(results[0].Label, 5);
				EXPECT_EQ(results[1].Label, 9);
				// Counts a stripe picture when label 5 is strictly more probable, and a dot
				// picture when it is not; a tie therefore counts as dots.
				correct += (results[0].Probability > results[1].Probability) == stripes ? 1 : 0;
			}
			EXPECT_EQ(correct, 20);
		}
	}
}

TEST_F(ImageClassifierWithCnnFeaturesTrainerTests, LabelsAndSamples)
{
	const CPtr<CImageClassifierModelWithCnnFeaturesTrainer> trainer =
	    trainerOf(IImageClassifierWithCnnFeaturesTrainerParams::TS_FastScans, false);
	const CPtr<Image::IImageCnnFeaturesCalculator> calculator = trainer->GetImageCnnFeaturesCalculator();
	ASSERT_EQ(calculator->GetNumberOfFeatures(), 50);
	// The labels are neither sorted nor consecutive. Classes are numbered by first appearance, so
	// 7, 3 and 12 become classes 0, 1 and 2, as the GetUserLabel checks below confirm.
	const int labels[] = {7, 3, 7, 12, 3, 12};
	for (int i = 0; i < 6; i++) {
		LObj::CArray<double> features;
		// Labels 7 and 3 both get stripes and 12 gets dots; this test looks at the bookkeeping,
		// not at how well the classes separate.
		calculator->GetImageFeatures(stripesOrDots(labels[i] != 12, i).Ptr(), features);
		trainer->AddImageFeatures(features, labels[i]);
	}
	EXPECT_EQ(trainer->GetVectorCount(), 6);
	// Label 4 was never added, so it has no class to give a weight to.
	TestSupport::ExpectInternalError([&] { trainer->SetClassWeight(4, 2.0); }, "classIndex != nullptr");
	// NaN is refused by the same condition as 0 and -1, because a comparison with NaN is false.
	// Writing the check as "weight <= 0" would let it through.
	for (const double bad : {0.0, -1.0, std::nan("")}) {
		TestSupport::ExpectInternalError([&] { trainer->SetClassWeight(3, bad); }, "weight > 0");
	}
	// A weight may be set again for the same label, and values below 1 are accepted.
	trainer->SetClassWeight(3, 2.0);
	trainer->SetClassWeight(3, 0.5);
	TestSupport::ExpectInternalError(
	    [&] {
		    // Four values do not match the 50 features of this trainer. The label 3 is known, so
		    // the size is what gets refused.
		    trainer->AddImageFeatures(LObj::CArray<double>{1, 2, 3, 4}, 3);
	    },
	    "features.Size() ==");
	const CPtr<Image::IImageClassifierModelWithCnnFeatures> model = trainer->TrainModel(nullptr);
	const auto& typed = dynamic_cast<const Image::CModelForClassifierWithCnnFeatures&>(*model);
	EXPECT_EQ(typed.GetUserLabel(0), 7);
	EXPECT_EQ(typed.GetUserLabel(1), 3);
	EXPECT_EQ(typed.GetUserLabel(2), 12);

	// Four vectors per image in "FastScans" with rotations, one in the other strategies.
	const struct
	{
		TStrategy Strategy;
		int VectorsPerImage;
	} cases[] = {{IImageClassifierWithCnnFeaturesTrainerParams::TS_FastScans, 4},
	             {IImageClassifierWithCnnFeaturesTrainerParams::TS_CompressedMobile, 1},
	             {IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans, 1}};
	for (const auto& test : cases) {
		const CPtr<CImageClassifierModelWithCnnFeaturesTrainer> rotating = trainerOf(test.Strategy, true);
		rotating->AddImage(stripesOrDots(true, 1).Ptr(), 1);
		rotating->AddImage(stripesOrDots(false, 2).Ptr(), 2);
		// Two images give 2 * 4 = 8 vectors in "FastScans" and 2 * 1 = 2 in the other strategies.
		EXPECT_EQ(rotating->GetVectorCount(), 2 * test.VectorsPerImage) << test.Strategy;
	}
	const CPtr<CImageClassifierModelWithCnnFeaturesTrainer> precise =
	    trainerOf(IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans, false);
	TestSupport::ExpectInternalError(
	    [&] {
		    // The expected text names the strategy: ready feature vectors are not taken in the
		    // precise mode.
		    precise->AddImageFeatures(LObj::CArray<double>{1, 2, 3, 4, 5}, 3);
	    },
	    "TS_PreciseScans");

	// Never initialized successfully, so adding an image and training both fail on their own
	// preconditions, and a null parameter object is refused as well.
	const CPtr<CImageClassifierModelWithCnnFeaturesTrainer> fresh =
	    LObj::CastOrFail<CImageClassifierModelWithCnnFeaturesTrainer>(
	        LObj::DoCreateObject(L"Image.ImageClassifierWithCnnFeaturesTrainer"));
	TestSupport::ExpectInternalError([&] { fresh->AddImage(stripesOrDots(true, 1).Ptr(), 1); },
	                                 "extractor != nullptr");
	TestSupport::ExpectInternalError([&] { fresh->TrainModel(nullptr); }, "searchResult.IsValid()");
	TestSupport::ExpectInternalError([&] { fresh->Initialize(nullptr); }, "typed != nullptr");
	// The setter accepts an undefined strategy, as the archive test shows with 7; the range is
	// checked when the trainer is initialized.
	TestSupport::ExpectInternalError(
	    [&] { fresh->Initialize(paramsOf(static_cast<TStrategy>(3), false).Ptr()); }, "strategy < 3");
}

TEST_F(ImageClassifierWithCnnFeaturesTrainerTests, ProgressIsScaledAndRoundedDown)
{
	const CPtr<CRecordingCallback> callback = new CRecordingCallback;
	// The range 0 to 100 leaves progress unchanged, so 37 arrives as 37 together with its message.
	const CImageClassifierModelWithCnnFeaturesTrainer::CTrainingModelFinderCallback whole(callback.Ptr(), 0,
	                                                                                      100);
	whole.ReportMessage(37, L"fold");
	// Maps 0..100 onto 10..20: 55 becomes 10 + 0.55 * 10 = 15.5 and is reported as 15, while 100
	// reaches the end, 20, exactly.
	const CImageClassifierModelWithCnnFeaturesTrainer::CTrainingModelFinderCallback part(callback.Ptr(), 10,
	                                                                                     20);
	part.ReportMessage(55, L"grid");
	part.ReportMessage(100, L"done");
	ASSERT_EQ(callback->Reports.size(), 3u);
	EXPECT_EQ(callback->Reports[0], (std::pair<int, LObj::CUnicodeString>{37, L"fold"}));
	EXPECT_EQ(callback->Reports[1].first, 15);
	EXPECT_EQ(callback->Reports[2].first, 20);
	// The first range is in order but starts below 0, so the check bounds the start as well; the
	// second is empty and the third reversed.
	for (const auto& [start, end] : {std::pair{-1.0, 10.0}, {5.0, 5.0}, {6.0, 5.0}}) {
		TestSupport::ExpectInternalError(
		    [&] {
			    CImageClassifierModelWithCnnFeaturesTrainer::CTrainingModelFinderCallback(callback.Ptr(),
			                                                                              start, end);
		    },
		    "start < end");
	}
}

TEST(ImageClassifierWithCnnFeaturesTrainerParamsTests, Archive)
{
	const CPtr<CImageClassifierModelWithCnnFeaturesTrainerParams> params =
	    paramsOf(IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans, true);
	EXPECT_EQ(params->GetMinimalClassSizeForPreciseMode(), 10);
	// Zero is the smallest size allowed, and -1 is the first value refused.
	params->SetMinimalClassSizeForPreciseMode(0);
	TestSupport::ExpectInternalError([&] { params->SetMinimalClassSizeForPreciseMode(-1); }, "size >= 0");
	params->SetMinimalClassSizeForPreciseMode(25);
	const LObj::CArray<unsigned char> bytes =
	    CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) { params->Serialize(archive); });
	CnnFeatureTest::ReadArchive(bytes, [](LObj::CArchive& archive) {
		CImageClassifierModelWithCnnFeaturesTrainerParams loaded;
		loaded.Serialize(archive);
		EXPECT_EQ(loaded.GetTrainerStrategy(), IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans);
		EXPECT_TRUE(loaded.GetEnable90DegreesRotations());
		EXPECT_EQ(loaded.GetMinimalClassSizeForPreciseMode(), 25);
	});

	// Writes a record by hand: version, strategy name, rotation flag and, from version 1 on, the
	// minimal class size as a 32-bit integer.
	const auto written = [](int version, const wchar_t* name) {
		return CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) {
			archive.WriteSmallValue(version);
			archive << LObj::CUnicodeString(name) << true;
			if (version >= 1) {
				archive << int32_t{3};
			}
		});
	};
	// A version-0 record has no class size, so loading must put back the default 10 over the 4 set
	// beforehand. The lower-case name shows that strategy names are matched without regard to
	// case.
	CnnFeatureTest::ReadArchive(written(0, L"fastscans"), [](LObj::CArchive& archive) {
		CImageClassifierModelWithCnnFeaturesTrainerParams loaded;
		loaded.SetMinimalClassSizeForPreciseMode(4);
		loaded.Serialize(archive);
		EXPECT_EQ(loaded.GetTrainerStrategy(), IImageClassifierWithCnnFeaturesTrainerParams::TS_FastScans);
		EXPECT_EQ(loaded.GetMinimalClassSizeForPreciseMode(), 10);
	});
	// The first record has a good name under an unknown version; the second has a known version
	// but a space in the name. Each must raise its own error.
	for (const auto& [version, name, error] : {std::tuple{2, L"FastScans", &LObj::ERR_BAD_ARCHIVE_VERSION},
	                                           {1, L"Fast Scans", &LObj::ERR_BAD_ARCHIVE}}) {
		CnnFeatureTest::ReadArchive(written(version, name), [&](LObj::CArchive& archive) {
			CImageClassifierModelWithCnnFeaturesTrainerParams loaded;
			try {
				loaded.Serialize(archive);
				ADD_FAILURE() << version;
			} catch (const LObj::CCheckError& caught) {
				EXPECT_TRUE(caught.Is(*error)) << version;
			}
			EXPECT_EQ(loaded.GetTrainerStrategy(),
			          IImageClassifierWithCnnFeaturesTrainerParams::TS_FastScans);
		});
	}
	// The setter stores the undefined value 7 without complaint; writing fails because the archive
	// holds the strategy by name and 7 has none.
	params->SetTrainerStrategy(static_cast<TStrategy>(7));
	TestSupport::ExpectInternalError(
	    [&] { CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) { params->Serialize(archive); }); },
	    "entry->Name != nullptr");
}
