# The inputs of the photo/scan network: the squeezed image and ten full-resolution patches.
module_library(ImageAnalysisSourceClassifierPreprocessor
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageSource/SourceClassifierPreprocessor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ImageSource
	LINKS ImageToolsetFacades ImageInterfaces LObj)
