/*
 * Checks that the CNN runners bind inputs, run a network and hand back its outputs, with small
 * linear networks whose results can be worked out by hand. Most networks are written to a file and
 * read back before use, so the stored form is tested too. A test sets inputs, calls RunOnce and
 * then reads the outputs; the contract test breaks this order and the shape rules one at a time.
 * Further tests feed images through a filler, read metaparameters as numbers and load a network
 * from a package folder.
 */
#include <CnnRunner.h>
#include <Image.Services.Cnn.KeyValueMetaparams.h>

#include <CheckErrors.h>
#include <CnnTestNetworks.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <ImageAnalysisPatternsManager.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using Image::Cnn::CImageRunner;
using Image::Cnn::CNetworkStorage;
using Image::Cnn::CRunner;
using Image::Cnn::IStorage;
using LObj::CArray;
using LObj::CPtr;
using LObj::CVector;

namespace {

std::vector<float> values(const CPtr<KelpML::CDnnBlob>& blob)
{
	// An output that is absent comes back as null, so it is stopped here before the copy.
	LOBJ_CHECK(blob != nullptr);
	std::vector<float> result(blob->GetDataSize());
	blob->CopyTo(result.data());
	return result;
}

// scores = (x0 + 2 x1 + 0.5, 3 x0 + 4 x1 - 0.5), read back from its network file.
CPtr<IStorage> linearStorage()
{
	return CnnTest::LoadedModel(CnnTest::StoredModel(
	    CNetworkStorage(CnnTest::LinearNetwork("image", "scores", 2, {1, 2, 3, 4}, {0.5f, -0.5f}))));
}

// The same network with the general image filler on its input: gray images made 2 x 1.
CPtr<IStorage> imageStorage(bool resizing)
{
	CPtr<CNetworkStorage> storage =
	    new CNetworkStorage(CnnTest::LinearNetwork("image", "scores", 2, {1, 2, 3, 4}, {0.5f, -0.5f}));
	const CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
	    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
	        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	// One channel, to match the gray images; no scaling is set, so pixel values reach the network
	// as they are.
	filler->SetChannelsOrder({0});
	if (resizing) {
		filler->SetImageSize({2, 1});
	}
	// The filler is attached before the model is stored, because the test reads it back from the
	// file together with the network.
	storage->SetBlobFiller("image", filler.Ptr());
	return CnnTest::LoadedModel(CnnTest::StoredModel(*storage));
}

// The shape of one object with two numbers. The first entry counts objects, the second is the
// height, and the product of the last three is the length of each object's array.
const CVector<int, 4> pair{1, 1, 1, 2};

CPtr<const Image::IImage> grayImage(int width, int height, uint8_t left, uint8_t right)
{
	// The halves split at width / 2, so a 6 pixel row has three columns of each value.
	return TestImages::GrayImage(width, height, [=](int x, int) { return x < width / 2 ? left : right; });
}

} // namespace

TEST(CnnRunnerTests, LinearNetworkGivesWeightsTimesInputPlusBias)
{
	// The temporary owner of the storage is gone after this line, so the runner has to keep the
	// network alive itself.
	CRunner runner(linearStorage().Ptr());
	// For input (1, 2): 1 + 4 + 0.5 = 5.5 and 3 + 8 - 0.5 = 10.5. The outputs must be readable
	// whether or not the run cleans up.
	for (const bool cleanUp : {false, true}) {
		runner.SetInput(CArray<float>{1, 2}, pair);
		runner.RunOnce(cleanUp);
		EXPECT_EQ(values(runner.GetOutputResult()), (std::vector<float>{5.5f, 10.5f}));
		EXPECT_EQ(values(runner.GetOutputResult("scores")), (std::vector<float>{5.5f, 10.5f}));
	}
	// Two objects in one run, then one again: the batch size is the run's own.
	runner.SetInput(CArray<CArray<float>>{{1, 0}, {0, 1}}, CVector<int, 4>{2, 1, 1, 2}, "image");
	runner.RunOnce(false);
	// The objects follow one another: (1, 0) gives 1.5 and 2.5, then (0, 1) gives 2.5 and 3.5.
	EXPECT_EQ(values(runner.GetOutputResult()), (std::vector<float>{1.5f, 2.5f, 2.5f, 3.5f}));
	// Setting an input twice keeps the second value.
	runner.SetInput(CArray<float>{1, 1}, pair);
	runner.SetInput(CArray<float>{0, 0}, pair);
	runner.RunOnce(false);
	// Zeros leave just the bias; had the first value stayed, the scores would be 3.5 and 6.5.
	EXPECT_EQ(values(runner.GetOutputResult()), (std::vector<float>{0.5f, -0.5f}));
}

