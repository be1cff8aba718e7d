# The perspective remover: the weighted least-squares line fit, the Hough-space tools and the
# remover with its parameters.
module_library(ImageAnalysisPerspective
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/HoughSpaceTools.cpp
		${CMAKE_CURRENT_LIST_DIR}/ImagePerspectiveRemover.cpp
		${CMAKE_CURRENT_LIST_DIR}/WeightLeastSquareLineApproximation.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}
	LINKS ImageToolsetGradients ImageToolsetFacades CobaltGeometry ImageInterfaces LObj)
