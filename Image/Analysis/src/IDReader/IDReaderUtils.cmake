# The reader's shared operations: quadrangle rounding and sizing, rectifying crops, and the class
# names and probability lists of training logs.
module_library(ImageAnalysisIDReaderUtils
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderUtils/IDReaderUtils.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderUtils ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisIDDocumentModel ImageToolsetFacades CobaltGeometry ImageInterfaces LObj)
