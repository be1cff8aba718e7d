# The legacy thumbnail classifier: stretched page thumbnails, their clustering per class and scoring
# (the stretched-image classifier), the legacy pattern with both archive forms, its trainer and
# classifier.
module_library(ImageAnalysisLegacyThumbnailClassifier
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/LegacyThumbnailClassifier/LegacyThumbnailImageClassifier.cpp
		${CMAKE_CURRENT_LIST_DIR}/LegacyThumbnailClassifier/StretchedImageClassifier.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LegacyThumbnailClassifier ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageStructsRle ImageToolsetFacades CobaltHeaders ImageInterfaces LObj)
