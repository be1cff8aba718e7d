# Fourier transforms: the generic radix-2, Bluestein and row-column transforms, the transforms over
# the performance primitives and the factories that choose between them.
module_library(ImageMathFft
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/DFTOneDimensionalViaIPP.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/DFTTwoDimensionalViaIPP.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/FFTFactories.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/FFTGenericInstances.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/FFTOneDimensionalViaIPP.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/FFTRealStageAvx2.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/FFTTwoDimensionalViaIPP.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/FFTViaIPP.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Ipps8uData.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/OneDimensionalViaIPP.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/TwoDimensionalViaIPP.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}/inc
	LINKS LObj Ipp)
# The generic transforms and the packed-spectrum conversions are hot: let the compiler vectorise their
# loops.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/FFTGenericInstances.cpp
	${CMAKE_CURRENT_LIST_DIR}/src/FFTRealStageAvx2.cpp
	${CMAKE_CURRENT_LIST_DIR}/src/TwoDimensionalViaIPP.cpp
	PROPERTIES COMPILE_OPTIONS -O3)
