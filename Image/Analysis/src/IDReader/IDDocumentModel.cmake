# The document, page and field models of the reader with their model file, and the class table that
# numbers the fields for classification.
module_library(ImageAnalysisIDDocumentModel
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDDocumentModel/IDDocumentModel.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDDocumentModel ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisIDReaderClassification CobaltGeometry LObj)