TEST(CnnRunnerTests, InputBlobsAndOutputCopies)
{
	const CPtr<IStorage> storage = linearStorage();
	CRunner runner(storage.Ptr());
	runner.SetInput(CArray<float>{1, 2}, pair);
	const KelpML::CDnnBlob* first = storage->GetSourceLayer("image")->GetBlob().Ptr();
	runner.RunOnce(false);
	runner.SetInput(CArray<float>{2, 1}, pair);
	// An input of the same shape refills the blob already in the source layer, so the address must
	// not change.
	EXPECT_EQ(storage->GetSourceLayer("image")->GetBlob().Ptr(), first);
	runner.RunOnce(false);
	EXPECT_EQ(values(runner.GetOutputResult()), (std::vector<float>{4.5f, 9.5f}));
	// Another height: a new blob of that shape.
	runner.SetInput(CArray<float>{1, 2}, CVector<int, 4>{1, 2, 1, 1});
	const CPtr<KelpML::CDnnBlob>& reshaped = storage->GetSourceLayer("image")->GetBlob();
	EXPECT_NE(reshaped.Ptr(), first);
	EXPECT_EQ(reshaped->GetHeight(), 2);
	EXPECT_EQ(reshaped->GetWidth(), 1);
	EXPECT_EQ(reshaped->GetBatchWidth(), 1);
	EXPECT_EQ(reshaped->GetChannelsCount(), 1);
	// Dimensions are positive, so a product of 1 means that all three are 1.
	EXPECT_EQ(reshaped->GetBatchLength() * reshaped->GetListSize() * reshaped->GetDepth(), 1);
	runner.RunOnce(true);

	const CPtr<KelpML::CDnnBlob> one = runner.GetOutputResult();
	const CPtr<KelpML::CDnnBlob> two = runner.GetOutputResult();
	EXPECT_NE(one, two);
	EXPECT_EQ(values(one), values(two));
	// Each call returns a blob of its own; overwriting one must not reach the result that the
	// runner keeps.
	one->Fill(0.f);
	EXPECT_EQ(values(runner.GetOutputResult()), (std::vector<float>{5.5f, 10.5f}));
	// A layer that exists but is not an output gives null, not an error.
	EXPECT_EQ(runner.GetOutputResult("image"), nullptr);
}

TEST(CnnRunnerTests, SeveralInputs)
{
	const CPtr<IStorage> storage =
	    CnnTest::LoadedModel(CnnTest::StoredModel(CNetworkStorage(CnnTest::TwoInputNetwork())));
	CRunner runner(storage.Ptr());
	// A ready blob beside a float input of another number of objects.
	const CPtr<KelpML::CDnnBlob> extra = CnnTest::FloatBlob(
	    [] {
		    KelpML::CBlobDesc desc;
		    desc.SetDimSize(KelpML::BD_BatchWidth, 2);
		    return desc;
	    }(),
	    {1, 2});
	runner.SetInput(extra.Ptr(), "extra");
	// A ready blob is placed in the layer itself, not copied, and its two objects need not match
	// the single object of the float input.
	EXPECT_EQ(storage->GetSourceLayer("extra")->GetBlob(), extra);
	runner.SetInput(CArray<float>{1, 1}, pair, "image");
	runner.RunOnce(false);
	EXPECT_EQ(values(runner.GetOutputResult("scores")), (std::vector<float>{3.5f, 6.5f}));
	// Both this pair and the one in the package test equal 2x + 1 of the values given to "extra".
	EXPECT_EQ(values(runner.GetOutputResult("features")), (std::vector<float>{3, 5}));
	// A network without inputs runs as it is.
	CRunner empty(CnnTest::LoadedModel(CnnTest::StoredModel(CNetworkStorage(
	                                       new KelpML::CDnn(KelpML::GetDefaultCpuMathEngine()))))
	                  .Ptr());
	empty.RunOnce(false);
	// Once a run has been made, an unknown output name gives null; before a run the same call
	// throws.
	EXPECT_EQ(empty.GetOutputResult("scores"), nullptr);
}

