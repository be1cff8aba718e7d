# The projective transformation between an etalon and a page from matched point pairs: random
# four-pair samples scored by their unique inliers.
module_library(ImageAnalysisAdaptedRansac
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/AdaptedRansac/AdaptedRansac.cpp
		${CMAKE_CURRENT_LIST_DIR}/AdaptedRansac/UniquenessGrid.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/AdaptedRansac
	LINKS ImageAnalysisOfficialDocumentTools ImageAnalysisInterfaces LObj)
