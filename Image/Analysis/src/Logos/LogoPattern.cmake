# The logo pattern: a logo's described points, its id and its raster image, with their archive.
module_library(ImageAnalysisLogoPattern
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogoPattern/LogoPattern.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LogoPattern ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageOpenCVWrapper ImageToolsetFacades ImageAnalysisInterfaces ImageInterfaces LObj)
