# TARF features: triplets of a blob and two corners with their descriptors.
module_library(ImageAnalysisTarf
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/TARFDetectorParams.cpp
		${CMAKE_CURRENT_LIST_DIR}/TARFFeaturesExtractor.cpp
		${CMAKE_CURRENT_LIST_DIR}/TarfTriplets.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisBriskFast ImageAnalysisHelperExtractors ImageToolsetFacades CobaltGeometry LObj)
