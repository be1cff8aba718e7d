/*
 * Checks the containers that carry labelled hypotheses and settings to a classifier trainer.
 * Hypotheses are grouped into image dumps, image dumps into a whole dump, and subdumps pick images
 * out of it by interval or by bit set. The helpers build dumps whose images can be told apart by
 * address, which lets the tests see that a subdump shares its images with the source. The
 * remaining tests check that configurations keep their model and generators alive and that
 * training data insists on a dump and a main log.
 */
#include <ClassifierConfiguration.h>
#include <ClassifierTrainingData.h>

#include <InternalErrors.h>
#include <TestHypothesis.h>

#include <LObj/File.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::CTestHypothesis;
using LObj::CPtr;

CPtr<CImageHypothesesDump> imageDump(int hypothesesCount)
{
	CFieldHypotheses hypotheses;
	for (int i = 0; i < hypothesesCount; i++) {
		hypotheses.Add(CPtr<const IFieldHypothesis>(new CTestHypothesis));
	}
	// This local pointer lets go on return, so the dump must hold its own reference for the
	// context to stay usable.
	const CPtr<CContext> context(new CContext);
	return CPtr<CImageHypothesesDump>(new CImageHypothesesDump(hypotheses, context.Ptr()));
}

// A dump of `count` images, image i holding i + 1 hypotheses.
CPtr<CHypothesesDump> dumpOf(int count)
{
	CPtr<CHypothesesDump> dump(new CHypothesesDump);
	for (int i = 0; i < count; i++) {
		dump->AddInformation(imageDump(i + 1).Ptr());
	}
	return dump;
}

// Collects addresses, not contents: comparing them proves that a subdump refers to the very same
// image dumps, in the expected order, and not to copies.
std::vector<const CImageHypothesesDump*> imagesOf(const CHypothesesDump& dump)
{
	std::vector<const CImageHypothesesDump*> images;
	for (int i = 0; i < dump.GetImagesCount(); i++) {
		images.push_back(dump[i].Ptr());
	}
	return images;
}

// A generator that does nothing.
class CIdleGenerator : public IFieldHypothesesGenerator
{
public:
	void Initialize(CContext*, const CDocumentModel*) override {}
	void GenerateHypotheses(CFieldHypotheses&) override {}
	LObj::CSize GetExpectedImageSize() const override { return LObj::CSize(640, 400); }
	bool HasAdditionalFeatures() const override { return false; }
	int AdditionalFeaturesCount() const override { return 0; }
};

TEST(ClassifierTrainingDataTests, ImageDumpLabels)
{
	const CPtr<CImageHypothesesDump> dump = imageDump(3);
	ASSERT_EQ(dump->GetHypothesesCount(), 3);
	EXPECT_NE(dump->GetContext(), nullptr);
	for (int i = 0; i < 3; i++) {
		// A new hypothesis is unlabelled, which is stored as class -1.
		EXPECT_EQ(dump->GetClass(i), -1);
		EXPECT_NE(dump->GetHypothesis(i), nullptr);
	}
	// Labels are stored without a range check: 57 and -3 both come back, and index 1, which is not
	// set, keeps -1.
	dump->SetClass(2, 57);
	dump->SetClass(0, -3);
	EXPECT_EQ(dump->GetClass(2), 57);
	EXPECT_EQ(dump->GetClass(0), -3);
	EXPECT_EQ(dump->GetClass(1), -1);
	// With three hypotheses the valid indices are 0 to 2, so 3 is the first one refused.
	TestSupport::ExpectInternalError([&] { dump->SetClass(3, 2); }, "index < hypotheses.Size()");
	TestSupport::ExpectInternalError([&] { dump->GetClass(-1); }, "index >= 0");
	TestSupport::ExpectInternalError([&] { dump->GetHypothesis(3); }, "index < hypotheses.Size()");
}

