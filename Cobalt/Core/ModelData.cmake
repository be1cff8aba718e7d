# Model data: the locator of data names in folders, ZIP packages and package descriptions, and the
# cache that loads and keeps what callers ask for.
module_library(CobaltModelData
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/ModelDataCache.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/ModelDataLocator.cpp
	INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/../inc
	LINKS LObj Zlib CobaltYaml CobaltText CobaltFrame LumoTools)
