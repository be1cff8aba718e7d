# The zoom-out fetcher: a gray image reduced by an integer factor, filled on demand.
module_library(ImageToolsetZoomOut
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/ZoomOut/ZoomOut.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageInterfaces LObj)
