# The extractors on the feature helper library (AKAZE, KAZE, ORB, SIFT) and their parameters.
module_library(ImageAnalysisHelperExtractors
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/AKAZEFeaturesExtractor.cpp
		${CMAKE_CURRENT_LIST_DIR}/HelperExtractorFrame.cpp
		${CMAKE_CURRENT_LIST_DIR}/ORBExtractorParams.cpp
		${CMAKE_CURRENT_LIST_DIR}/ORBFeaturesExtractor.cpp
		${CMAKE_CURRENT_LIST_DIR}/SIFTFeaturesExtractor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageOpenCVWrapper ImageToolsetFacades CobaltFrame LObj)
