# LSH index parameters, the LSH hash keys of binary and float descriptors, the in-memory inverted
# LSH index and the matched item pairs it finds.
module_library(ImageAnalysisLshIndex
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/BinaryDescriptorsHashKeys.cpp
		${CMAKE_CURRENT_LIST_DIR}/DescriptorsHashKeys.cpp
		${CMAKE_CURRENT_LIST_DIR}/InvertedLshMatchIndexParams.cpp
		${CMAKE_CURRENT_LIST_DIR}/InvertedLshMatchIndexWithHashTables.cpp
		${CMAKE_CURRENT_LIST_DIR}/MatchedItemsPairsInMemory.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageOpenCVWrapper ImageAlgorithmsRandom ImageAnalysisInterfaces LObj)
