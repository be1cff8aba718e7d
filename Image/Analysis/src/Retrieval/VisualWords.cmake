# Descriptor clusterisation into visual words, the visual-words generator with its dump files, the
# spatial-pyramid bag of visual words and the low-resolution descriptors.
module_library(ImageAnalysisVisualWords
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/DescriptorsBunch.cpp
		${CMAKE_CURRENT_LIST_DIR}/DescriptorsClusterizer.cpp
		${CMAKE_CURRENT_LIST_DIR}/LowResDescriptorProcessor.cpp
		${CMAKE_CURRENT_LIST_DIR}/ParallelChunks.cpp
		${CMAKE_CURRENT_LIST_DIR}/SpatialPyramidBoVWDescriptorCalculator.cpp
		${CMAKE_CURRENT_LIST_DIR}/VisualWordsGenerator.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisVocabulary ImageAnalysisRetrievalBookkeeping ImageAlgorithmsRandom ImageToolsetFacades
		ImageAnalysisInterfaces LObj)
