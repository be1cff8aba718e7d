# The frame-quality features: the 63 values of a page and of each text block that the quality
# estimators take, from the context collector's measures, with the moments of its histograms.
module_library(ImageAnalysisQualityFeaturesCalculator
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.FeaturesCalculator/FrameQualityFeatureNames.cpp
		${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.FeaturesCalculator/MomentsStatistics.cpp
		${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.FeaturesCalculator/QualityAssessmentFeaturesCalculator.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.FeaturesCalculator
	LINKS ImageAnalysisQualityContextCollector LObj)
