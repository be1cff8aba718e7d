# The official-document matcher's helpers (linear system and matrix of a projective transformation,
# SIFT description, working-size reduction, etalon files) and the algebraic-error model that the
# conjugate-gradient minimum finder optimises.
module_library(ImageAnalysisOfficialDocumentTools
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentTools/OfficialDocumentTools.cpp
		${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentTools/PerspectiveTransformationModel.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/OfficialDocumentTools
	LINKS ImageAnalysisOfficialDocumentPattern ImageToolsetFacades ImageAnalysisInterfaces LObj)
