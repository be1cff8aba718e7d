# The pre-processors of the image-type networks: fit, turn and pad; enlarge before a crop; crop.
module_library(ImageAnalysisTypeClassifierPreprocessor
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageType/TypeClassifierPreprocessor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/ImageType
	LINKS ImageAnalysisInterfaces ImageToolsetFacades ImageInterfaces LObj)
