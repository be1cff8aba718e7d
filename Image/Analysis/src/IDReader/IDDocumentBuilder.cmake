# The builder of untrained document models ("Image.Analysis.IDReader.DocumentModelBuilder") and its
# page builders.
module_library(ImageAnalysisIDDocumentBuilder
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IDDocumentBuilder/DocumentModelBuilder.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDDocumentBuilder ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisIDDocumentModel LObj)
