#pragma once
// The fixed-width records that flow between SQLite tables and memory, and the buffered readers and
// writers every scan, sort and merge uses: a reader steps its statement 512000 rows at a time, a
// writer binds and steps 204800 buffered rows in one pass. Readers and writers never reset,
// prepare, begin or commit: their users do.
//
// Hash keys and auxiliary values are 32- or 64-bit (the key type K and the auxiliary type A of the
// templates; point ids are always 64-bit). A 32-bit value is bound with sqlite3_bind_int and read
// with sqlite3_column_int, then sign-extended: a 32-bit key with its top bit set is stored and read
// as the same negative value.

#include "SQLiteWrapper.h"

#include <LObj/Errors.h>
#include <LObj/Trace.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace Image {

// Ordered by the hash key alone.
struct CKeyIdAndAux
{
	long long HashKey = 0;
	long long Id = -1;
	long long Aux = -1;
};

struct CIdAndAux
{
	long long Id = -1;
	long long Aux = -1;
};

// Ordered by (this point id, other point id).
struct CTwoIdsAndWeight
{
	long long ThisPointId = -1;
	long long OtherPointId = -1;
	int Weight = 0;
};

// Ordered by (image ids, point ids).
struct CPackedIdsAndWeight
{
	long long ImageIds = -1;
	long long PointIds = -1;
	int Weight = 0;
};

// A weight as stored: 100 x weight in single precision, widened, rounded half away from zero.
inline int StoredWeight(float weight)
{
	const double scaled = 100.f * weight;
	return static_cast<int>(scaled > 0 ? scaled + 0.5 : scaled - 0.5);
}

static_assert(sizeof(CKeyIdAndAux) == 24 && sizeof(CTwoIdsAndWeight) == 24 &&
              sizeof(CPackedIdsAndWeight) == 24);

// The orders of the sorts and merges, and the equality of their keys.
inline bool IsBefore(const CKeyIdAndAux& a, const CKeyIdAndAux& b)
{
	return a.HashKey < b.HashKey;
}
inline bool HasSameOrderKey(const CKeyIdAndAux& a, const CKeyIdAndAux& b)
{
	return a.HashKey == b.HashKey;
}
inline bool IsBefore(const CTwoIdsAndWeight& a, const CTwoIdsAndWeight& b)
{
	return a.ThisPointId < b.ThisPointId ||
	       (a.ThisPointId == b.ThisPointId && a.OtherPointId < b.OtherPointId);
}
inline bool HasSameOrderKey(const CTwoIdsAndWeight& a, const CTwoIdsAndWeight& b)
{
	return a.ThisPointId == b.ThisPointId && a.OtherPointId == b.OtherPointId;
}
inline bool IsBefore(const CPackedIdsAndWeight& a, const CPackedIdsAndWeight& b)
{
	return a.ImageIds < b.ImageIds || (a.ImageIds == b.ImageIds && a.PointIds < b.PointIds);
}
inline bool HasSameOrderKey(const CPackedIdsAndWeight& a, const CPackedIdsAndWeight& b)
{
	return a.ImageIds == b.ImageIds && a.PointIds == b.PointIds;
}

namespace SQLiteColumns {

// A column read or a parameter bound with the width of T (int or long long).
template <class T> long long ReadColumn(sqlite3_stmt* statement, int column)
{
	static_assert(std::is_same_v<T, int> || std::is_same_v<T, long long>);
	if constexpr (std::is_same_v<T, int>) {
		return sqlite3_column_int(statement, column);
	} else {
		return sqlite3_column_int64(statement, column);
	}
}
template <class T> void BindParameter(sqlite3_stmt* statement, int parameter, long long value)
{
	static_assert(std::is_same_v<T, int> || std::is_same_v<T, long long>);
	int result;
	if constexpr (std::is_same_v<T, int>) {
		result = sqlite3_bind_int(statement, parameter, static_cast<int>(value));
	} else {
		result = sqlite3_bind_int64(statement, parameter, value);
	}
	if (result != SQLITE_OK) {
		RaiseSQLiteError("bind", sqlite3_db_handle(statement));
	}
}
inline void Reset(sqlite3_stmt* statement)
{
	if (sqlite3_reset(statement) != SQLITE_OK) {
		RaiseSQLiteError("reset", sqlite3_db_handle(statement));
	}
}
// One step of an insert, which must be done.
inline void StepDone(sqlite3_stmt* statement)
{
	if (sqlite3_step(statement) != SQLITE_DONE) {
		RaiseSQLiteError("step", sqlite3_db_handle(statement));
	}
}

// How each record family reads its three columns and binds its three parameters.
template <class K, class I, class A> struct CKeyIdAndAuxColumns
{
	using CRecord = CKeyIdAndAux;
	static constexpr const wchar_t* WriterName = L"CKeyIdAndAuxCachedWriter";
	static CRecord Read(sqlite3_stmt* s)
	{
		return {ReadColumn<K>(s, 0), ReadColumn<long long>(s, 1), ReadColumn<A>(s, 2)};
	}
	static void Write(sqlite3_stmt* s, const CRecord& r);
};
// The two families of two 64-bit ids and a 32-bit weight.
template <class TRecord> inline constexpr const wchar_t* WriterNameOf = nullptr;
template <> inline constexpr const wchar_t* WriterNameOf<CTwoIdsAndWeight> = L"CTwoIdsAndWeightCachedWriter";
template <>
inline constexpr const wchar_t* WriterNameOf<CPackedIdsAndWeight> = L"CPackedIdsAndWeightCachedWriter";

template <class TRecord> struct CIdsAndWeightColumns
{
	using CRecord = TRecord;
	static constexpr const wchar_t* WriterName = WriterNameOf<TRecord>;
	static CRecord Read(sqlite3_stmt* s)
	{
		return {ReadColumn<long long>(s, 0), ReadColumn<long long>(s, 1),
		        static_cast<int>(ReadColumn<int>(s, 2))};
	}
	static void Write(sqlite3_stmt* s, const CRecord& r)
	{
		const auto& [first, second, weight] = r;
		Reset(s);
		BindParameter<long long>(s, 1, first);
		BindParameter<long long>(s, 2, second);
		BindParameter<int>(s, 3, weight);
		StepDone(s);
	}
};
using CTwoIdsAndWeightColumns = CIdsAndWeightColumns<CTwoIdsAndWeight>;
using CPackedIdsAndWeightColumns = CIdsAndWeightColumns<CPackedIdsAndWeight>;

} // namespace SQLiteColumns

