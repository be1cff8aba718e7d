# Visual vocabularies (".icp"), the visual-words assigner with its LSH cascades, and the feature
# points matcher.
module_library(ImageAnalysisVocabulary
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/DescriptorsClustersPattern.cpp
		${CMAKE_CURRENT_LIST_DIR}/FeatureMatcher.cpp
		${CMAKE_CURRENT_LIST_DIR}/InterleavedCentroids.cpp
		${CMAKE_CURRENT_LIST_DIR}/VisualWordsAssigner.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisLshIndex ImageOpenCVWrapper ImageAnalysisInterfaces LObj)
