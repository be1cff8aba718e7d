# The result builder: the preview of the current image's pages and the results of one image.
module_library(ImageAnalysisIDReaderResultBuilder
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderResultBuilder/ResultBuilder.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderResultBuilder
	LINKS ImageAnalysisIDReaderResult ImageAnalysisIDReaderContext ImageAnalysisIDReaderUtils ImageToolsetFacades
		ImageInterfaces LObj)
