# Fourier transforms: the generic radix-2, Bluestein and row-column transforms, the transforms over
# IPP and the factories that choose between them.
module_library(ImageMathFft
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/FFTGenericInstances.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS LObj)
# The transforms are hot: let the compiler vectorise their loops.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/FFTGenericInstances.cpp
	PROPERTIES COMPILE_OPTIONS -O3)
