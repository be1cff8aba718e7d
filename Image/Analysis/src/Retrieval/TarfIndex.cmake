# The TARF keys with their geometric signatures, and the image-retrieval index over TARF triplets.
module_library(ImageAnalysisTarfIndex
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/AuxDataTarfMatcher.cpp
		${CMAKE_CURRENT_LIST_DIR}/ImageRetrievalIndexBasedOnTarfs.cpp
		${CMAKE_CURRENT_LIST_DIR}/TARFDescriptorsHashKeys.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisBTreeIndex ImageAnalysisRetrievalBookkeeping ImageAnalysisVocabulary ImageAnalysisPatterns
		ImageAnalysisTarf CobaltGeometry ImageAnalysisInterfaces LObj)
