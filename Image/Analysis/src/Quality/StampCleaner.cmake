# The stamp cleaner: its network runs over the whole image or its tiles, the averaging of the
# network's predictions and the pastes of the cleaned gray into the colour result.
module_library(ImageAnalysisStampCleaner
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/StampCleaner/StampCleaner.cpp
		${CMAKE_CURRENT_LIST_DIR}/StampCleaner/StampCleanerPaste.cpp
		${CMAKE_CURRENT_LIST_DIR}/StampCleaner/StampCleanerPatches.cpp
		${CMAKE_CURRENT_LIST_DIR}/StampCleaner/StampCleanerPredictions.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/StampCleaner ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageAnalysisStampCleanerParameters ImageAnalysisPatterns ImageServicesCnnInference ImageToolsetFacades
		ImageInterfaces KelpML LObj)
