# Fixed-size matrices and vectors, linear algebra and histogram helpers.
module_library(ImageMath
	SOURCES
		${CMAKE_CURRENT_SOURCE_DIR}/src/FixedSizeMatrix.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/FixedSizeVector.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/HistogramHelper.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/LinearAlgebra.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/inc
	LINKS LObj)
