# The glare networks' metaparameters: the glare threshold and the context collector's parameters of
# the features network.
module_library(ImageAnalysisGlareDetectorMetaparameters
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlareDetectorMetaparameters/GlareDetectorMetaparameters.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/GlareDetectorMetaparameters
	LINKS LObj)
