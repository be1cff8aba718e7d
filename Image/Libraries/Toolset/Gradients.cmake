# Gradients, non-maximum suppression, angle maps and isolines, and line helpers on raster points.
module_library(ImageToolsetGradients
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/AngleMapBuilder/AngleMapBuilder.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/LinesGeometry/LinesGeometry.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/NonMaximumSuppression/NonMaximumSuppression.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/OrientedGradientCalculator/OrientedGradientCalculator.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageToolsetFacades ImageAlgorithmsRasterLine CobaltGeometry ImageInterfaces LObj)
