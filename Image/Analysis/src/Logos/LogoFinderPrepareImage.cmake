# The preparation of images for logo feature points: gray, scaled to a preset length, turned,
# smoothed and padded, every step recorded in the caller's converter; with the feature set-up and
# the gray correlation that the finder and the pattern builder share.
module_library(ImageAnalysisLogoFinderPrepareImage
	SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogoFinderPrepareImage/LogoFinderPrepareImage.cpp
		${CMAKE_CURRENT_LIST_DIR}/LogoFinderPrepareImage/LogoImageTools.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/LogoFinderPrepareImage ${CMAKE_CURRENT_LIST_DIR}/../../inc
	LINKS ImageToolsetFacades ImageAnalysisInterfaces ImageInterfaces LObj)
