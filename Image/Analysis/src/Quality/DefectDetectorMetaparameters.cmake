# The defect network's metaparameters: patch size, the ranges of the patch values and the names of
# its three outputs.
module_library(ImageAnalysisDefectDetectorMetaparameters
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/DefectDetectorMetaparameters/DefectDetectorMetaparameters.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/DefectDetectorMetaparameters
	LINKS LObj)
