# The quality features estimator: the page and block models behind the quality verdict, with the
# verdict thresholds and the names of the verdicts.
module_library(ImageAnalysisQualityClassifier
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.Classifier/QualityFeaturesEstimator.cpp
		${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.Classifier/QualityVerdictNames.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessment.Classifier ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS KelpML LObj)
