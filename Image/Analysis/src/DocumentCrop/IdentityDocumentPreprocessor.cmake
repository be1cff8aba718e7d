# The identity-document pre-processor: the card's quadrangle from the document crop, the SegLinks
# words and their vanishing points, and its projective rectification.
module_library(ImageAnalysisIdentityDocumentPreprocessor
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/IdentityDocumentPreprocessor/IdentityDocumentPreprocessor.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IdentityDocumentPreprocessor ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageToolsetFacades CobaltGeometry ImageInterfaces LObj)
