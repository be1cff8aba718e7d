# The contracts of the reader's plug-ins: field hypotheses and their generators, the hypotheses
# classifier with its stored data, and the classification result of one hypothesis.
module_library(ImageAnalysisIDReaderClassification
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDReaderClassification/FieldClassificationResult.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDReaderClassification ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageInterfaces LObj)
