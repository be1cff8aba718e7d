/*
 * Checks CClassifierWrapper, which joins a model with feature ids, a class count and a
 * description, through storing, loading and classifying. A small linear model with known answers
 * stands behind the tests; storedWrapper and loadedWrapper carry a wrapper to bytes and back. The
 * tests cover the current and the legacy archive versions, the constructor's conditions, and
 * mutated bytes, which must load into a usable wrapper or raise an archive error. The last test
 * reads a bare model record without a wrapper.
 */
#include <ClassifierWrapper.h>
#include <SerializedModelLoader.h>

#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <gtest/gtest.h>

using namespace Image;
using LObj::CPtr;

namespace {

// Class 1 when the first feature exceeds the second.
CPtr<KelpML::IModel> comparingModel()
{
	// Weights 1 and -1 with a zero free term score the first feature minus the second: {2, 1}
	// scores 1 and gives class 1, {1, 2} scores -1 and gives class 0. Equal features score 0 and
	// also give class 0.
	KelpML::CFloatVector weights(2);
	weights[0] = 1;
	weights[1] = -1;
	return new KelpML::CLinearBinaryModel(weights, 0);
}

LObj::CArray<unsigned char> storedWrapper(CClassifierWrapper& wrapper)
{
	LObj::CMemoryFile file;
	LObj::CArchive archive(&file, LObj::CArchive::store);
	wrapper.Serialize(archive);
	archive.Close();
	return file.GetBuffer();
}

// The name "wrapper.icp" is what load errors report as parameter 0, whatever file the bytes came
// from.
CPtr<CClassifierWrapper> loadedWrapper(const LObj::CArray<unsigned char>& bytes)
{
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size(), L"wrapper.icp");
	return Cobalt::SerializedObjectLoader<CClassifierWrapper, LObj::CArchive>(file);
}

// An array of count equal values, for wrappers whose number of features is known only after
// loading.
LObj::CArray<double> features(int count)
{
	LObj::CArray<double> values;
	values.Add(1.5, count);
	return values;
}

} // namespace

TEST(ClassifierWrapperTests, StoredAndLoadedClassifiesAlike)
{
	// The temporary smart pointer ends with this statement, so the wrapper has to hold its own
	// reference to the model.
	CClassifierWrapper wrapper(comparingModel().Ptr(), {7, 3}, 2, L"components");
	const CPtr<CClassifierWrapper> loaded = loadedWrapper(storedWrapper(wrapper));
	LObj::CArray<int> ids;
	loaded->GetFeaturesIds(ids);
	EXPECT_EQ(ids, (LObj::CArray<int>{7, 3}));
	EXPECT_EQ(loaded->GetNumberOfFeatures(), 2);
	EXPECT_EQ(loaded->GetNumberOfClasses(), 2);
	EXPECT_EQ(loaded->GetDescription(), L"components");
	// The loop variable hides the helper function of the same name inside this loop.
	for (const auto& features : {LObj::CArray<double>{2, 1}, LObj::CArray<double>{1, 2}}) {
		EXPECT_EQ(loaded->Classify(features), wrapper.Classify(features));
	}
	// As floats both features of the second call below are 1, so the score is 0 and the class is
	// 0.
	EXPECT_EQ(wrapper.Classify({2, 1}), 1);
	// Features are taken in single precision: a difference below it does not count.
	EXPECT_EQ(wrapper.Classify({1.0 + 1e-12, 1.0}), 0);
	TestSupport::ExpectInternalError(
	    [&] {
		    wrapper.Classify({1, 2, 3});
	    },
	    "features.Size() == featureIds.Size()");
}

