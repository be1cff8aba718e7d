/*
 * Checks the manager that loads networks, encoders, classifiers and document models from a
 * patterns folder and caches what it has read. The tests write small files into the folder through
 * the fixture, get the manager from GetObjectW, and look at the result. Two things are told apart
 * throughout: pointer equality shows that the cache was hit, and content, such as a network's
 * input name, shows which file was read. Several tests ask again from a second thread, because
 * networks and models are handed out per thread while network weights are shared. Others overwrite
 * a file after it was read and expect the new content only after a release.
 */
#include <ImageAnalysisPatternsManager.h>
#include <ImageAnalysisPatternsReleaser.h>

#include <ImageAnalysis.CnnArchitectures.h>
#include <ImageAnalysis.ModuleEntry.h>

#include <CheckErrors.h>
#include <CnnTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>

#include <Image/BinaryClassifierPatternImpl.h>

#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/FileSystem.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

using Image::CImageAnalysisPatternsManager;
using LObj::CPtr;
using LObj::CUnicodeString;

namespace {

// An object stored by class name, standing for an identity-document model.
class CTestDocumentModel : public LObj::IObject
{
public:
	// The same call writes and reads the name, so the object survives a round trip through an
	// archive.
	void Serialize(LObj::CArchive& archive) override { archive.Serialize(Name); }
	CUnicodeString Name;
};
// WriteObject stores the class by its registered name, and reading needs this registration to
// create the object again.
LOBJ_REGISTER_CLASS(CTestDocumentModel, L"Test.PatternsManager.DocumentModel");

// A model that notes the memory manager that was current while it was read.
class CRecordingModel : public KelpML::IModel
{
public:
	int GetClassCount() const override { return 1; }
	bool Classify(const KelpML::CFloatVectorDesc& /*data*/,
	              KelpML::CClassificationResult& /*result*/) const override
	{
		// Nothing here classifies with this model; it has to exist only so that it can be stored
		// and read back.
		return false;
	}
	// Runs on storing as well as on loading. The instance that is stored notes a manager too, but
	// it is thrown away; the test looks at the instance that the manager under test has read.
	void Serialize(LObj::CArchive& archive) override
	{
		archive.SerializeVersion(0);
		ReadWith = LObj::CMemoryManagerSwitcher::CurrentManager();
	}
	// Not owned and used only for comparing addresses; null means that Serialize has not run.
	LObj::IMemoryManager* ReadWith = nullptr;
};
// SerializeModel handles a model through its base pointer, so a concrete class must be registered
// before it can be created on reading.
KELPML_REGISTER_MODEL(CRecordingModel, "Test.PatternsManager.RecordingModel");

// A manager of a caller's own, current only in the caller's scope.
class CCallersMemory : public LObj::IMemoryManager
{
public:
	// The memory comes from the global heap, so only the address of this object tells it from the
	// default manager.
	void* Alloc(size_t size) override { return ::operator new(size); }
	void Free(void* block) override { ::operator delete(block); }
};

// A fresh "Image.Patterns" folder for each test, and a fresh manager that searches it.
class PatternsManagerTests : public testing::Test
{
protected:
	PatternsManagerTests() : folder(testFolder.Root().wstring()) {}

	// Creates the directories on the way, so that a data name with a subfolder, such as
	// "IDReader/Passport.pat", can be written at once.
	CUnicodeString path(const CUnicodeString& dataName) const
	{
		const CUnicodeString file = LObj::FileSystem::MergePath(folder, dataName);
		LObj::FileSystem::CreateDirs(LObj::FileSystem::GetDrivePath(file));
		return file;
	}
	// A network whose only input is named after the file.
	void writeNetwork(const CUnicodeString& dataName, const char* inputName) const
	{
		// Weight 1 and bias 0 make the output equal the input. The numbers do not matter to the
		// callers; the input name does, as inputOf reads it back to tell which file a network came
		// from.
		Image::Cnn::WriteCnnModel(
		    Image::Cnn::CNetworkStorage(CnnTest::LinearNetwork(inputName, "out", 1, {1}, {0})),
		    path(dataName));
	}
	// Stores whatever the callback puts into the archive. An existing file of that name is written
	// anew.
	void writeArchive(const CUnicodeString& dataName, const std::function<void(LObj::CArchive&)>& write) const
	{
		LObj::CFile file(path(dataName), LObj::OF_CreateForWriting);
		LObj::CArchive archive(&file, LObj::CArchive::store);
		write(archive);
		// The archive writes through the file, so it is closed while the file is still open.
		archive.Close();
		file.Close();
	}

