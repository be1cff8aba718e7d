# The reader result: field lines with their crops, the preview and its converter, and the archive.
module_library(ImageAnalysisIDReaderResult
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderResult/IDReaderResult.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderResult ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisIDReaderUtils ImageToolsetFacades CobaltGeometry ImageInterfaces LObj)
