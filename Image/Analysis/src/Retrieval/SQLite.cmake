# The SQLite layer of the retrieval indices: the connection and statement holders, the names that
# may reach SQL, the per-key LSH tables, the buffered record readers and writers and the external
# merge sort; the searches over the tables and the matched pairs they leave.
find_package(SQLite3 REQUIRED)
module_library(ImageAnalysisSQLite
	SOURCES
		${CMAKE_CURRENT_LIST_DIR}/InvertedLshMatchIndexWithSQLite.cpp
		${CMAKE_CURRENT_LIST_DIR}/InvertedLshMatchIndexWithSQLiteSearch.cpp
		${CMAKE_CURRENT_LIST_DIR}/MatchedItemsPairsWithSQLite.cpp
		${CMAKE_CURRENT_LIST_DIR}/SQLiteMergeSort.cpp
		${CMAKE_CURRENT_LIST_DIR}/SQLiteTableNames.cpp
		${CMAKE_CURRENT_LIST_DIR}/SQLiteWrapper.cpp
	INCLUDES ${CMAKE_CURRENT_LIST_DIR}
	LINKS SQLite::SQLite3 ImageAnalysisInterfaces LObj)