	static LObj::CString inputOf(const CPtr<Image::Cnn::IStorage>& storage)
	{
		return storage->GetDefaultSourceLayer()->GetName();
	}
	// Returns the blob itself and not its numbers: two networks share their weights exactly when
	// the two pointers are equal. The network must have a fully connected layer named "fc", as the
	// ones from LinearNetwork do.
	static CPtr<const KelpML::CDnnBlob> weightsOf(Image::Cnn::IStorage& storage)
	{
		return LObj::CheckedCast<KelpML::CFullyConnectedLayer>(storage.GetDnn()->GetLayer("fc"))
		    ->GetWeightsData();
	}

	// Must stay declared above the folder member: members are initialised in the order of
	// declaration, and the constructor reads testFolder.Root() to fill it.
	const TestSupport::CPatternsFolder testFolder{"PatternsManagerTests"};
	const CUnicodeString folder;
};

} // namespace

TEST_F(PatternsManagerTests, SingletonByName)
{
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	ASSERT_NE(manager, nullptr);
	EXPECT_EQ(CImageAnalysisPatternsManager::GetObjectW(), manager);
	// Creation by class name leads to the same single object as GetObjectW, so code that knows
	// just the name shares its caches.
	EXPECT_EQ(LObj::DoCreateObject(L"Image.AnalysisPatternsManager").Ptr(),
	          static_cast<LObj::IObject*>(manager.Ptr()));
	// The releaser is an ordinary class: a new one each time.
	const CPtr<LObj::IObject> releaser = LObj::DoCreateObject(L"Image.ImageAnalysisPatternsReleaser");
	EXPECT_NE(dynamic_cast<Image::IPatternsReleaser*>(releaser.Ptr()), nullptr);
	// The first releaser is still held here, so a new one cannot happen to get the same address.
	EXPECT_NE(LObj::DoCreateObject(L"Image.ImageAnalysisPatternsReleaser"), releaser);

	// The test's own pointer keeps the old manager alive after the release. That makes the
	// comparison below meaningful, since the next manager cannot reuse its address.
	CImageAnalysisPatternsManager::ReleaseObject();
	const CPtr<CImageAnalysisPatternsManager> next = CImageAnalysisPatternsManager::GetObjectW();
	EXPECT_NE(next, manager);
}

TEST_F(PatternsManagerTests, CreatedOnTheDefaultMemoryManager)
{
	writeArchive(L"Recording.imodel", [](LObj::CArchive& archive) {
		LObj::CPtr<KelpML::IModel> model = new CRecordingModel;
		KelpML::SerializeModel(archive, model);
	});
	// Noted before the switcher below is set up, while the default is still the current one.
	LObj::IMemoryManager* const defaultManager = LObj::CMemoryManagerSwitcher::CurrentManager();
	CCallersMemory callersMemory;
	CPtr<CImageAnalysisPatternsManager> manager;
	{
		// The manager is first asked for inside this scope. Had it kept the manager current at
		// that moment, the model read later would report callersMemory.
		const LObj::CMemoryManagerSwitcher switcher(&callersMemory);
		manager = CImageAnalysisPatternsManager::GetObjectW();
	}
	// Models of LoadMLModel are read with the cache's own manager: the default, not the first caller's.
	const auto* model = dynamic_cast<const CRecordingModel*>(manager->LoadMLModel(L"Recording.imodel").Ptr());
	// The CPtr returned by LoadMLModel is gone by now; the raw pointer stays valid because the
	// manager's cache holds the model.
	ASSERT_NE(model, nullptr);
	EXPECT_EQ(model->ReadWith, defaultManager);
}

