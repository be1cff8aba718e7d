# The identity-card classifier: kinds as centres of a network's embeddings, verified by TARF matching
# against the kinds' samples in a temporary in-memory index.
module_library(ImageAnalysisIDCardsClassifier
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/IDCardsClassifier/IdentityDocumentsClassifier.cpp
		${CMAKE_CURRENT_LIST_DIR}/IDCardsClassifier/IdentityDocumentsTARFClassifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/IDCardsClassifier ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisTarfIndex ImageRobustTransformationEstimation ImageAnalysisPatterns ImageServicesCnnInference
		ImageToolsetFacades CobaltGeometry KelpML ImageInterfaces LObj)