// One CKeyIdAndAux row into the insert statement: reset, three 64-bit binds, one step.
template <class K, class I, class A>
void writeRowKeyIdAux(sqlite3_stmt* insert, long long key, const CIdAndAux& idAndAux)
{
	SQLiteColumns::Reset(insert);
	SQLiteColumns::BindParameter<long long>(insert, 1, key);
	SQLiteColumns::BindParameter<long long>(insert, 2, idAndAux.Id);
	SQLiteColumns::BindParameter<long long>(insert, 3, idAndAux.Aux);
	SQLiteColumns::StepDone(insert);
}

template <class K, class I, class A>
void SQLiteColumns::CKeyIdAndAuxColumns<K, I, A>::Write(sqlite3_stmt* s, const CRecord& r)
{
	writeRowKeyIdAux<K, I, A>(s, r.HashKey, CIdAndAux{r.Id, r.Aux});
}

// Yields each row of a prepared statement once, in the statement's order.
template <class TColumns> class CCachedReader
{
public:
	using CRecord = typename TColumns::CRecord;
	static constexpr int BufferSize = 512000;

	explicit CCachedReader(CSqlStatementWrapper* statement) : statement(statement)
	{
		LOBJ_CHECK(statement != nullptr);
		buffer.resize(BufferSize);
	}

	bool ReadNextRecord(CRecord& record)
	{
		if (position == count) {
			if (isEndReached) {
				return false;
			}
			refill();
		}
		if (position == count) {
			LOBJ_CHECK(isEndReached);
			return false;
		}
		record = buffer[position++];
		return true;
	}

private:
	CSqlStatementWrapper* statement;
	bool isEndReached = false;
	std::vector<CRecord> buffer;
	int position = 0;
	int count = 0;

	void refill()
	{
		position = 0;
		count = 0;
		isEndReached = false;
		sqlite3_stmt* s = statement->GetStatement();
		while (count < BufferSize) {
			const int result = sqlite3_step(s);
			if (result == SQLITE_ROW) {
				buffer[count++] = TColumns::Read(s);
			} else if (result == SQLITE_DONE) {
				isEndReached = true;
				break;
			} else {
				RaiseSQLiteError("step", sqlite3_db_handle(s));
			}
		}
	}
};

// Buffers rows of a prepared three-parameter insert and writes them in batches.
template <class TColumns> class CCachedWriter
{
public:
	using CRecord = typename TColumns::CRecord;
	static constexpr int BufferSize = 204800;

	explicit CCachedWriter(CSqlStatementWrapper* statement) : statement(statement)
	{
		LOBJ_CHECK(statement != nullptr);
		buffer.reserve(BufferSize);
	}
	// Flushes; a failure only traces, and the unwritten rows are dropped (every flow flushes
	// explicitly before it commits, so this happens only while an exception unwinds).
	~CCachedWriter()
	{
		try {
			Flush();
		} catch (const LObj::CException&) {
			LObj::Trace(L"WARNING: exception in ~%ls", TColumns::WriterName);
		}
	}
	CCachedWriter(const CCachedWriter&) = delete;
	CCachedWriter& operator=(const CCachedWriter&) = delete;

	void WriteNextRecord(const CRecord& record)
	{
		if (static_cast<int>(buffer.size()) == BufferSize) {
			Flush();
		}
		LOBJ_CHECK(static_cast<int>(buffer.size()) < BufferSize);
		buffer.push_back(record);
	}

	void Flush()
	{
		sqlite3_stmt* s = statement->GetStatement();
		LOBJ_CHECK(s != nullptr || buffer.empty());
		for (const CRecord& record : buffer) {
			TColumns::Write(s, record);
		}
		buffer.clear();
	}

private:
	CSqlStatementWrapper* statement;
	std::vector<CRecord> buffer;
};

template <class K, class I, class A>
using CKeyIdAndAuxCachedReader = CCachedReader<SQLiteColumns::CKeyIdAndAuxColumns<K, I, A>>;
using CTwoIdsAndWeightCachedReader = CCachedReader<SQLiteColumns::CTwoIdsAndWeightColumns>;
using CPackedIdsAndWeightCachedReader = CCachedReader<SQLiteColumns::CPackedIdsAndWeightColumns>;
template <class K, class I, class A>
using CKeyIdAndAuxCachedWriter = CCachedWriter<SQLiteColumns::CKeyIdAndAuxColumns<K, I, A>>;
using CTwoIdsAndWeightCachedWriter = CCachedWriter<SQLiteColumns::CTwoIdsAndWeightColumns>;
using CPackedIdsAndWeightCachedWriter = CCachedWriter<SQLiteColumns::CPackedIdsAndWeightColumns>;

} // namespace Image