TEST(ClassifierWrapperTests, VersionsAndContracts)
{
	CClassifierWrapper wrapper(comparingModel().Ptr(), {1, 2}, 2, L"");
	LObj::CArray<unsigned char> bytes = storedWrapper(wrapper);
	ASSERT_EQ(bytes[0], 2); // the version, a small value
	// Only the version byte changes, so the error can come from nothing but the version, 3 being
	// one above the current.
	bytes[0] = 3;
	try {
		loadedWrapper(bytes);
		FAIL();
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION));
		EXPECT_EQ(error.Param(0), L"wrapper.icp");
	}

	// Version 1 holds the legacy model record: an external name, then the model's data.
	LObj::CMemoryFile legacy(L"legacy.icp");
	{
		LObj::CArchive archive(&legacy, LObj::CArchive::store);
		archive.WriteSmallValue(1);
		archive << LObj::CUnicodeString(L"old") << int32_t{2} << LObj::CArray<int>{4, 5};
		archive.WriteExternalName(L"KelpML.LinearBinaryModel");
		comparingModel()->Serialize(archive);
		archive.Close();
	}
	// Only the buffer is passed on, so the reader starts at the first byte without a rewind.
	const CPtr<CClassifierWrapper> old = loadedWrapper(legacy.GetBuffer());
	EXPECT_EQ(old->GetDescription(), L"old");
	EXPECT_EQ(old->Classify({3, 1}), 1);
	EXPECT_EQ(storedWrapper(*old)[0], 2); // written back in the current form

	CClassifierWrapper empty;
	// A default-constructed wrapper has no model. Unlike reading its description, asking for its
	// features or storing it is an internal error.
	EXPECT_THROW(empty.GetNumberOfFeatures(), LObj::CInternalError);
	EXPECT_THROW(storedWrapper(empty), LObj::CInternalError);
	using TestSupport::ExpectInternalError;
	// The expected text is the failed condition itself, so rewording a check in the constructor
	// breaks these lines. The model has two classes: 0 is too few to ask for and 3 too many.
	ExpectInternalError([] { CClassifierWrapper(nullptr, {}, 1, L""); }, "model != nullptr");
	ExpectInternalError([] { CClassifierWrapper(comparingModel().Ptr(), {}, 0, L""); }, "classCount >= 1");
	ExpectInternalError([] { CClassifierWrapper(comparingModel().Ptr(), {}, 3, L""); },
	                    "model->GetClassCount() >= classCount");
}

TEST(ClassifierWrapperTests, OutsideBytesRaiseOnlyArchiveErrors)
{
	// Fewer classes than the model answers: Classify could give a class the wrapper lacks.
	CClassifierWrapper narrow(comparingModel().Ptr(), {1, 2}, 1, L"");
	// The constructor accepts one class for a two-class model, as 2 >= 1 holds, and storing works
	// too; the loader is stricter and refuses the record.
	try {
		loadedWrapper(storedWrapper(narrow));
		ADD_FAILURE() << "loaded a wrapper of fewer classes than its model";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
	}

	CClassifierWrapper wrapper(comparingModel().Ptr(), {7, 3}, 2, L"components");
	const LObj::CArray<unsigned char> bytes = storedWrapper(wrapper);
	TestSupport::ExpectOnlyNamedErrors({TestSupport::AsString(bytes)}, 2000,
	                                   [](const std::string& mutated) {
		                                   const CPtr<CClassifierWrapper> read =
		                                       loadedWrapper(TestSupport::AsArray(mutated));
		                                   // A mutation may change the number of feature ids, and
		                                   // Classify demands exactly that many values, so the
		                                   // input is sized from the loaded wrapper.
		                                   const int answer =
		                                       read->Classify(features(read->GetNumberOfFeatures()));
		                                   EXPECT_TRUE(answer >= 0 && answer < read->GetNumberOfClasses());
	                                   },
	                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

TEST(ClassifierWrapperTests, ModelLoaderReadsModelRecords)
{
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		CPtr<KelpML::IModel> model = comparingModel();
		KelpML::SerializeModel(archive, model);
		archive.Close();
	}
	// Writing left the position at the end of this same file, so it must go back before the loader
	// reads.
	file.SeekToBegin();
	CPtr<KelpML::IModel> model;
	SerializedModelLoader<KelpML::IModel, LObj::CArchive>(file, model);
	// Stops the test here on a null model, which the next line would dereference.
	ASSERT_NE(model, nullptr);
	EXPECT_EQ(model->GetClassCount(), 2);
}
