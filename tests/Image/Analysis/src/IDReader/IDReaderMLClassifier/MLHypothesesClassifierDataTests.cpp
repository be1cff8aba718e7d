/*
 * Checks the stored form of the machine-learned classifier's data: a model, two ordered lists of
 * feature ids and a total of additional features. Records written by the class are compared byte
 * for byte with records assembled by hand, then loaded back and compared by content and by the
 * model's decisions. Records with a bad version, id or count must be refused with a named archive
 * error and leave the receiving object unchanged. Ids are accepted when added and checked when
 * stored or loaded, so both directions are tested. Mutated records finally check that loading
 * raises no other kind of error.
 */
#include <MLHypothesesClassifierData.h>

#include "MLClassifierModels.h"

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <RegisteredObjects.h>

#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;
using MLClassifierTests::LinearModel;

// The name of the data class, which differs from the classifier's own name returned by
// GetClassifierClassName.
const wchar_t* const DataClass = L"Image.Analysis.IDReader.MlHypothesesClassifierData";

CPtr<CMLHypothesesClassifierData> newData()
{
	return TestSupport::CreateRegistered<CMLHypothesesClassifierData>(DataClass);
}

// Each list is out of numeric order and differs in length from the other, so a list that was
// sorted, swapped or cut on its way through a record would show. The model takes 20 features, the
// range that decisions fills.
CPtr<CMLHypothesesClassifierData> sampleData()
{
	CPtr<CMLHypothesesClassifierData> data = newData();
	data->SetClassifierModel(LinearModel(4, 20, 7).Ptr());
	for (const int id : {5, 0, 3}) {
		data->AddQualityFeature(id);
	}
	for (const int id : {8, 0, 4, 1}) {
		data->AddGeometryFeature(id);
	}
	data->SetAdditionalFeaturesTotal(3);
	return data;
}

// A record of the data assembled by hand: the version, the model record, both id lists and, when
// given, the total.
std::vector<unsigned char> assembled(int version, CPtr<KelpML::IModel> model,
                                     const LObj::CArray<int>& quality, const LObj::CArray<int>& geometry,
                                     std::optional<int32_t> total)
{
	LObj::CMemoryFile file(L"assembled");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteSmallValue(version);
	KelpML::SerializeModel(archive, model);
	archive << quality << geometry;
	// The total is left out for records that end after the id lists, such as the version 0 case,
	// and for the one whose count bytes are patched from the end.
	if (total.has_value()) {
		archive << *total;
	}
	// The archive is closed before the buffer is copied, so that the copy is the finished record.
	archive.Close();
	return std::vector<unsigned char>(file.GetBuffer().begin(), file.GetBuffer().end());
}

std::vector<int> qualityIds(const CMLHypothesesClassifierData& data)
{
	std::vector<int> ids;
	for (int i = 0; i < data.QualityFeaturesCount(); i++) {
		ids.push_back(data.QualityFeature(i));
	}
	return ids;
}

std::vector<int> geometryIds(const CMLHypothesesClassifierData& data)
{
	std::vector<int> ids;
	for (int i = 0; i < data.GeometryFeaturesCount(); i++) {
		ids.push_back(data.GeometryFeature(i));
	}
	return ids;
}

// The probabilities the model gives some vectors.
std::vector<double> decisions(const KelpML::IModel& model)
{
	std::vector<double> values;
	// Vector v sets every third feature from v on: for v = 2 these are 2, 5, 8 up to 17, and
	// feature 5 gets 0.25 * 7 = 1.75. Starts 0, 1 and 2 together reach each of the 20 indices.
	for (int v = 0; v < 5; v++) {
		KelpML::CSparseFloatVector vector;
		for (int f = v; f < 20; f += 3) {
			vector.SetAt(f, 0.25f * static_cast<float>(v + f));
		}
		KelpML::CClassificationResult result;
		EXPECT_TRUE(model.Classify(vector, result));
		// The chosen class goes in before the probabilities, so one comparison of the lists covers
		// both.
		values.push_back(result.PreferredClass);
		for (const KelpML::CClassificationProbability& probability : result.Probabilities) {
			values.push_back(probability.GetValue());
		}
	}
	return values;
}

