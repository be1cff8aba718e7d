# Word centroids of pages and the similarity of colour images.
module_library(ImageAnalysisPageFeatures
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/SimilarityEstimation.cpp
		${CMAKE_CURRENT_LIST_DIR}/WordCentroidDetectorParams.cpp
		${CMAKE_CURRENT_LIST_DIR}/WordCentroidFeaturesExtractor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisHelperExtractors ImageToolsetFacades ImageToolsetBWImage LObj)
