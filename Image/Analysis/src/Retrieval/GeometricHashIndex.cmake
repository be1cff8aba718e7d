# Geometric hashes of word centroids, their vote index and the image-retrieval index over them.
module_library(ImageAnalysisGeometricHashIndex
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/GeometricHashDescriptorCalculator.cpp
		${CMAKE_CURRENT_LIST_DIR}/GeometricHashSearchIndex.cpp
		${CMAKE_CURRENT_LIST_DIR}/ImageRetrievalIndexBasedOnGeometricHash.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisRetrievalBookkeeping ImageAnalysisPageFeatures ImageAlgorithmsGraphs ImageAnalysisInterfaces LObj)
