#pragma once
// A GIST vocabulary for the tests: float centroids served by the patterns manager as
// "clusters.gistis.2000.1.icp" from a test folder, while the folder lives.

#include "HashKeysFixtures.h"

#include <DescriptorsClustersPattern.h>

#include <PatternsFolder.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <string>
#include <vector>

namespace RetrievalTests {

inline LObj::CPtr<Image::CDescriptorsClustersPattern>
GistPattern(const std::vector<std::vector<float>>& centroids)
{
	LObj::CArray<Image::CDescriptorsCluster> clusters;
	for (const std::vector<float>& centroid : centroids) {
		clusters.Add({1.0, FloatDescriptor(centroid).Ptr()});
	}
	LObj::CPtr<Image::CDescriptorsClustersPattern> pattern(new Image::CDescriptorsClustersPattern());
	pattern->SetClusterCentroids(clusters);
	pattern->SetPatternVersion(L"test");
	pattern->SetDescription(L"GIST words of the tests");
	return pattern;
}

class CGistVocabularyFolder : public TestSupport::CPatternsFolder
{
public:
	CGistVocabularyFolder(const std::string& prefix, const std::vector<std::vector<float>>& centroids)
	    : CPatternsFolder(prefix)
	{
		LObj::CFile file(Path("clusters.gistis.2000.1.icp"), LObj::OF_CreateForWriting);
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteObject(GistPattern(centroids).Ptr());
		archive.Close();
	}
};

} // namespace RetrievalTests
