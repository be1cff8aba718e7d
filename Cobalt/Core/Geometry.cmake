# Plane geometry in integer, 16-bit and floating-point coordinates, and the older geometry set.
module_library(CobaltGeometry
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.ConvexPolygon.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.FloatConvexPolygonAlgorithms.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.FloatLine.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.FloatPolygon.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.FloatPolyline.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.FloatVector.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.Line.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.Polygon.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.PolygonRelations.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.Polyline.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.ShortLine.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.ShortPolygon.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.ShortVector.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.TextForm.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/Geometry.Vector.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/TwoDimensionalGeometry.cpp
		${CMAKE_CURRENT_LIST_DIR}/src/TwoDimensionalGeometryPolygons.cpp
	LINKS CobaltHeaders)