TEST_F(PatternsManagerTests, NamedNetworksAndTheirFiles)
{
	// Architecture, file and input name in one row. The file name cannot be derived from the
	// architecture: ResNet50Compressed is read from mobilenet.cnnmodel, and ResNet18 from
	// resnet18scans.cnnmodel.
	const struct
	{
		const CUnicodeString& Architecture;
		const wchar_t* DataName;
		const char* Input;
	} architectures[] = {
	    {Image::FastConvolutionalNet, L"fastconvnet.cnnmodel", "fast"},
	    {Image::ResNet50Compressed, L"mobilenet.cnnmodel", "mobile"},
	    {Image::ResNet18, L"resnet18scans.cnnmodel", "resnet"},
	    {Image::MobileNetV3ImageNet, L"MobileNetV3ImageNet.cnnmodel", "imagenet"},
	    {Image::MobileNetV3Docs, L"MobileNetV3Docs.cnnmodel", "docs"},
	};
	// All files are written before the first request, each with an input name of its own, so a
	// mixed-up mapping shows as a wrong input.
	for (const auto& architecture : architectures) {
		writeNetwork(architecture.DataName, architecture.Input);
	}
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	for (const auto& architecture : architectures) {
		EXPECT_EQ(inputOf(manager->GetNamedCnn(architecture.Architecture)), architecture.Input);
		// A request by architecture and one by file name end in the same cache entry, so on one
		// thread both give the same object.
		EXPECT_EQ(manager->GetNamedCnn(architecture.Architecture),
		          manager->LoadMutableExportedCnn(architecture.DataName));
	}
	EXPECT_EQ(Image::ResNet50Compressed, L"ResNet 50 compressed");
	for (const wchar_t* other :
	     {L"fast convnet", L"FAST CONVNET", L"ResNet 50", L"fastconvnet.cnnmodel", L""}) {
		// Names must match exactly. Another letter case, a shortened name or the name of the file
		// itself is an internal error, not a search for a file.
		EXPECT_THROW(manager->GetNamedCnn(other), LObj::CInternalError) << LObj::Utf8FromUnicode(other);
	}
	// The exception carries the data name as it was asked for, without the folder in front.
	EXPECT_EQ(TestSupport::FileExceptionOf([&] {
		          manager->LoadMutableExportedCnn(L"missing.cnnmodel");
	          }).FileName(),
	          L"missing.cnnmodel");
}

