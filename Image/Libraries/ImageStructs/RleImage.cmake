# Run-length lines and the run-length black-and-white image.
module_library(ImageStructsRle
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/ImageLine.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RLEImage.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RLEImageResizer.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RLEImageTransforms.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/RLELine.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS LObj ImageInterfaces)
