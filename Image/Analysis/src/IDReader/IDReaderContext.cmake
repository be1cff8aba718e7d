# The reader context: the caller's image of the call in progress and its cropped pages.
module_library(ImageAnalysisIDReaderContext
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderContext/IDReaderContext.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderContext
	LINKS ImageInterfaces LObj)
