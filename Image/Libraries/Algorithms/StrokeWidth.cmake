# The stroke-width transform over gray images, with the Canny edge facade it finds edges with.
module_library(ImageAlgorithmsStrokeWidth
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/StrokeWidthTransform/StrokeWidthTransform.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageAlgorithmsRasterLine ImageToolsetBWImage ImageToolsetFacades ImageInterfaces LObj)
