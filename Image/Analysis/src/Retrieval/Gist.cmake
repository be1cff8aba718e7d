# The GIST descriptor calculator, the gistis search index over the GIST vocabulary and the GIST
# image-retrieval index.
module_library(ImageAnalysisGist
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/GistDescriptorCalculator.cpp
		${CMAKE_CURRENT_LIST_DIR}/GistisSearchIndex.cpp
		${CMAKE_CURRENT_LIST_DIR}/ImageRetrievalIndexBasedOnGistis.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisVocabulary ImageAnalysisRetrievalBookkeeping ImageAnalysisGaborFilterBank ImageAnalysisPatterns
		ImageToolsetFacades ImageAnalysisInterfaces LObj)
