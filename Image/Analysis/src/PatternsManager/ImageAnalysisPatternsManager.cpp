/*
 * Finds, loads and caches the trained data of the image analysers. The getters turn a fixed or
 * given data name into a request to the inherited cache, with flags that choose how the object is
 * kept and a loader that reads it when the cache has none. InitializeLocator ties those names to
 * the shared-files folders, while the path getters ask for locations directly and bypass the
 * cache. The instance comes from the singleton registrar, so callers reach it through GetObjectW.
 */
#include "ImageAnalysisPatternsManager.h"

#include "SerializedModelLoader.h"

#include <ImageAnalysis.CnnArchitectures.h>

#include <Image/Cnn/NetworkStorage.h>

#include <LObj/FileSystem.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>
#include <LObj/SharedFiles.h>
#include <LObj/Trace.h>

#include <iterator>

namespace Image {

namespace {

constexpr const wchar_t* patternsManagerName = L"Image.AnalysisPatternsManager";
constexpr const wchar_t* patternsFolderName = L"Image.Patterns";

// GetObjectW asks the registry for this same name, so the two uses of the constant must stay in
// step.
const LObj::CSingletonClassRegistrar<CImageAnalysisPatternsManager> registrar(patternsManagerName);

// The data names of the CNN architectures ("ResNet 50 compressed" is the mobilenet file).
struct CArchitectureFile
{
	// Held by reference, so building the table copies no string and GetNamedCnn compares with the
	// constant itself.
	const LObj::CUnicodeString& Architecture;
	const wchar_t* DataName;
};
const CArchitectureFile architectureFiles[] = {
    {FastConvolutionalNet, L"fastconvnet.cnnmodel"}, {ResNet50Compressed, L"mobilenet.cnnmodel"},
    {ResNet18, L"resnet18scans.cnnmodel"},           {MobileNetV3ImageNet, L"MobileNetV3ImageNet.cnnmodel"},
    {MobileNetV3Docs, L"MobileNetV3Docs.cnnmodel"},
};

// Indexed by the value of TExifClassifierfEncoder, so the order must follow the enum:
// ECE_FileSource is 0, ECE_SceneType 1 and ECE_MakeModel 2.
const wchar_t* const exifEncoderFiles[] = {
    L"Image.PhotoScanExifEncoderFileSource.encoder",
    L"Image.PhotoScanExifEncoderSceneType.encoder",
    L"Image.PhotoScanExifEncoderMakeModel.encoder",
};

} // namespace

// Delegating gets the switcher built before the base class; a local one in a constructor body
// would come only after the cache had been constructed.
CImageAnalysisPatternsManager::CImageAnalysisPatternsManager()
    : CImageAnalysisPatternsManager(LObj::CMemoryManagerSwitcher(nullptr))
{
}

// The switcher lives until this constructor returns: the cache captures the default manager.
CImageAnalysisPatternsManager::CImageAnalysisPatternsManager(
    const LObj::CMemoryManagerSwitcher& /*defaultMemory*/)
{
}

CImageAnalysisPatternsManager::~CImageAnalysisPatternsManager() = default;

LObj::CPtr<CImageAnalysisPatternsManager> CImageAnalysisPatternsManager::GetObjectW()
{
	const LObj::CPtr<LObj::IObject> object =
	    LObj::DoCreateObject(patternsManagerName, LObj::GetCurrentModuleHandle());
	// The registry hands out a plain IObject, so the class is confirmed at run time. The local
	// object holds the manager until the returned pointer has been made from the raw one.
	CImageAnalysisPatternsManager* manager = dynamic_cast<CImageAnalysisPatternsManager*>(object.Ptr());
	LOBJ_CHECK(manager != nullptr);
	return manager;
}

void CImageAnalysisPatternsManager::ReleaseObject()
{
	LObj::CSingletonClassRegistrar<CImageAnalysisPatternsManager>::ReleaseObject();
}

void CImageAnalysisPatternsManager::InitializeLocator(Cobalt::CModelDataLocator& locator) const
{
	// The folder arguments match those of GetFullPath, so cached data and plain paths are sought
	// under the same registration; change them together.
	locator.AddSharedFilesFolders(patternsFolderName, L"");
}

LObj::CUnicodeString CImageAnalysisPatternsManager::GetFullPath(const LObj::CUnicodeString& name) const
{
	return LObj::GetSharedFilePath(name, patternsFolderName, L"");
}

LObj::CUnicodeString CImageAnalysisPatternsManager::GetOpenCVHaarCascadesDirectory() const
{
	return LObj::FileSystem::CombinePath(LObj::GetSharedFilesFolder(patternsFolderName, L""),
	                                     L"openCV\\data\\haarcascades");
}

LObj::CUnicodeString CImageAnalysisPatternsManager::GetOpenCVFaceCascadeFilename() const
{
	return LObj::FileSystem::CombinePath(GetOpenCVHaarCascadesDirectory(),
	                                     L"haarcascade_frontalface_alt2.xml");
}

LObj::CPtr<Cnn::IStorage> CImageAnalysisPatternsManager::GetNamedCnn(const LObj::CUnicodeString& architecture)
{
	// The architecture is only translated into a data name, so asking for ResNet50Compressed here
	// and for "mobilenet.cnnmodel" in LoadMutableExportedCnn requests the same data.
	for (const CArchitectureFile& file : architectureFiles) {
		if (architecture == file.Architecture) {
			return LoadMutableExportedCnn(file.DataName);
		}
	}
	// Reached when no entry matched. There is no value to return after this call, so the function
	// relies on it not coming back.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

LObj::CPtr<Cnn::IStorage>
CImageAnalysisPatternsManager::LoadMutableExportedCnn(const LObj::CUnicodeString& name)
{
	// The file is read once into a storage that all threads share; each thread runs a copy of its
	// own over the shared weights.
	const auto threadCopy = [this](const Cobalt::CModelDataCache&,
	                               const LObj::CUnicodeString& dataName) -> LObj::CPtr<const LObj::IObject> {
		// A nested request for the same name, this time without MDF_PerThread, which gives the
		// storage common to all threads. With MDF_NullIfMissing an absent file yields null here,
		// which the lambda passes on; the outer request lacks that flag, so the error for missing
		// data is raised there.
		const LObj::CPtr<const Cnn::CNetworkStorage> shared = GetData<Cnn::CNetworkStorage>(
		    dataName, Cobalt::MDF_NullIfMissing, &Cobalt::CreatableObjectLoader<LObj::CArchive>);
		// Sharing the weights means that a further thread adds a network object of its own but no
		// second set of weights.
		return shared != nullptr ? shared->CreateCopySharingWeights() : nullptr;
	};
	// This loader receives the data name instead of an opened file, because its source is another
	// cache entry.
	return GetMutableData<Cnn::IStorage>(name, Cobalt::MDF_None | Cobalt::MDF_PerThread, threadCopy);
}

LObj::CPtr<const CClassifierWrapper>
CImageAnalysisPatternsManager::GetTextOnScenesConnectedComponentsClassifier()
{
	// Callers get the whole wrapper, since they need its feature ids to build the input; the two
	// getters below hand out just the classifier of a pattern.
	return loadClassifierWrapper(getTextOnScenesConnectedComponentsClassifierFileName());
}

LObj::CPtr<const IBinaryClassifier> CImageAnalysisPatternsManager::GetTextOnScenesRegionsClassifier()
{
	return loadBinaryClassifier(getTextOnScenesRegionsClassifierFileName());
}

LObj::CPtr<const IBinaryClassifier> CImageAnalysisPatternsManager::GetTextOnScenesPatchesClassifier()
{
	return loadBinaryClassifier(getTextOnScenesPatchesClassifierFileName());
}

LObj::CPtr<const LObj::IObject> CImageAnalysisPatternsManager::GetTextBlockClassifier()
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

LObj::CPtr<const KelpML::CBinaryEncoder>
CImageAnalysisPatternsManager::LoadEncoder(TExifClassifierfEncoder encoder)
{
	const int index = static_cast<int>(encoder);
	// An enum variable can hold a value outside its named ones, so the index is checked against
	// the table: 0 to 2 pass, -1 and 3 fail.
	LOBJ_CHECK(index >= 0 && index < static_cast<int>(std::size(exifEncoderFiles)));
	return loadExifEncodedFeatures(exifEncoderFiles[index]);
}

LObj::CPtr<const KelpML::CBinaryEncoder>
CImageAnalysisPatternsManager::LoadEncoder(const LObj::CUnicodeString& name)
{
	return loadExifEncodedFeatures(name);
}

LObj::CPtr<const KelpML::IModel> CImageAnalysisPatternsManager::GetLanternIDCropLinesClassifierModel()
{
	// Without MDF_PerThread one model serves all threads, unlike in LoadMLModel, which uses the
	// same loader.
	return GetData<KelpML::IModel>(L"LanternIDCropLinesClassifier.imodel", Cobalt::MDF_None,
	                               &SerializedModelLoader<KelpML::IModel, LObj::CArchive>);
}

LObj::CPtr<const KelpML::IModel> CImageAnalysisPatternsManager::LoadMLModel(const LObj::CUnicodeString& name)
{
	// Kept per thread: a name loaded from three threads gives three separate models.
	return GetData<KelpML::IModel>(name,
	                               Cobalt::MDF_None | Cobalt::MDF_PerThread | Cobalt::MDF_CacheMemoryManager,
	                               &SerializedModelLoader<KelpML::IModel, LObj::CArchive>);
}

LObj::CPtr<const IDescriptorsClustersPattern>
CImageAnalysisPatternsManager::GetDescriptorsClustersPattern(TPredefinedDescriptorsVisualWords pattern)
{
	// The position in this table is the enum value, so a new pattern must take the same place in
	// both. The explicit size makes the compiler reject surplus names, but a missing one would
	// silently become a null pointer.
	static const wchar_t* const names[PDVW_Count] = {
	    L"clusters.brisk.512.1.icp",       L"clusters.brisk.512.2.icp",   L"clusters.brisk.256.1.icp",
	    L"clusters.brisk.256.2.icp",       L"clusters.brisk.128.1.icp",   L"clusters.brisk.128.2.icp",
	    L"clusters.brisk.128.atsurf.icp",  L"clusters.sift.512.1.icp",    L"clusters.sift.512.2.icp",
	    L"clusters.sift.256.1.icp",        L"clusters.sift.256.2.icp",    L"clusters.sift.256.atbrisk.icp",
	    L"clusters.akaze.256.1.icp",       L"clusters.akaze.256.2.icp",   L"clusters.akaze-msurf.256.1.icp",
	    L"clusters.akaze-msurf.256.2.icp", L"clusters.gistis.2000.1.icp",
	};
	// The unsigned cast folds the lower bound into the one comparison: -1 turns into a huge number
	// and fails just as 17 does.
	LOBJ_CHECK(static_cast<unsigned>(pattern) < static_cast<unsigned>(PDVW_Count));
	return GetDescriptorsClustersPattern(names[pattern]);
}

LObj::CPtr<const IDescriptorsClustersPattern>
CImageAnalysisPatternsManager::GetDescriptorsClustersPattern(const LObj::CUnicodeString& name)
{
	// The loader is the class's own, so the type check and the trace belong to loading and are not
	// repeated when the cache already has the pattern.
	return GetData<IDescriptorsClustersPattern>(name, Cobalt::MDF_None | Cobalt::MDF_CacheMemoryManager,
	                                            &loadDescriptorsClustersPattern);
}

LObj::CPtr<IDescriptorsClustersPattern>
CImageAnalysisPatternsManager::loadDescriptorsClustersPattern(LObj::CBaseFile& file)
{
	const LObj::CPtr<LObj::IObject> object = Cobalt::CreatableObjectLoader<LObj::CArchive>(file);
	const LObj::CPtr<IDescriptorsClustersPattern> pattern =
	    LObj::CheckedCast<IDescriptorsClustersPattern>(object);
	// A file without a usable pattern is reported as a bad archive under its own name, before the
	// trace below reads from the pattern.
	if (pattern == nullptr) {
		LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, file.GetFileName());
	}
	LObj::Trace(
	    L"Loaded descriptor clusters pattern from '%ls'\nPattern version: %ls\nPattern description: %ls\n",
	    file.GetFileName().Ptr(), pattern->GetPatternVersion().Ptr(), pattern->GetDescription().Ptr());
	return pattern;
}

LObj::CUnicodeString
CImageAnalysisPatternsManager::getIDDocumentModelDataName(const LObj::CUnicodeString& modelName)
{
	// A name that could leave the IDReader folder is refused.
	for (const wchar_t c : modelName) {
		if (LObj::FileSystem::IsSeparator(c)) {
			LObj::ThrowFileException(LObj::FET_BadPath, modelName);
		}
	}
	// The loop lets ".." through because it contains no separator, so it needs a test of its own.
	// Only the exact name is refused: "..a" passes as an ordinary name.
	if (modelName == L"..") {
		LObj::ThrowFileException(LObj::FET_BadPath, modelName);
	}
	return LObj::FileSystem::Merge(L"IDReader", modelName, L"pat");
}

LObj::CUnicodeString CImageAnalysisPatternsManager::getTextOnScenesRegionsClassifierFileName()
{
	return L"TextOnScenesRegions.icp";
}

LObj::CUnicodeString CImageAnalysisPatternsManager::getTextOnScenesPatchesClassifierFileName()
{
	return L"TextOnScenesPatches.icp";
}

LObj::CUnicodeString CImageAnalysisPatternsManager::getTextOnScenesConnectedComponentsClassifierFileName()
{
	return L"TextOnScenesConnectedComponents.icp";
}

LObj::CPtr<const CClassifierWrapper>
CImageAnalysisPatternsManager::loadClassifierWrapper(const LObj::CUnicodeString& name)
{
	// MDF_NullIfMissing is not set, so missing data raises an error here and the wrapper is used
	// below without a null check.
	const LObj::CPtr<const CClassifierWrapper> wrapper =
	    GetData<CClassifierWrapper>(name, Cobalt::MDF_None | Cobalt::MDF_CacheMemoryManager,
	                                &Cobalt::SerializedObjectLoader<CClassifierWrapper, LObj::CArchive>);
	const LObj::CUnicodeString separator = L"-------------------\n";
	const LObj::CUnicodeString text =
	    LObj::Sprintf(L"Loaded classifier from '%ls'\n", LObj::FileSystem::GetNameExt(name).Ptr()) +
	    separator +
	    LObj::Sprintf(L"  classifier: %i features, %i classes\n", wrapper->GetNumberOfFeatures(),
	                  wrapper->GetNumberOfClasses()) +
	    L"  classifier description: \n" + wrapper->GetDescription() + separator;
	// The trace follows the cache request instead of sitting in the loader, so it is written on
	// every successful call, cached or not. The text is passed as an argument, not as the format,
	// so a percent sign in the description is printed as it stands.
	LObj::Trace(L"%ls", text.Ptr());
	return wrapper;
}

LObj::CPtr<const IBinaryClassifier>
CImageAnalysisPatternsManager::loadBinaryClassifier(const LObj::CUnicodeString& name)
{
	// The cache entry is the whole pattern, requested through its interface; the loader creates
	// the object of the class registered in the file.
	const LObj::CPtr<const IBinaryClassifierPattern> pattern =
	    GetData<IBinaryClassifierPattern>(name, Cobalt::MDF_None | Cobalt::MDF_CacheMemoryManager,
	                                      &Cobalt::CreatableObjectLoader<LObj::CArchive>);
	LObj::Trace(L"%ls", LObj::Sprintf(L"Loaded image binary classifier pattern from '%ls'; patternId = %i, "
	                                  L"trainingBaseName = %ls\n",
	                                  LObj::FileSystem::GetNameExt(name).Ptr(), pattern->GetPatternId(),
	                                  pattern->GetTrainingBaseName().Ptr())
	                        .Ptr());
	// Only the classifier is handed out; the pattern id and training base name serve the trace
	// alone.
	return pattern->GetClassifier();
}

LObj::CPtr<const KelpML::CBinaryEncoder>
CImageAnalysisPatternsManager::loadExifEncodedFeatures(const LObj::CUnicodeString& name)
{
	// Both LoadEncoder overloads end here, so an encoder requested by enum value and one requested
	// by its file name share the same per-thread entry.
	return GetData<KelpML::CBinaryEncoder>(
	    name, Cobalt::MDF_None | Cobalt::MDF_PerThread | Cobalt::MDF_CacheMemoryManager,
	    &Cobalt::SerializedObjectLoader<KelpML::CBinaryEncoder, LObj::CArchive>);
}

} // namespace Image