TEST_F(PatternsManagerTests, EachThreadRunsItsOwnNetworkOverSharedWeights)
{
	// out = 2 in + 1
	Image::Cnn::WriteCnnModel(Image::Cnn::CNetworkStorage(CnnTest::LinearNetwork("in", "out", 1, {2}, {1})),
	                          path(L"fastconvnet.cnnmodel"));
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	// Held until the end of the test, so that the main thread's network and its weights outlive
	// Clean and can be compared with those of the threads.
	const CPtr<Image::Cnn::IStorage> mine = manager->GetNamedCnn(Image::FastConvolutionalNet);
	EXPECT_EQ(manager->GetNamedCnn(Image::FastConvolutionalNet), mine);
	// What only the caches hold is dropped; the weights stay while a thread's network uses them.
	manager->Clean();

	constexpr int threadCount = 4;
	constexpr int runCount = 50;
	// Sized before the threads start. Each thread writes only to the slots of its own index and
	// the vectors never grow, so no lock is needed.
	std::vector<CPtr<Image::Cnn::IStorage>> theirs(threadCount);
	std::vector<std::vector<float>> results(threadCount);
	std::vector<std::thread> threads;
	// The threads copy the shared network at the same time, then run side by side.
	std::latch start(threadCount);
	for (int t = 0; t < threadCount; t++) {
		// The index is captured by value, because the loop changes t while the threads are already
		// running.
		threads.emplace_back([&, t] {
			// Holds every thread until all four have arrived, so that the requests below overlap
			// as much as possible.
			start.arrive_and_wait();
			theirs[t] = manager->GetNamedCnn(Image::FastConvolutionalNet);
			for (int run = 0; run < runCount; run++) {
				// No two runs share an input: thread 2 in run 3 feeds 2 * 50 + 3 = 103 and must
				// get 207. A value that leaked from another thread's network would therefore be
				// seen.
				const float input = static_cast<float>(t * runCount + run);
				results[t].push_back(CnnTest::RunOnce(*theirs[t], {{"in", {input}}})[0]);
			}
		});
	}
	// The results may be read only after all threads have ended.
	for (std::thread& thread : threads) {
		thread.join();
	}
	for (int t = 0; t < threadCount; t++) {
		ASSERT_NE(theirs[t], nullptr);
		// The storage and the network inside it are separate for each thread, while the weights
		// blob is one and the same object.
		EXPECT_NE(theirs[t], mine);
		EXPECT_NE(theirs[t]->GetDnn(), mine->GetDnn());
		EXPECT_EQ(weightsOf(*theirs[t]), weightsOf(*mine));
		for (int run = 0; run < runCount; run++) {
			// Exact comparison is fine: the values are whole numbers of at most 2 * 199 + 1 = 399,
			// which a float holds without rounding.
			EXPECT_EQ(results[t][run], 2.f * static_cast<float>(t * runCount + run) + 1) << t << " " << run;
		}
	}
	EXPECT_NE(theirs[0], theirs[1]);
}

TEST_F(PatternsManagerTests, DocumentModelsByName)
{
	// The caller gives only "Passport"; the manager adds the IDReader folder and the .pat
	// extension.
	writeArchive(L"IDReader/Passport.pat", [](LObj::CArchive& archive) {
		CTestDocumentModel model;
		model.Name = L"passport";
		archive.WriteObject(&model);
	});
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	const CPtr<const CTestDocumentModel> model = manager->GetIDDocumentModel<CTestDocumentModel>(L"Passport");
	EXPECT_EQ(model->Name, L"passport");
	// Within one thread the second request returns the cached object.
	EXPECT_EQ(manager->GetIDDocumentModel<CTestDocumentModel>(L"Passport"), model);
	// Per thread: another thread reads its own.
	CPtr<const CTestDocumentModel> theirs;
	// Joined in the same statement, so theirs is filled before it is looked at.
	std::thread([&] { theirs = manager->GetIDDocumentModel<CTestDocumentModel>(L"Passport"); }).join();
	ASSERT_NE(theirs, nullptr);
	EXPECT_NE(theirs, model);
	EXPECT_EQ(theirs->Name, L"passport");

	// A missing model is reported with the path relative to the patterns folder, extension
	// included.
	const LObj::CFileException missing =
	    TestSupport::FileExceptionOf([&] { manager->GetIDDocumentModel<CTestDocumentModel>(L"Visa"); });
	EXPECT_EQ(missing.Type(), LObj::FET_FileNotFound);
	EXPECT_EQ(missing.FileName(), L"IDReader/Visa.pat");
	// A model name is no path.
	for (const wchar_t* name : {L"../Passport", L"..", L"sub/Passport", L"sub\\Passport", L"/etc/Passport"}) {
		// The error is a bad path and not a missing file, and it carries the name exactly as
		// given, without folder or extension. Both kinds of slash are refused.
		const LObj::CFileException refused =
		    TestSupport::FileExceptionOf([&] { manager->GetIDDocumentModel<CTestDocumentModel>(name); });
		EXPECT_EQ(refused.Type(), LObj::FET_BadPath) << LObj::Utf8FromUnicode(name);
		EXPECT_EQ(refused.FileName(), name);
	}
}