TEST(MLHypothesesClassifierDataTests, NewDataAndItsOperations)
{
	const CPtr<CMLHypothesesClassifierData> data = newData();
	EXPECT_EQ(data->GetClassifierClassName(), L"Image.Analysis.IDReader.MlHypothesesClassifier");
	EXPECT_EQ(data->GetClassifierModel(), nullptr);
	EXPECT_EQ(data->QualityFeaturesCount(), 0);
	EXPECT_EQ(data->GeometryFeaturesCount(), 0);
	// -1 stands for a total not yet set, as distinct from 0, which says that there are no
	// additional features.
	EXPECT_EQ(data->GetAdditionalFeaturesTotal(), -1);
	// A model cannot be taken away through the setter; an object is without one when new or after
	// loading a record that has none.
	TestSupport::ExpectInternalError([&] { data->SetClassifierModel(nullptr); }, "newModel != nullptr");

	const CPtr<CMLHypothesesClassifierData> sample = sampleData();
	// The sample has three quality ids, so 3 is the first index past the end. The negative index
	// below fails a separate check, hence the different fragment.
	TestSupport::ExpectInternalError([&] { sample->QualityFeature(3); }, "index < qualityFeatures.Size()");
	TestSupport::ExpectInternalError([&] { sample->GeometryFeature(-1); }, "index >= 0");
	// Only the id lists are emptied; the total keeps its value, as the last check shows.
	sample->CleanFeatures();
	EXPECT_EQ(sample->QualityFeaturesCount(), 0);
	EXPECT_EQ(sample->GeometryFeaturesCount(), 0);
	EXPECT_EQ(sample->GetAdditionalFeaturesTotal(), 3);
}

TEST(MLHypothesesClassifierDataTests, StoredAndReloaded)
{
	const CPtr<CMLHypothesesClassifierData> data = sampleData();
	// Comparing with the hand-made record pins the version 2 layout: a change in field order or
	// width fails here even if storing and loading still agree with each other.
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(*data, L"data");
	// The layout as written by hand.
	EXPECT_EQ(bytes, assembled(2, data->GetClassifierModel(), {5, 0, 3}, {8, 0, 4, 1}, 3));

	const CPtr<CMLHypothesesClassifierData> loaded = newData();
	TestSupport::LoadFromBytes(*loaded, bytes, L"data");
	EXPECT_EQ(qualityIds(*loaded), (std::vector<int>{5, 0, 3}));
	EXPECT_EQ(geometryIds(*loaded), (std::vector<int>{8, 0, 4, 1}));
	EXPECT_EQ(loaded->GetAdditionalFeaturesTotal(), 3);
	ASSERT_NE(loaded->GetClassifierModel(), nullptr);
	EXPECT_EQ(KelpML::GetModelName(*loaded->GetClassifierModel()), "KelpML.OneVersusAllModel");
	EXPECT_EQ(decisions(*loaded->GetClassifierModel()), decisions(*data->GetClassifierModel()));
	// Storing the loaded object must give the same bytes, so nothing in the record is lost or
	// reordered by a round trip.
	EXPECT_EQ(TestSupport::StoreToBytes(*loaded, L"again"), bytes);

	// New data: no model, no ids, the total -1.
	const CPtr<CMLHypothesesClassifierData> fresh = newData();
	const std::vector<unsigned char> freshBytes = TestSupport::StoreToBytes(*fresh, L"fresh");
	EXPECT_EQ(freshBytes, assembled(2, nullptr, {}, {}, -1));
	// The target still holds the sample, so loading has to replace the model with null and empty
	// the lists instead of adding to them.
	TestSupport::LoadFromBytes(*loaded, freshBytes, L"fresh");
	EXPECT_EQ(loaded->GetClassifierModel(), nullptr);
	EXPECT_EQ(loaded->QualityFeaturesCount(), 0);
	EXPECT_EQ(loaded->GetAdditionalFeaturesTotal(), -1);
}

