# The location model of a field: heat maps and hull learnt from marked locations, and how well a
# hypothesis fits them.
module_library(ImageAnalysisIDReaderLocationProcessor
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderLocationProcessor/LocationProcessor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderLocationProcessor
	LINKS ImageAnalysisIDDocumentModel ImageAnalysisIDReaderContext ImageAnalysisIDReaderClassification
		CobaltGeometry LObj)