TEST(ClassifierTrainingDataTests, Subdumps)
{
	const CPtr<CHypothesesDump> one = dumpOf(1);
	const CPtr<CHypothesesDump> three = dumpOf(3);
	struct CCase
	{
		const char* What;
		std::function<CPtr<CHypothesesDump>()> Make;
		std::vector<const CImageHypothesesDump*> Images;
	};
	// Intervals are half-open: [1, 3) takes images 1 and 2.
	const CCase cases[] = {
	    {"[2, 2) of one image",
	     [&] {
		     return one->CreateSubdump(LObj::CInterval<int>{2, 2});
	     },
	     {}},
	    {"[7, 7) of one image",
	     [&] {
		     // An empty interval is accepted wherever it lies, even at 7 in a dump of one image,
		     // while the non-empty [0, 2) below is refused for ending past the last image.
		     return one->CreateSubdump(LObj::CInterval<int>{7, 7});
	     },
	     {}},
	    {"[0, 1) of one image",
	     [&] {
		     return one->CreateSubdump(LObj::CInterval<int>{0, 1});
	     },
	     {(*one)[0].Ptr()}},
	    {"[1, 3) of three",
	     [&] {
		     return three->CreateSubdump(LObj::CInterval<int>{1, 3});
	     },
	     {(*three)[1].Ptr(), (*three)[2].Ptr()}},
	    {"{0, 2} of three",
	     [&] {
		     LObj::CDynamicBitSet<> indices;
		     // The bits are set in descending order on purpose of the check: the subdump must
		     // still list image 0 before image 2.
		     indices.Set(2);
		     indices.Set(0);
		     return three->CreateSubdump(indices);
	     },
	     {(*three)[0].Ptr(), (*three)[2].Ptr()}},
	    {"{} of three", [&] { return three->CreateSubdump(LObj::CDynamicBitSet<>()); }, {}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		EXPECT_EQ(imagesOf(*item.Make()), item.Images);
	}

	struct CFault
	{
		const char* What;
		std::function<void()> Statement;
		const char* Check;
	};
	const CFault faults[] = {
	    {"[0, 2) of one image",
	     [&] {
		     one->CreateSubdump(LObj::CInterval<int>{0, 2});
	     },
	     "interval.End <="},
	    {"[-1, 0) of one image",
	     [&] {
		     one->CreateSubdump(LObj::CInterval<int>{-1, 0});
	     },
	     "interval.Begin >= 0"},
	    {"[1, 0) of one image",
	     [&] {
		     // Both ends are within the dump, so only the order of the ends can cause the refusal.
		     one->CreateSubdump(LObj::CInterval<int>{1, 0});
	     },
	     "interval.Begin <= interval.End"},
	    {"{3} of three",
	     [&] {
		     LObj::CDynamicBitSet<> indices;
		     // The bit set itself has no limit tied to the dump; the index is checked against the
		     // image count when the subdump is made.
		     indices.Set(3);
		     three->CreateSubdump(indices);
	     },
	     "i < imageDumps.Size()"},
	    {"image 3 of three", [&] { (*three)[3]; }, "index < imageDumps.Size()"},
	    {"a null image dump", [&] { three->AddInformation(nullptr); }, "dump != nullptr"},
	};
	for (const CFault& item : faults) {
		SCOPED_TRACE(item.What);
		TestSupport::ExpectInternalError(item.Statement, item.Check);
	}
}

TEST(ClassifierTrainingDataTests, ConfigurationCopiesKeepTheirObjects)
{
	LObj::CArray<CPtr<IFieldHypothesesGenerator>> generators{
	    CPtr<IFieldHypothesesGenerator>(new CIdleGenerator),
	    CPtr<IFieldHypothesesGenerator>(new CIdleGenerator)};
	CPtr<CDocumentModel> model(new CDocumentModel);
	// These plain pointers hold no references, so they allow a comparison by address later without
	// keeping the objects alive themselves.
	const CDocumentModel* const modelObject = model.Ptr();
	IFieldHypothesesGenerator* const second = generators[1].Ptr();
	// Held by a smart pointer so that the original can be destroyed while its copy lives on.
	auto original = std::make_unique<CClassifierConfiguration>(model.Ptr(), generators);
	const CClassifierConfiguration copy = *original;
	// Only the configurations hold the model and the generators now.
	original.reset();
	model = nullptr;
	generators.DeleteAll();
	EXPECT_EQ(copy.GetDocumentModel(), modelObject);
	EXPECT_EQ(copy.GetDocumentModel()->GetClassesCount(), 2);
	ASSERT_EQ(copy.GetGeneratorsCount(), 2);
	EXPECT_EQ(copy.GetGenerator(1), second);
	// Calling through the pointer goes further than comparing it: the generator has to be alive to
	// answer with its 640 x 400.
	EXPECT_EQ(copy.GetGenerator(1)->GetExpectedImageSize(), LObj::CSize(640, 400));
	TestSupport::ExpectInternalError([&] { copy.GetGenerator(2); }, "index < generators.Size()");
	TestSupport::ExpectInternalError([] { CClassifierConfiguration(nullptr, {}); }, "model != nullptr");
}

TEST(ClassifierTrainingDataTests, TrainingDataNeedsADumpAndAMainLog)
{
	const CPtr<CHypothesesDump> dump = dumpOf(2);
	// Declared before the stream that points to it, so it is destroyed after the stream.
	LObj::CMemoryFile file;
	LObj::CTextStream mainLog(&file);
	// The verbose log is optional: null is accepted here and returned as null.
	const CClassifierTrainingData data(dump.Ptr(), &mainLog, nullptr, HC_Naive, true);
	EXPECT_EQ(data.GetDump(), dump.Ptr());
	EXPECT_EQ(data.GetMainLog(), &mainLog);
	EXPECT_EQ(data.GetVerboseLog(), nullptr);
	EXPECT_EQ(data.GetClassifierKind(), HC_Naive);
	EXPECT_TRUE(data.ShouldTuneParameters());
	TestSupport::ExpectInternalError(
	    [&] { CClassifierTrainingData(nullptr, &mainLog, nullptr, HC_Linear, false); }, "dump != nullptr");
	// A verbose log does not stand in for a missing main log.
	TestSupport::ExpectInternalError(
	    [&] { CClassifierTrainingData(dump.Ptr(), nullptr, &mainLog, HC_Linear, false); },
	    "mainLog != nullptr");
}

} // namespace
