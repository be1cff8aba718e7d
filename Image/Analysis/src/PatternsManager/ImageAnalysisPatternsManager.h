#pragma once
// The one source of the analysers' trained data: networks, classifiers, encoders and models, found
// in the shared-files folders of "Image.Patterns" and kept in the model-data cache. One instance per
// process, created by its registered name on first use (GetObjectW) and let go by ReleaseObject.
//
// Networks are the calling thread's own mutable copies; encoders, ID-document models and the models
// of LoadMLModel are kept per thread too; the other kinds are constant objects shared by all threads.
// Missing data raises the file exception of type 2 with the data name.

#include "BinaryEncoder.h"
#include "ClassifierWrapper.h"

#include <Cobalt.ModelDataCache.h>
#include <Cobalt.ModelDataLoaders.h>

#include <Image/BinaryClassifierPattern.h>
#include <Image/Cnn/Storage.h>
#include <Image/DescriptorsClustersPattern.h>

#include <KelpML/Classic/Model.h>

#include <LObj/Archive.h>
#include <LObj/Memory.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

namespace IDReader {
class CDocumentModel;
}
class CQualityFeaturesEstimator;

// The encoders of the EXIF features.
enum TExifClassifierfEncoder
{
	ECE_FileSource = 0,
	ECE_SceneType = 1,
	ECE_MakeModel = 2,
};

class CImageAnalysisPatternsManager : public Cobalt::CModelDataCache, public virtual LObj::IObject
{
public:
	// Made by the class registry (its cache's memory manager is the default one).
	CImageAnalysisPatternsManager();
	~CImageAnalysisPatternsManager() override;

	// The process's manager, created on first use.
	static LObj::CPtr<CImageAnalysisPatternsManager> GetObjectW();
	// Lets the process's manager go: holders keep theirs, the next GetObjectW makes a new one.
	static void ReleaseObject();

	// Paths in the first shared-files folder of "Image.Patterns".
	LObj::CUnicodeString GetFullPath(const LObj::CUnicodeString& name) const;
	LObj::CUnicodeString GetOpenCVHaarCascadesDirectory() const;
	LObj::CUnicodeString GetOpenCVFaceCascadeFilename() const;

	// The network of one of the five CNN architecture names (compared exactly; another name is the
	// internal error), or of a data name.
	LObj::CPtr<Cnn::IStorage> GetNamedCnn(const LObj::CUnicodeString& architecture);
	LObj::CPtr<Cnn::IStorage> LoadMutableExportedCnn(const LObj::CUnicodeString& name);

	LObj::CPtr<const CClassifierWrapper> GetTextOnScenesConnectedComponentsClassifier();
	// The classifiers of the binary patterns "TextOnScenesRegions.icp" and "TextOnScenesPatches.icp".
	LObj::CPtr<const IBinaryClassifier> GetTextOnScenesRegionsClassifier();
	LObj::CPtr<const IBinaryClassifier> GetTextOnScenesPatchesClassifier();
	// Has no data: always the internal error.
	LObj::CPtr<const LObj::IObject> GetTextBlockClassifier();

	// The model "IDReader/<name>.pat". The name is a name, not a path: one with a path separator or
	// that is ".." raises the file exception of type 3 (bad path) with the name.
	template <class Model = IDReader::CDocumentModel>
	LObj::CPtr<const Model> GetIDDocumentModel(const LObj::CUnicodeString& modelName);

	// The page estimator "DIQClassifier.imodel" and the block estimator "DIQBlockClassifier.imodel"
	// of the quality verdict, each read as the object of its registered class.
	template <class Estimator = CQualityFeaturesEstimator>
	LObj::CPtr<const Estimator> GetQualityAssessmentClassifier();
	template <class Estimator = CQualityFeaturesEstimator>
	LObj::CPtr<const Estimator> GetBlockQualityEstimator();

	LObj::CPtr<const KelpML::CBinaryEncoder> LoadEncoder(TExifClassifierfEncoder encoder);
	LObj::CPtr<const KelpML::CBinaryEncoder> LoadEncoder(const LObj::CUnicodeString& name);
	LObj::CPtr<const KelpML::IModel> GetLanternIDCropLinesClassifierModel();
	LObj::CPtr<const KelpML::IModel> LoadMLModel(const LObj::CUnicodeString& name);

	// A built-in visual vocabulary (a value outside 0 … 16 is the internal error), or one by its data
	// name; a load traces its file, version and description.
	LObj::CPtr<const IDescriptorsClustersPattern>
	GetDescriptorsClustersPattern(TPredefinedDescriptorsVisualWords pattern);
	LObj::CPtr<const IDescriptorsClustersPattern>
	GetDescriptorsClustersPattern(const LObj::CUnicodeString& name);

protected:
	void InitializeLocator(Cobalt::CModelDataLocator& locator) const override;

private:
	explicit CImageAnalysisPatternsManager(const LObj::CMemoryManagerSwitcher& defaultMemory);

	static LObj::CUnicodeString getIDDocumentModelDataName(const LObj::CUnicodeString& modelName);
	static LObj::CUnicodeString getTextOnScenesRegionsClassifierFileName();
	static LObj::CUnicodeString getTextOnScenesPatchesClassifierFileName();
	static LObj::CUnicodeString getTextOnScenesConnectedComponentsClassifierFileName();
	LObj::CPtr<const IBinaryClassifier> loadBinaryClassifier(const LObj::CUnicodeString& name);
	LObj::CPtr<const CClassifierWrapper> loadClassifierWrapper(const LObj::CUnicodeString& name);
	LObj::CPtr<const KelpML::CBinaryEncoder> loadExifEncodedFeatures(const LObj::CUnicodeString& name);
	static LObj::CPtr<IDescriptorsClustersPattern> loadDescriptorsClustersPattern(LObj::CBaseFile& file);
};

template <class Model>
LObj::CPtr<const Model>
CImageAnalysisPatternsManager::GetIDDocumentModel(const LObj::CUnicodeString& modelName)
{
	return GetData<Model>(getIDDocumentModelDataName(modelName), Cobalt::MDF_None | Cobalt::MDF_PerThread,
	                      &Cobalt::CreatableObjectLoader<LObj::CArchive>);
}

template <class Estimator>
LObj::CPtr<const Estimator> CImageAnalysisPatternsManager::GetQualityAssessmentClassifier()
{
	return GetData<Estimator>(L"DIQClassifier.imodel", Cobalt::MDF_None,
	                          &Cobalt::CreatableObjectLoader<LObj::CArchive>);
}

template <class Estimator>
LObj::CPtr<const Estimator> CImageAnalysisPatternsManager::GetBlockQualityEstimator()
{
	return GetData<Estimator>(L"DIQBlockClassifier.imodel", Cobalt::MDF_None,
	                          &Cobalt::CreatableObjectLoader<LObj::CArchive>);
}

} // namespace Image
