# The block analyser: the suitability of an image area for recognition, from the page estimator's
# verdict on its frame-quality features and the block estimator's quality of each text block, with
# glare marked on the blocks.
module_library(ImageAnalysisQualityBlockAnalyser
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.BlockAnalyser/QualityAssessmentBlockAnalyser.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.BlockAnalyser ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisQualityClassifier ImageAnalysisQualityContextCollector ImageAnalysisQualityFeaturesCalculator
		ImageAnalysisGlareDetector ImageAnalysisQualityAssessor ImageAnalysisPatterns ImageToolsetFacades
		ImageInterfaces LObj)