TEST_F(PatternsManagerTests, EncodersAndModels)
{
	const char* const encoderInputs[] = {"3", "1", "Canon"};
	// The position in this array is the enum value that is cast from i below, so the order of the
	// files must follow the enum.
	const wchar_t* const encoderFiles[] = {L"Image.PhotoScanExifEncoderFileSource.encoder",
	                                       L"Image.PhotoScanExifEncoderSceneType.encoder",
	                                       L"Image.PhotoScanExifEncoderMakeModel.encoder"};
	for (int i = 0; i < 3; i++) {
		writeArchive(encoderFiles[i], [&](LObj::CArchive& archive) {
			// Each encoder knows one value of its own, and a second in the make-and-model one.
			LObj::CArray<CUnicodeString> values{LObj::UnicodeFromUtf8(encoderInputs[i])};
			if (i == 2) {
				values.Add(L"Nikon");
			}
			KelpML::CBinaryEncoder(values).Serialize(archive);
		});
	}
	writeArchive(L"Image.DigitalClassifier.imodel", [](LObj::CArchive& archive) {
		KelpML::CFloatVector weights(1);
		weights[0] = 1;
		// Weight 1 and bias -0.5: the feature 1 used further down gives 1 * 1 - 0.5 = 0.5, which
		// is positive and so means class 1.
		LObj::CPtr<KelpML::IModel> model = new KelpML::CLinearBinaryModel(weights, -0.5);
		KelpML::SerializeModel(archive, model);
	});
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	for (int i = 0; i < 3; i++) {
		const CPtr<const KelpML::CBinaryEncoder> encoder =
		    manager->LoadEncoder(static_cast<Image::TExifClassifierfEncoder>(i));
		// Two bits come out whether the encoder knows one value, as in the first two files, or
		// two, as in the third. The first value sets element 1.
		EXPECT_EQ(encoder->GetBitsCount(), 2);
		EXPECT_EQ(encoder->Encode(LObj::UnicodeFromUtf8(encoderInputs[i]))[1], 1.f) << i;
		// The enum form and the file name form share one cache entry.
		EXPECT_EQ(manager->LoadEncoder(encoderFiles[i]), encoder);
		// Per thread: another thread reads its own, by either form.
		CPtr<const KelpML::CBinaryEncoder> byValue;
		CPtr<const KelpML::CBinaryEncoder> byName;
		std::thread([&] {
			byValue = manager->LoadEncoder(static_cast<Image::TExifClassifierfEncoder>(i));
			byName = manager->LoadEncoder(encoderFiles[i]);
		}).join();
		// The main thread still holds its encoder, so a different address means a separate object
		// and not reused memory.
		EXPECT_NE(byValue, encoder);
		EXPECT_EQ(byName, byValue);
	}
	// The valid values are 0 to 2, so these are the nearest ones on either side. Both are stopped
	// by the same check, before a file name is chosen.
	for (const int outside : {3, -1}) {
		TestSupport::ExpectInternalError(
		    [&] { manager->LoadEncoder(static_cast<Image::TExifClassifierfEncoder>(outside)); },
		    "index >= 0");
	}

	const CPtr<const KelpML::IModel> model = manager->LoadMLModel(L"Image.DigitalClassifier.imodel");
	KelpML::CClassificationResult result;
	KelpML::CFloatVector features(1);
	features[0] = 1;
	ASSERT_TRUE(model->Classify(features, result));
	EXPECT_EQ(result.PreferredClass, 1);
	// Per thread: another thread reads its own.
	CPtr<const KelpML::IModel> theirs;
	std::thread([&] { theirs = manager->LoadMLModel(L"Image.DigitalClassifier.imodel"); }).join();
	EXPECT_NE(theirs, model);

	// The test has not written this file, so the exception tells which name the getter looks for.
	EXPECT_EQ(
	    TestSupport::FileExceptionOf([&] { manager->GetLanternIDCropLinesClassifierModel(); }).FileName(),
	    L"LanternIDCropLinesClassifier.imodel");
	// This getter ends in an internal error, unlike the one above, which reports a missing file.
	EXPECT_THROW(manager->GetTextBlockClassifier(), LObj::CInternalError);
}

