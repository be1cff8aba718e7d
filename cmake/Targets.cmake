# Helpers shared by every folder of the build.

# Every folder below DIR (to any depth) that holds a CMakeLists.txt joins the build; a folder that
# does is responsible for its own children.
function(add_child_directories dir)
	file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
		${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
	list(SORT children)
	foreach(child IN LISTS children)
		set(path ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
		if(EXISTS ${path}/CMakeLists.txt)
			add_subdirectory(${path})
		elseif(IS_DIRECTORY ${path})
			add_child_directories(${dir}/${child})
		endif()
	endforeach()
endfunction()

# A folder shared by several areas: each area declares its own targets in a file <Area>.cmake
# beside the folder's CMakeLists.txt, which calls this.
function(include_area_targets)
	file(GLOB areas ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
	list(SORT areas)
	foreach(area IN LISTS areas)
		include(${area})
	endforeach()
endfunction()

# Warnings of our own code.
function(project_warnings target)
	target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A platform stand-in: a shared library of its own with public headers under inc/.
# platform_library(NAME SOURCES … [LINKS …] [PRIVATE_LINKS …])
function(platform_library name)
	cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
	add_library(${name} SHARED ${ARG_SOURCES})
	target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
	target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
	# No STB_GNU_UNIQUE symbols either: the module binds to them and could then not be unloaded.
	target_compile_options(${name} PRIVATE -fno-gnu-unique)
	project_warnings(${name})
endfunction()

# A folder of the module: an OBJECT library that the shared module ImageAnalysis is made of.
# module_library(NAME SOURCES … [INCLUDES …] [LINKS …])
function(module_library name)
	cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LINKS" ${ARGN})
	add_library(${name} OBJECT ${ARG_SOURCES})
	target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
	target_link_libraries(${name} PUBLIC ${ARG_LINKS})
	set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
	# No STB_GNU_UNIQUE symbols: they would keep the module mapped after it is unloaded.
	target_compile_options(${name} PRIVATE -fno-gnu-unique)
	project_warnings(${name})
	set_property(GLOBAL APPEND PROPERTY IMAGE_ANALYSIS_OBJECT_LIBRARIES ${name})
endfunction()

# The shared module ImageAnalysis: every module_library of the build, with the object library's
# start-up code, exporting only what the version script of the module entry lists. Called once,
# after every folder has joined the build.
function(add_image_analysis_module)
	get_property(objects GLOBAL PROPERTY IMAGE_ANALYSIS_OBJECT_LIBRARIES)
	get_property(exports GLOBAL PROPERTY IMAGE_ANALYSIS_VERSION_SCRIPT)
	add_library(ImageAnalysis SHARED $<TARGET_OBJECTS:LObjModuleStartup>)
	target_link_libraries(ImageAnalysis PRIVATE LObj ${objects})
	set_target_properties(ImageAnalysis PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
		LINK_DEPENDS ${exports})
	target_link_options(ImageAnalysis PRIVATE "LINKER:--version-script=${exports}")
endfunction()

# An executable gets the object files of the object libraries it links directly only; the module's
# object libraries link each other, so executables that use them link the whole closure. Called
# deferred, once every target of the build exists.
function(link_object_library_closure target)
	get_target_property(direct ${target} LINK_LIBRARIES)
	set(pending ${direct})
	set(seen)
	while(pending)
		list(POP_FRONT pending item)
		if(NOT TARGET ${item} OR item IN_LIST seen)
			continue()
		endif()
		list(APPEND seen ${item})
		get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
		if(links)
			list(APPEND pending ${links})
		endif()
		get_target_property(type ${item} TYPE)
		if(type STREQUAL "OBJECT_LIBRARY" AND NOT item IN_LIST direct)
			target_link_libraries(${target} PRIVATE ${item})
		endif()
	endwhile()
endfunction()

function(link_object_library_closure_later target)
	cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL link_object_library_closure ${target})")
endfunction()

# How long one GoogleTest case may run. The sanitizer presets raise it: an unoptimised, instrumented
# build runs the trained-network tests fifty to a hundred times slower.
set(TEST_TIMEOUT_SECONDS 300 CACHE STRING "CTest timeout of one GoogleTest case, in seconds")

# One GoogleTest executable; its tests are run by CTest.
# add_gtest(NAME SOURCES … [LINKS …])
function(add_gtest name)
	cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
	add_executable(${name} ${ARG_SOURCES})
	target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
	# Tests create classes by registered name: every platform library they list must load, even when
	# no symbol of it is called directly.
	target_link_options(${name} PRIVATE "LINKER:--no-as-needed")
	link_object_library_closure_later(${name})
	project_warnings(${name})
	gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${TEST_TIMEOUT_SECONDS})
endfunction()

# One Google Benchmark program; BenchmarkRatios (bench/Support) gives it the main that prints ratios.
function(add_benchmark name)
	cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
	find_package(benchmark REQUIRED)
	add_executable(${name} ${ARG_SOURCES})
	target_link_libraries(${name} PRIVATE ${ARG_LINKS} BenchmarkRatios benchmark::benchmark)
	target_link_options(${name} PRIVATE "LINKER:--no-as-needed") # as for tests
	link_object_library_closure_later(${name})
	project_warnings(${name})
endfunction()