TEST(CnnRunnerTests, AnotherNetworkKeepsNothingOfTheFirst)
{
	CRunner runner;
	runner.SetCnn(linearStorage().Ptr());
	runner.SetInput(CArray<float>{1, 2}, pair);
	runner.RunOnce(false);
	const CPtr<IStorage> other = CnnTest::LoadedModel(
	    CnnTest::StoredModel(CNetworkStorage(CnnTest::LinearNetwork("in", "scores", 1, {10}, {0}))));
	// Inputs of three objects were set on the first network, none on this one.
	runner.SetInput(CArray<CArray<float>>{{1, 1}, {1, 1}, {1, 1}}, CVector<int, 4>{3, 1, 1, 2});
	runner.SetCnn(other.Ptr());
	EXPECT_EQ(runner.GetCnn(), other);
	// The first network did run, but its results must not be readable after the switch.
	EXPECT_THROW(runner.GetOutputResult("scores"), LObj::CInternalError);
	EXPECT_THROW(runner.RunOnce(false), LObj::CInternalError);
	// No input name is given, and the values still reach this network's single input, which is
	// called "in". Two objects are accepted although three were set before the switch.
	runner.SetInput(CArray<CArray<float>>{{1}, {2}}, CVector<int, 4>{2, 1, 1, 1});
	runner.RunOnce(false);
	EXPECT_EQ(values(runner.GetOutputResult("scores")), (std::vector<float>{10, 20}));
}

TEST(CnnRunnerTests, ContractErrors)
{
	const CVector<int, 4> two{2, 1, 1, 2};
	const struct
	{
		const char* What;
		// Takes the image runner so that float, blob and image cases can share one table.
		std::function<void(CImageRunner&)> Action;
	} cases[] = {
	    {"a null network", [](CImageRunner& runner) { runner.SetCnn(nullptr); }},
	    {"an empty input name",
	     [](CImageRunner& runner) {
		     runner.SetInput(CArray<float>{1, 2}, pair, "");
	     }},
	    {"an array of another length",
	     [](CImageRunner& runner) {
		     runner.SetInput(CArray<float>{1, 2, 3}, pair);
	     }},
	    {"arrays other than dims[0]",
	     [&](CImageRunner& runner) {
		     // The inner array has the right length, but dims[0] asks for two arrays and one is
		     // given.
		     runner.SetInput(CArray<CArray<float>>{{1, 2}}, two, "image");
	     }},
	    {"one array for two objects",
	     [&](CImageRunner& runner) {
		     // Four values match the whole shape, yet the overload for a single array accepts just
		     // one object.
		     runner.SetInput(CArray<float>{1, 2, 3, 4}, two);
	     }},
	    {"a name that is no input",
	     [](CImageRunner& runner) {
		     runner.SetInput(CArray<float>{1, 2}, pair, "scores");
	     }},
	    {"a blob for a name that is no input",
	     [](CImageRunner& runner) {
		     runner.SetInput(
		         KelpML::CDnnBlob::CreateVector(KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, 2).Ptr(),
		         "fc");
	     }},
	    {"a null blob",
	     [](CImageRunner& runner) { runner.SetInput(static_cast<KelpML::CDnnBlob*>(nullptr)); }},
	    {"a run with an input unset", [](CImageRunner& runner) { runner.RunOnce(false); }},
	    {"outputs before a run", [](CImageRunner& runner) { runner.GetOutputResult(); }},
	    {"outputs after a new input",
	     [](CImageRunner& runner) {
		     runner.SetInput(CArray<float>{1, 2}, pair);
		     runner.RunOnce(false);
		     // Setting an input discards the result of the last run, even when the values are the
		     // same.
		     runner.SetInput(CArray<float>{1, 2}, pair);
		     runner.GetOutputResult();
	     }},
	    {"two float inputs of 2 and 1 objects",
	     [&](CImageRunner& runner) {
		     runner.SetInput(CArray<CArray<float>>{{1, 2}, {3, 4}}, two);
		     // Float inputs set between two runs must agree on the number of objects, even when
		     // the second replaces the first. After a run another number is accepted, as the
		     // linear network test shows.
		     runner.SetInput(CArray<float>{1, 2}, pair);
	     }},
	    {"no images", [](CImageRunner& runner) { runner.SetInput(CArray<CPtr<const Image::IImage>>{}); }},
	    {"a null image",
	     [](CImageRunner& runner) { runner.SetInput(static_cast<const Image::IImage*>(nullptr)); }},
	    {"an input without an image filler",
	     [](CImageRunner& runner) { runner.SetInput(grayImage(2, 1, 1, 2).Ptr()); }},
	};
	for (const auto& test : cases) {
		// A new runner for each case, so no input or result carries over from the one before.
		CImageRunner runner(linearStorage().Ptr());
		EXPECT_THROW(test.Action(runner), LObj::CInternalError) << test.What;
	}
	EXPECT_THROW(CRunner(nullptr), LObj::CInternalError);
	CRunner unbound;
	EXPECT_THROW(unbound.SetInput(CArray<float>{1, 2}, pair), LObj::CInternalError);
	EXPECT_THROW(unbound.RunOnce(false), LObj::CInternalError);
}