TEST_F(PatternsManagerTests, ClassifierWrapperIsTracedAsText)
{
	writeArchive(L"TextOnScenesConnectedComponents.icp", [](LObj::CArchive& archive) {
		KelpML::CFloatVector weights(2);
		// The percent sign in the description is there on purpose: it would be garbled if the text
		// were used as a format string.
		Image::CClassifierWrapper(new KelpML::CLinearBinaryModel(weights, 0), {3, 5}, 2, L"100% letters")
		    .Serialize(archive);
	});
	CUnicodeString traced;
	// The sink refers to a local string, so the previous one has to be put back before that string
	// goes out of scope.
	const LObj::TTraceSink previous = LObj::SetTraceSink([&](const CUnicodeString& line) { traced += line; });
	const CPtr<const Image::CClassifierWrapper> wrapper =
	    CImageAnalysisPatternsManager::GetObjectW()->GetTextOnScenesConnectedComponentsClassifier();
	LObj::SetTraceSink(previous);
	EXPECT_EQ(wrapper->GetNumberOfFeatures(), 2);
	// The description is traced as it is, with no line break added, so the closing dashes follow
	// it on the same line.
	EXPECT_EQ(traced, L"Loaded classifier from 'TextOnScenesConnectedComponents.icp'\n-------------------\n"
	                  L"  classifier: 2 features, 2 classes\n  classifier description: \n100% letters"
	                  L"-------------------\n");
}

TEST_F(PatternsManagerTests, BinaryPatternsHandOutTheirClassifiers)
{
	// With no file written yet, the exception names the one this getter needs.
	EXPECT_EQ(TestSupport::FileExceptionOf([] {
		          CImageAnalysisPatternsManager::GetObjectW()->GetTextOnScenesRegionsClassifier();
	          }).FileName(),
	          L"TextOnScenesRegions.icp");
	// Drops the manager that has met the missing file, so the patterns below are read by a new
	// one.
	CImageAnalysisPatternsManager::ReleaseObject();
	// Class 1 (text) where feature 1050 exceeds 2: the score is the probability of class 1.
	KelpML::CFloatVector weights(2);
	weights[0] = 1;
	for (const wchar_t* name : {L"TextOnScenesRegions.icp", L"TextOnScenesPatches.icp"}) {
		// Both files hold the same pattern; only the file name in the trace tells them apart.
		writeArchive(name, [&](LObj::CArchive& archive) {
			const CPtr<Image::CBinaryClassifierPattern> pattern(new Image::CBinaryClassifierPattern(
			    7, L"letters", L"50% renders", {1050, 1053}, new KelpML::CLinearBinaryModel(weights, -2)));
			archive.WriteObject(pattern.Ptr());
		});
	}
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	CUnicodeString traced;
	const LObj::TTraceSink previous = LObj::SetTraceSink([&](const CUnicodeString& line) { traced += line; });
	const CPtr<const Image::IBinaryClassifier> regions = manager->GetTextOnScenesRegionsClassifier();
	const CPtr<const Image::IBinaryClassifier> patches = manager->GetTextOnScenesPatchesClassifier();
	LObj::SetTraceSink(previous);
	EXPECT_EQ(traced,
	          L"Loaded image binary classifier pattern from 'TextOnScenesRegions.icp'; patternId = 7, "
	          L"trainingBaseName = 50% renders\n"
	          L"Loaded image binary classifier pattern from 'TextOnScenesPatches.icp'; patternId = 7, "
	          L"trainingBaseName = 50% renders\n");
	// Feature 1070 is not among the pattern's features and is ignored. Feature 1053 is, but its
	// 100 does not sway the result.
	const LObj::CArray<Image::CFeatureForClassifier> text = {{1050, 5}, {1053, 100}, {1070, 1}};
	const LObj::CArray<Image::CFeatureForClassifier> flat = {{1050, 0}, {1053, 100}};
	// The linear part is 5 - 2 = 3 for the text and 0 - 2 = -2 for the flat region. On the
	// logistic curve that is about 0.95 and 0.12.
	EXPECT_GT(regions->Classify(text), 0.9);
	EXPECT_LT(regions->Classify(flat), 0.2);
	// An extra feature is harmless, but one that the pattern lists must be present.
	EXPECT_THROW(regions->Classify({{1050, 5}}), LObj::CInternalError) << "feature 1053 missing";
}

