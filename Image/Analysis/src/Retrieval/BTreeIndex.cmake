# The SQLite-backed inverted LSH match index over the SQLite layer.
module_library(ImageAnalysisBTreeIndex
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/InvertedLSHMatchIndexWithBTrees.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}
	LINKS ImageAnalysisSQLite ImageAnalysisLshIndex ImageAnalysisInterfaces LObj)
