# The quality context collector: a gray page cut into square blocks, each sorted into a kind and
# measured (histograms, runs, edges, strokes), with the sums over the page.
module_library(ImageAnalysisQualityContextCollector
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.ContextCollector/BlockMeasures.cpp
		${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.ContextCollector/QualityAssessmentContext.cpp
		${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.ContextCollector/QualityAssessmentContextCollector.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.ContextCollector
	LINKS ImageAlgorithmsColorFilters ImageInterfaces LObj)