TEST(MLHypothesesClassifierDataTests, RefusedRecords)
{
	const CPtr<KelpML::IModel> model = LinearModel(3, 10, 1);
	// The quality id count, after the version and the model record, made -1.
	std::vector<unsigned char> negativeCount = assembled(2, model, {}, {}, std::nullopt);
	// With no ids and no total the record ends in two four-byte counts, quality then geometry. The
	// first half of the last eight bytes is thus the quality count, and four 0xff bytes read as
	// -1.
	std::fill(negativeCount.end() - 8, negativeCount.end() - 4, 0xff);
	struct CCase
	{
		const char* Name;
		std::vector<unsigned char> Bytes;
		const LObj::CError* Error;
	};
	// Valid quality ids run from 0 to 5 and geometry ids from 0 to 8, so 6 and 9 are the first
	// values too large. Some bad ids follow a good one, so checking the first entry alone would
	// not be enough.
	const std::vector<CCase> cases = {
	    {"version 3", assembled(3, model, {0}, {0}, 0), &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"quality id 6", assembled(2, model, {0, 6}, {0}, 0), &LObj::ERR_BAD_ARCHIVE},
	    {"quality id -1", assembled(2, model, {-1}, {0}, 0), &LObj::ERR_BAD_ARCHIVE},
	    {"geometry id 9", assembled(2, model, {0}, {8, 9}, 0), &LObj::ERR_BAD_ARCHIVE},
	    {"geometry id -1", assembled(2, model, {0}, {-1}, 0), &LObj::ERR_BAD_ARCHIVE},
	    {"a negative id count", negativeCount, &LObj::ERR_BAD_ARCHIVE},
	    // Versions 0 and 1 keep the model in the legacy format, which no reader here has.
	    {"version 1", assembled(1, model, {0}, {0}, 0), &LObj::ERR_BAD_ARCHIVE},
	    {"version 0", assembled(0, model, {0}, {0}, std::nullopt), &LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		// Starting from filled data makes a half-finished load visible; an empty object could hide
		// it.
		const CPtr<CMLHypothesesClassifierData> data = sampleData();
		const std::vector<unsigned char> before = TestSupport::StoreToBytes(*data, L"before");
		// The error also has to carry the name of the file being read.
		TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*data, test.Bytes, L"stored.dat"); },
		                              *test.Error, LObj::CUnicodeString(L"stored.dat"));
		// Nothing of a refused record is taken.
		EXPECT_EQ(TestSupport::StoreToBytes(*data, L"before"), before);
	}

	// The legacy branch is the learning library's loader, which names the format.
	try {
		const CPtr<CMLHypothesesClassifierData> data = newData();
		TestSupport::LoadFromBytes(*data, assembled(1, model, {}, {}, 0), L"old.dat");
		// Without this line a load that raised nothing would pass unnoticed.
		ADD_FAILURE() << "a version-1 record loaded";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
		EXPECT_EQ(error.Param(1), L"legacy model format");
	}
}

TEST(MLHypothesesClassifierDataTests, OutOfRangeIdsAreNotStored)
{
	struct CCase
	{
		const char* Name;
		std::vector<int> Quality;
		std::vector<int> Geometry;
	};
	const std::vector<CCase> cases = {
	    {"quality id 6", {0, 6}, {0}},
	    {"quality id -1", {-1}, {}},
	    {"geometry id 9", {}, {9}},
	    {"geometry id -1", {5}, {8, -1}},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		const CPtr<CMLHypothesesClassifierData> data = sampleData();
		// Leaves only the ids of the case in the lists, while the model and the total stay valid,
		// so the ids are the one reason for refusal.
		data->CleanFeatures();
		for (const int id : test.Quality) {
			// Adding does not check the range; an id such as 6 is accepted here and refused by
			// Serialize.
			data->AddQualityFeature(id);
		}
		for (const int id : test.Geometry) {
			data->AddGeometryFeature(id);
		}
		LObj::CMemoryFile file(L"refused.dat");
		{
			LObj::CArchive archive(&file, LObj::CArchive::store);
			// Serialize is called directly so that the file can be examined after the failure.
			TestSupport::ExpectCheckError([&] { data->Serialize(archive); }, LObj::ERR_BAD_ARCHIVE,
			                              LObj::CUnicodeString(L"refused.dat"));
			archive.Close();
		}
		// An empty file shows that both lists are checked before anything is written: even a bad
		// geometry id, which comes late in the record, leaves no partial output.
		EXPECT_EQ(file.GetBuffer().Size(), 0);
	}
}

TEST(MLHypothesesClassifierDataTests, MutatedRecordsRaiseOnlyArchiveErrors)
{
	std::vector<std::string> samples;
	// One seed record has a model and ids, the other a null model and empty lists, so mutations
	// start from both shapes.
	for (const CPtr<CMLHypothesesClassifierData>& data : {sampleData(), newData()}) {
		const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(*data, L"sample");
		samples.emplace_back(bytes.begin(), bytes.end());
	}
	TestSupport::ExpectOnlyNamedErrors(samples, 3000,
	                                   [](const std::string& bytes) {
		                                   // Each input gets a new object, so a failed load cannot
		                                   // influence the next one.
		                                   const CPtr<CMLHypothesesClassifierData> data = newData();
		                                   TestSupport::LoadFromBytes(
		                                       *data, std::vector<unsigned char>(bytes.begin(), bytes.end()),
		                                       L"mutated");
	                                   },
	                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

} // namespace