TEST_F(PatternsManagerTests, Paths)
{
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	// None of these files is written by the test: the paths are put together without checking that
	// anything is there.
	EXPECT_EQ(manager->GetFullPath(L"a.icp"), LObj::FileSystem::MergePath(folder, L"a.icp"));
	EXPECT_EQ(manager->GetOpenCVHaarCascadesDirectory(),
	          LObj::FileSystem::MergePath(folder, L"openCV/data/haarcascades"));
	EXPECT_EQ(
	    manager->GetOpenCVFaceCascadeFilename(),
	    LObj::FileSystem::MergePath(folder, L"openCV/data/haarcascades/haarcascade_frontalface_alt2.xml"));
}

TEST_F(PatternsManagerTests, ReleasedManagerReadsItsFilesAgain)
{
	writeNetwork(L"fastconvnet.cnnmodel", "first");
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	EXPECT_EQ(inputOf(manager->GetNamedCnn(Image::FastConvolutionalNet)), "first");
	// Overwrites the file under a live manager, so from here on the input name tells a cached
	// network from one read again.
	writeNetwork(L"fastconvnet.cnnmodel", "second");
	// The live manager keeps what it read.
	EXPECT_EQ(inputOf(manager->GetNamedCnn(Image::FastConvolutionalNet)), "first");

	// The test still holds the old manager, so the next one is sure to have another address.
	Image::Analysis::DeinitializeModule();
	const CPtr<CImageAnalysisPatternsManager> next = CImageAnalysisPatternsManager::GetObjectW();
	EXPECT_NE(next, manager);
	EXPECT_EQ(inputOf(next->GetNamedCnn(Image::FastConvolutionalNet)), "second");

	// The releaser lets the manager go as well.
	writeNetwork(L"fastconvnet.cnnmodel", "third");
	// A releaser made on the spot will do, since it acts on the shared manager and not on state of
	// its own.
	Image::CImageAnalysisPatternsReleaser().ReleasePatterns();
	EXPECT_EQ(inputOf(CImageAnalysisPatternsManager::GetObjectW()->GetNamedCnn(Image::FastConvolutionalNet)),
	          "third");
}

TEST_F(PatternsManagerTests, ReleasingTheThreadsPatternsDropsWhatNobodyHolds)
{
	writeNetwork(L"fastconvnet.cnnmodel", "first");
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	CPtr<Image::Cnn::IStorage> held = manager->GetNamedCnn(Image::FastConvolutionalNet);
	// The file changes while its network is cached and held; a fresh read would now show "second".
	writeNetwork(L"fastconvnet.cnnmodel", "second");
	Image::CImageAnalysisPatternsReleaser releaser;
	releaser.ReleaseCurrentThreadPatterns();
	// A network that a caller holds stays cached; once nobody does, it is read anew.
	EXPECT_EQ(CImageAnalysisPatternsManager::GetObjectW(), manager);
	// The same object comes back although the file differs, because the caller's pointer kept it
	// in the cache.
	EXPECT_EQ(manager->GetNamedCnn(Image::FastConvolutionalNet), held);
	// Gives up the last pointer outside the cache. Without this step the release below would keep
	// the network once more.
	held.Release();
	releaser.ReleaseCurrentThreadPatterns();
	EXPECT_EQ(inputOf(manager->GetNamedCnn(Image::FastConvolutionalNet)), "second");
}
