/*
 * Exercises the ORB, SIFT and AKAZE parameter objects from outside, creating them by name. One
 * test drives ORB and SIFT setters across the edges of their ranges; the other stores objects with
 * changed values to bytes and loads those bytes, partly with another version number, into new
 * objects. Loaded state is compared by storing it again, so the byte image stands for the whole
 * object. The tests share no state.
 */
#include "FeatureTestImages.h"

#include <ArchiveBytes.h>

#include <Image/FeaturesExtractor.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Image;

namespace {

using FeatureTests::Create;
using CBytes = std::vector<unsigned char>;

CBytes store(LObj::IObject& object)
{
	return TestSupport::StoreToBytes(object, L"params.arc");
}

// Loads under the same name that store uses; the version test expects that name back as parameter
// 0 of the error.
void load(LObj::IObject& object, const CBytes& bytes)
{
	TestSupport::LoadFromBytes(object, bytes, L"params.arc");
}

} // namespace

TEST(HelperParamsTests, SettersRefuseValuesOutOfRange)
{
	const auto orb = Create<IORBDetectorParams>(L"Image.Analysis.ORBDetectorParams");
	const auto orbExtractor = Create<IORBExtractorParams>(L"Image.Analysis.ORBExtractorParams");
	const auto sift = Create<ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	struct CCase
	{
		const char* What;
		std::function<void()> Set;
		bool Accepted;
	};
	// The lambdas hold references to the three objects and run in table order, so what an accepted
	// case sets stays set: score type 5 survives to the check after the loop. Generating point
	// counts are tested on both sides of each end: 2 and 4 pass, 1 and 5 are refused.
	const CCase cases[] = {
	    {"orb count 0", [&] { orb->SetFeaturePointCount(0); }, false},
	    {"orb count 1", [&] { orb->SetFeaturePointCount(1); }, true},
	    {"orb scale 0", [&] { orb->SetPyramidScaleFactor(0.0); }, false},
	    {"orb levels 0", [&] { orb->SetPyramidLevelCount(0); }, false},
	    {"orb edge 0", [&] { orb->SetEdgeThreshold(0); }, false},
	    {"orb score 5", [&] { orb->SetScoreType(static_cast<TCornerScoreType>(5)); }, true},
	    {"orb points 1", [&] { orbExtractor->SetGeneratingPointCount(1); }, false},
	    {"orb points 2", [&] { orbExtractor->SetGeneratingPointCount(2); }, true},
	    {"orb points 4", [&] { orbExtractor->SetGeneratingPointCount(4); }, true},
	    {"orb points 5", [&] { orbExtractor->SetGeneratingPointCount(5); }, false},
	    {"orb patch 0", [&] { orbExtractor->SetPatchSize(0); }, false},
	    {"sift count 0", [&] { sift->SetFeaturePointCount(0); }, false},
	    {"sift layers 0", [&] { sift->SetOctaveLayerCount(0); }, false},
	    {"sift contrast 0", [&] { sift->SetContrastThreshold(0.0); }, true},
	    {"sift contrast < 0", [&] { sift->SetContrastThreshold(-0.01); }, false},
	    {"sift edge 0", [&] { sift->SetEdgeThreshold(0.0); }, true},
	    {"sift sigma 0", [&] { sift->SetSigma(0.0); }, false},
	};
	for (const CCase& c : cases) {
		if (c.Accepted) {
			EXPECT_NO_THROW(c.Set()) << c.What;
		} else {
			EXPECT_THROW(c.Set(), LObj::CInternalError) << c.What;
		}
	}
	EXPECT_EQ(orb->GetScoreType(), 5);
	// The refused sigma of 0 left the earlier value in place.
	EXPECT_EQ(sift->GetSigma(), 1.6);
}

TEST(HelperParamsTests, ArchivesRoundTripAndRefuseNewerVersions)
{
	const auto akaze = Create<IAKAZEDetectorParams>(L"Image.Analysis.AKAZEDetectorParams");
	akaze->SetDetectorThreshold(0.0005);
	akaze->SetDescriptorType(ADT_Float);
	const auto orb = Create<IORBDetectorParams>(L"Image.Analysis.ORBDetectorParams");
	orb->SetFeaturePointCount(500);
	orb->SetPyramidScaleFactor(1.5);
	orb->SetPyramidLevelCount(4);
	orb->SetEdgeThreshold(15);
	orb->SetScoreType(CST_Fast);
	const auto orbExtractor = Create<IORBExtractorParams>(L"Image.Analysis.ORBExtractorParams");
	orbExtractor->SetGeneratingPointCount(3);
	orbExtractor->SetPatchSize(21);
	const auto sift = Create<ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	sift->SetFeaturePointCount(1000);
	sift->SetOctaveLayerCount(4);
	sift->SetContrastThreshold(0.03);
	sift->SetEdgeThreshold(12.5);
	sift->SetSigma(1.2);

	struct CCase
	{
		const wchar_t* Name;
		// A borrowed pointer: the smart pointers above own the objects and have to outlive the
		// table.
		LObj::IObject* Stored;
		// The sum of the stored fields; for ORB three ints, a double and a one-byte type give 3 ×
		// 4 + 8 + 1 = 21.
		int Bytes; // after the version
	};
	const CCase cases[] = {{L"Image.Analysis.AKAZEDetectorParams", akaze.Ptr(), 9},
	                       {L"Image.Analysis.ORBDetectorParams", orb.Ptr(), 21},
	                       {L"Image.Analysis.ORBExtractorParams", orbExtractor.Ptr(), 8},
	                       {L"Image.Analysis.SIFTDetectorParams", sift.Ptr(), 32}};
	for (const CCase& c : cases) {
		SCOPED_TRACE(LObj::Utf8FromUnicode(c.Name));
		const CBytes bytes = store(*c.Stored);
		ASSERT_EQ(bytes.size(), static_cast<size_t>(1 + c.Bytes));
		EXPECT_EQ(bytes[0], 1);
		const LObj::CPtr<LObj::IObject> read = LObj::DoCreateObject(c.Name);
		load(*read, bytes);
		EXPECT_EQ(store(*read), bytes);
		CBytes version0 = bytes;
		// Version 0 is read with the same body as version 1, so only the first byte changes here;
		// storing the object again writes 1 there.
		version0[0] = 0;
		load(*read, version0);
		EXPECT_EQ(store(*read), bytes);

		const LObj::CPtr<LObj::IObject> untouched = LObj::DoCreateObject(c.Name);
		// Taken before the refused load, to show afterwards that the object kept its state.
		const CBytes defaults = store(*untouched);
		CBytes newer = bytes;
		newer[0] = 2;
		try {
			load(*untouched, newer);
			ADD_FAILURE() << "version 2 read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION));
			EXPECT_EQ(error.Param(0), L"params.arc");
		}
		EXPECT_EQ(store(*untouched), defaults);
	}
	EXPECT_EQ(akaze->GetDetectorThreshold(), 0.0005);
}