TEST(CnnRunnerTests, ImagesThroughTheFiller)
{
	CImageRunner resizing(imageStorage(true).Ptr());
	// Two sizes that the filler makes 2 x 1: one batch.
	resizing.SetInput(CArray<CPtr<const Image::IImage>>{grayImage(4, 2, 1, 2), grayImage(6, 3, 3, 0)});
	resizing.RunOnce(false);
	// The 4 x 2 image shrinks to (1, 2) and the 6 x 3 image to (3, 0), which gives 3 + 0.5 = 3.5
	// and 9 - 0.5 = 8.5.
	EXPECT_EQ(values(resizing.GetOutputResult()), (std::vector<float>{5.5f, 10.5f, 3.5f, 8.5f}));

	CImageRunner keeping(imageStorage(false).Ptr());
	keeping.SetInput(grayImage(2, 1, 1, 2).Ptr());
	keeping.RunOnce(false);
	EXPECT_EQ(values(keeping.GetOutputResult()), (std::vector<float>{5.5f, 10.5f}));
	// Without a target size the filler keeps each image's own size, and 2 x 1 and 4 x 2 can't
	// share a batch.
	EXPECT_THROW(
	    keeping.SetInput(CArray<CPtr<const Image::IImage>>{grayImage(2, 1, 1, 2), grayImage(4, 2, 1, 2)}),
	    LObj::CInternalError);
}

TEST(CnnRunnerTests, KeyValueMetaparamsAsNumbers)
{
	Image::Cnn::CKeyValueMetaparams metaparams;
	metaparams.SetValue(L"Offset", L"0.125");
	metaparams.SetValue(L"IDCardsClassifierFeaturesSize", L"128");
	const Image::Cnn::IKeyValueMetaparams& keyValues = metaparams;
	// 0.125 is exact in binary, so the values can be compared without a tolerance.
	EXPECT_EQ(keyValues.Get<double>(L"Offset"), 0.125);
	EXPECT_EQ(keyValues.Get<int>(L"IDCardsClassifierFeaturesSize"), 128);
	// The values come with a network file: a text that is no such number is the check error.
	TestSupport::ExpectCheckError([&] { keyValues.Get<int>(L"Offset"); }, LObj::ERR_INVALID_STRING_VALUE,
	                              LObj::CUnicodeString(L"0.125"));
	// A missing key raises the same check error as a text that is no number.
	TestSupport::ExpectCheckError([&] { keyValues.Get<double>(L"missing"); }, LObj::ERR_INVALID_STRING_VALUE,
	                              LObj::CUnicodeString());
}

TEST(CnnRunnerTests, NetworkFileFromAPackageRunsLikeTheNetworkInMemory)
{
	const TestSupport::CTestFolder folder("CnnRunnerTests");
	CPtr<CNetworkStorage> inMemory = new CNetworkStorage(CnnTest::TwoInputNetwork());
	Image::Cnn::WriteCnnModel(*inMemory, folder.Path("TwoInputs.cnnmodel"));

	// The manager is shared by the whole process, so it is released before the test, to start
	// without earlier packages, and again at the end, since the test folder is temporary.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const CPtr<Image::CImageAnalysisPatternsManager> manager =
	    Image::CImageAnalysisPatternsManager::GetObjectW();
	manager->AddPackage(folder.Root().wstring());
	const CPtr<IStorage> loaded = manager->LoadMutableExportedCnn(L"TwoInputs.cnnmodel");
	std::vector<std::vector<float>> results;
	// The network in memory runs first, so results 0 and 1 are its scores and features, and 2 and
	// 3 are those of the loaded one.
	for (IStorage* storage : {static_cast<IStorage*>(inMemory.Ptr()), loaded.Ptr()}) {
		CRunner runner(storage);
		runner.SetInput(CArray<CArray<float>>{{0.25f, -2}, {3, 7}}, CVector<int, 4>{2, 1, 1, 2}, "image");
		runner.SetInput(CArray<CArray<float>>{{-1}, {4}}, CVector<int, 4>{2, 1, 1, 1}, "extra");
		runner.RunOnce(true);
		results.push_back(values(runner.GetOutputResult("scores")));
		results.push_back(values(runner.GetOutputResult("features")));
	}
	// Compared exactly: storing and loading must not change a weight in a way that shows in the
	// results.
	EXPECT_EQ(results[0], results[2]);
	EXPECT_EQ(results[1], results[3]);
	EXPECT_EQ(results[1], (std::vector<float>{-1, 9}));
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}
