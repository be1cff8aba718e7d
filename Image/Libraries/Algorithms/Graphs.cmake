# Union-find, undirected graphs with maximal cliques, and the 2-d point tree (a header template).
module_library(ImageAlgorithmsGraphs
	SOURCES
		${CMAKE_CURRENT_SOURCE_DIR}/src/DisjointSetUnion.cpp
		${CMAKE_CURRENT_SOURCE_DIR}/src/UndirectedGraph.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/inc
	LINKS ImageAlgorithmsRandom LObj)
