# The vanishing-point finder of identity documents ("Image.Analysis.VanishPointFinder").
module_library(ImageAnalysisVanishPointFinder
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/VanishPointFinder.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageToolsetFacades CobaltGeometry ImageInterfaces LObj)
