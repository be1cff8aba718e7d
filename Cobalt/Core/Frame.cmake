# Frame services of the core library: mutexes, the floating-point mode guard, processor features,
# resource files and parallel-array sorting.
module_library(CobaltFrame
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/Fpu.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Mutex.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/ProcessorFeatures.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/ResourceFile.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/../inc
	LINKS LObj Portability)
