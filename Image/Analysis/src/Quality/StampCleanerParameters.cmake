# The stamp cleaner's network parameters and the filler of its network's image input.
module_library(ImageAnalysisStampCleanerParameters
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/StampCleanerParameters/StampCleanerBlobFiller.cpp
		${CMAKE_CURRENT_LIST_DIR}/StampCleanerParameters/StampCleanerCnnParams.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/StampCleanerParameters
	LINKS ImageOpenCVWrapper CnnServices ImageInterfaces KelpML LObj)
