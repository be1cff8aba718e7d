# Maximally stable extremal regions: the component tree, its pruning and the builder.
module_library(ImageAlgorithmsMser
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/MSERBuilder.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/MSERTreeBuilder.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageAlgorithmsGraphs ImageMath ImageInterfaces LObj)
