# The CNN quality assessor: a whole image scored by the assessor network over the defect network's
# features of its patches at four scales.
module_library(ImageAnalysisQualityAssessor
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessor/QualityAssessor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessor ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisPatchDetectDetector ImageAnalysisQualityAssessorMetaparameters ImageAnalysisPatterns
		ImageServicesCnnInference ImageToolsetFacades KelpML ImageInterfaces LObj)
