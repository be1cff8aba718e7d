# What the image-retrieval indices share: the image bookkeeping with its files, index files replaced
# in one step, and the matched image pairs with their geometric verification.
module_library(ImageAnalysisRetrievalBookkeeping
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/ImagesBookkeeping.cpp
		${CMAKE_CURRENT_LIST_DIR}/IndexFiles.cpp
		${CMAKE_CURRENT_LIST_DIR}/MatchedImagesPairs.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/Image/Analysis/inc
	LINKS ImageAnalysisLshIndex ImageRobustTransformationEstimation ImageToolsetFacades CobaltText
		ImageAnalysisInterfaces LObj)
