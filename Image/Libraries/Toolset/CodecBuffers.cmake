# Codec buffers over caller memory and over an owned heap block.
module_library(ImageToolsetCodecBuffers
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/CodecBufferInMemory.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/CodecBufferOnHeap.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS ImageInterfaces LObj)
