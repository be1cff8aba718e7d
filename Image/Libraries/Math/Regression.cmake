# Orthogonal regression of point sets and linear interpolation of tabulated functions.
module_library(ImageMathRegression
	SOURCES
		${CMAKE_CURRENT_SOURCE_DIR}/src/OrthogonalRegression.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/SimpleFunctionInterpolation.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/inc
	LINKS CobaltGeometry)
