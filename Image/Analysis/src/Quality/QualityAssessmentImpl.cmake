# The quality assessment of the engine ("Image.Analysis.QualityAssessment"): suitability for
# recognition, glare heat maps and the CNN quality score.
module_library(ImageAnalysisQualityAssessment
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessmentImpl/ImageQualityAssessment.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessmentImpl ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisQualityBlockAnalyser ImageAnalysisGlareDetector ImageAnalysisQualityAssessor ImageInterfaces
		LObj)
