# The patch defect detector: the defect network's two feature vectors and defect description of
# square gray patches.
module_library(ImageAnalysisPatchDetectDetector
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/PatchDetectDetector/PatchDetectDetector.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/PatchDetectDetector ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisDefectDetectorMetaparameters ImageAnalysisPatterns ImageServicesCnnInference KelpML
		ImageInterfaces LObj)
