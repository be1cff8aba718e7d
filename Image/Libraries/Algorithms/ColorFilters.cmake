# Colour conversion to and from byte-valued HSL, the hue sets of the colour filters, and the
# helpers over lightness histograms.
module_library(ImageAlgorithmsColorFilters
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/FilterColorCommon/ColorConverter.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/FilterColorCommon/ImageHistogramHelper.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageInterfaces LObj)
