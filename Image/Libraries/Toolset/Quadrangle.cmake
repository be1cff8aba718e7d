# Quadrangle helpers: canonical corner order, convexity, area, construction and coordinate mapping.
module_library(ImageToolsetQuadrangle
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/Quadrangle/Quadrangle.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS CobaltGeometry CobaltFrame ImageInterfaces LObj)
