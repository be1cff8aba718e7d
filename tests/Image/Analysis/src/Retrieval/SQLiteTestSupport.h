#pragma once
// What the SQLite layer's tests share: the trace lines of a block, tables filled and read back
// with plain SQL, and the names of the tables a database holds.

#include <SQLiteWrapper.h>

#include <LObj/Trace.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace SQLiteTests {

// Collects the trace lines while it lives.
class CTraceLines
{
public:
	CTraceLines()
	    : previous(LObj::SetTraceSink([this](const LObj::CUnicodeString& line) { lines.push_back(line); }))
	{
	}
	~CTraceLines() { LObj::SetTraceSink(previous); }
	const std::vector<LObj::CUnicodeString>& Lines() const { return lines; }

private:
	std::vector<LObj::CUnicodeString> lines;
	LObj::TTraceSink previous;
};

using CRow = std::array<long long, 3>;

inline void Execute(sqlite3* db, const std::string& sql)
{
	char* error = nullptr;
	ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
	    << (error ? error : "") << sql;
}

// A table of three INT columns (a temporary one with `temporary`) holding the rows.
inline void CreateTable(sqlite3* db, const std::string& name, const std::string& columns,
                        const std::vector<CRow>& rows, bool temporary = false)
{
	Execute(db,
	        std::string(temporary ? "CREATE TEMP TABLE " : "CREATE TABLE ") + name + " (" + columns + ");");
	Execute(db, "BEGIN");
	sqlite3_stmt* insert = nullptr;
	ASSERT_EQ(sqlite3_prepare_v2(db, ("INSERT INTO " + name + " VALUES (?1, ?2, ?3)").c_str(), -1, &insert,
	                             nullptr),
	          SQLITE_OK);
	for (const CRow& row : rows) {
		for (int i = 0; i < 3; i++) {
			sqlite3_bind_int64(insert, i + 1, row[static_cast<size_t>(i)]);
		}
		ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
		sqlite3_reset(insert);
	}
	sqlite3_finalize(insert);
	Execute(db, "COMMIT");
}

// The rows of a table in its stored order.
inline std::vector<CRow> RowsOf(sqlite3* db, const std::string& table)
{
	std::vector<CRow> rows;
	sqlite3_stmt* select = nullptr;
	EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM " + table).c_str(), -1, &select, nullptr), SQLITE_OK);
	while (select != nullptr && sqlite3_step(select) == SQLITE_ROW) {
		rows.push_back({sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1),
		                sqlite3_column_int64(select, 2)});
	}
	sqlite3_finalize(select);
	return rows;
}

// The first column of the first row of a query as text.
inline std::string QueryText(sqlite3* db, const std::string& sql)
{
	sqlite3_stmt* query = nullptr;
	EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr), SQLITE_OK);
	std::string text;
	if (query != nullptr && sqlite3_step(query) == SQLITE_ROW && sqlite3_column_text(query, 0) != nullptr) {
		text = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
	}
	sqlite3_finalize(query);
	return text;
}

// The names of the tables, ordinary and temporary, sorted.
inline std::vector<std::string> TableNames(sqlite3* db)
{
	std::vector<std::string> names;
	sqlite3_stmt* query = nullptr;
	EXPECT_EQ(sqlite3_prepare_v2(db,
	                             "SELECT name FROM sqlite_master WHERE type = 'table' UNION ALL "
	                             "SELECT name FROM sqlite_temp_master WHERE type = 'table' ORDER BY 1",
	                             -1, &query, nullptr),
	          SQLITE_OK);
	while (query != nullptr && sqlite3_step(query) == SQLITE_ROW) {
		names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
	}
	sqlite3_finalize(query);
	return names;
}

} // namespace SQLiteTests
