# Resources of a module: a table of named, typed byte blocks generated at build time from files of
# the source tree and compiled into the target, which registers it with the portability layer when
# the module is loaded.
#
# portability_resource_table(TARGET RESOURCES <type> <name> <file> [<type> <name> <file> …])
# Types and names are made of letters, digits, '.', '_' and '-'; files are relative to the calling
# folder or absolute.
function(portability_resource_table target)
	cmake_parse_arguments(ARG "" "" "RESOURCES" ${ARGN})
	list(LENGTH ARG_RESOURCES count)
	math(EXPR remainder "${count} % 3")
	if(count EQUAL 0 OR NOT remainder EQUAL 0)
		message(FATAL_ERROR "portability_resource_table(${target}): RESOURCES takes type, name, file triples")
	endif()
	set(files)
	set(entries)
	math(EXPR last "${count} - 1")
	foreach(i RANGE 0 ${last} 3)
		math(EXPR nameIndex "${i} + 1")
		math(EXPR fileIndex "${i} + 2")
		list(GET ARG_RESOURCES ${i} type)
		list(GET ARG_RESOURCES ${nameIndex} name)
		list(GET ARG_RESOURCES ${fileIndex} file)
		foreach(text IN ITEMS "${type}" "${name}")
			if(NOT text MATCHES "^[A-Za-z0-9._-]+$")
				message(FATAL_ERROR "portability_resource_table(${target}): bad resource type or name '${text}'")
			endif()
		endforeach()
		get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
		list(APPEND files "${file}")
		list(APPEND entries "${type}|${name}|${file}")
	endforeach()
	set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GenerateResourceTable.cmake)
	set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.Resources.cpp)
	set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.Resources.txt)
	string(REPLACE ";" "\n" manifestText "${entries}")
	file(CONFIGURE OUTPUT ${manifest} CONTENT "${manifestText}\n" @ONLY)
	add_custom_command(OUTPUT ${output}
		COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DMANIFEST=${manifest} -P ${generator}
		DEPENDS ${files} ${manifest} ${generator}
		COMMENT "Resource table of ${target}"
		VERBATIM)
	target_sources(${target} PRIVATE ${output})
	target_link_libraries(${target} PRIVATE Portability)
endfunction()
