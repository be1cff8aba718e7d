# The quality-assessor network's metaparameters: the multiple of the square side and the patch size.
module_library(ImageAnalysisQualityAssessorMetaparameters
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessorMetaparameters/QualityAssessorMetaparameters.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/QualityAssessorMetaparameters
	LINKS LObj)
