/*
 * Round-trips a two-feature linear pattern through an archive and checks that the loaded copy
 * scores as the original does, then damages stored records and checks which errors come out. One
 * path writes the object together with its class name and lets the archive create it on reading;
 * the other fills an object that already exists from raw bytes. The damage is done at a chosen
 * byte, by cutting the record short, and by a mutation run over a whole record.
 */
#include <Image/BinaryClassifierPatternImpl.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <MutationFuzzer.h>

#include <KelpML/Classic/LinearModels.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Image::CFeatureForClassifier;
using LObj::CPtr;

// Text where feature 1050 exceeds twice feature 1071.
CPtr<Image::CBinaryClassifierPattern> pattern()
{
	KelpML::CFloatVector weights(2);
	// Weights go by position in the id list below, so 1050 gets 1 and 1071 gets -2; with the zero
	// free term the margin is f(1050) - 2·f(1071).
	weights[0] = 1;
	weights[1] = -2;
	return new Image::CBinaryClassifierPattern(3, L"contrast against stroke", L"renders", {1050, 1071},
	                                           new KelpML::CLinearBinaryModel(weights, 0));
}

// The pattern as an object record, read back by its registered name.
std::vector<unsigned char> record(const LObj::IObject* object)
{
	LObj::CMemoryFile file(L"pattern.icp");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(object);
	// The buffer is copied only after the archive is closed, so the bytes are those of a finished
	// record.
	archive.Close();
	return {file.GetBuffer().begin(), file.GetBuffer().end()};
}

// Takes the bytes by value, so the file works on a buffer of this call's own, which lives until
// the object has been read.
CPtr<LObj::IObject> read(std::vector<unsigned char> bytes)
{
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), L"pattern.icp");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	return archive.ReadObject();
}

TEST(BinaryClassifierPatternTests, ScoresTheFeaturesOfItsIdsInAnyOrder)
{
	const CPtr<Image::CBinaryClassifierPattern> original = pattern();
	const CPtr<LObj::IObject> object = read(record(original.Ptr()));
	const auto* loaded = dynamic_cast<const Image::IBinaryClassifierPattern*>(object.Ptr());
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->GetPatternId(), 3);
	EXPECT_EQ(loaded->GetDescription(), L"contrast against stroke");
	EXPECT_EQ(loaded->GetTrainingBaseName(), L"renders");
	const CPtr<const Image::IBinaryClassifier> classifier = loaded->GetClassifier();
	// The probability of class 1 is the logistic function of the margin 9 - 2·3 = 3.
	const LObj::CArray<CFeatureForClassifier> text = {{1071, 3}, {1050, 9}, {1100, -50}};
	// The ids come in reverse order and 1100 is not in the pattern. Values taken by position would
	// give 3 - 2·9 = -15 and a score near 0, not the expected 0.953.
	EXPECT_NEAR(classifier->Classify(text), 1 / (1 + std::exp(-3.0)), 1e-6);
	EXPECT_NEAR(classifier->Classify(text), original->GetClassifier()->Classify(text), 1e-12);
	// The margin is 1 - 2·3 = -5, a probability of about 0.007.
	EXPECT_LT(classifier->Classify({{1050, 1}, {1071, 3}}), 0.5);
	// A feature the pattern needs is not taken as zero when it is absent: without 1071 the call
	// raises an error.
	EXPECT_THROW(classifier->Classify({{1050, 1}}), LObj::CInternalError);
}

TEST(BinaryClassifierPatternTests, BadRecordsRaiseArchiveErrors)
{
	const std::vector<unsigned char> good = TestSupport::StoreToBytes(*pattern(), L"pattern.icp");
	Image::CBinaryClassifierPattern target;
	std::vector<unsigned char> newer = good;
	// The version sits in the first byte, so changing that byte alone is enough for the version
	// error.
	newer[0] = 2;
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(target, newer, L"pattern.icp"); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION, L"pattern.icp");
	// Every seventh length is tried, from the empty record up; the complete record is left out
	// because it would load.
	for (size_t length = 0; length < good.size(); length += 7) {
		const std::vector<unsigned char> cut(good.begin(),
		                                     good.begin() + static_cast<std::ptrdiff_t>(length));
		EXPECT_THROW(TestSupport::LoadFromBytes(target, cut, L"pattern.icp"), LObj::CException)
		    << length << " bytes";
	}
	// An unknown model name: the record's model name is the last 8-bit string before the weights.
	std::vector<unsigned char> unknown = good;
	const std::string name = "KelpML.";
	const auto at = std::search(unknown.begin(), unknown.end(), name.begin(), name.end());
	ASSERT_NE(at, unknown.end());
	// One letter is replaced in place, so the string keeps its length and the fields after it
	// still line up.
	at[0] = 'X';
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(target, unknown, L"pattern.icp"); },
	                              LObj::ERR_BAD_ARCHIVE, L"pattern.icp");
}

// Mutated records load (their classifier made) or raise archive errors.
TEST(BinaryClassifierPatternTests, MutatedRecordsRaiseOnlyArchiveErrors)
{
	const std::vector<unsigned char> good = record(pattern().Ptr());
	TestSupport::ExpectOnlyNamedErrors(
	    {std::string(good.begin(), good.end())}, 3000,
	    [](const std::string& bytes) {
		    const CPtr<LObj::IObject> object = read(std::vector<unsigned char>(bytes.begin(), bytes.end()));
		    const auto* loaded = dynamic_cast<const Image::IBinaryClassifierPattern*>(object.Ptr());
		    // A mutation may also yield null or an object of another class, which is no failure;
		    // only a loaded pattern has to be able to make its classifier.
		    if (loaded != nullptr) {
			    EXPECT_NE(loaded->GetClassifier(), nullptr);
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

} // namespace
