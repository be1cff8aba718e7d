/*
 * Spreads total over parts steps as running split points; the 64-bit sum keeps large totals from
 * overflowing.
 */
#include <ImageLine.h>

#include <cstdint>

namespace ImageLine {

void CreateBrezenhamDivisionEx(int total, int parts, int* table, int error)
{
	table[0] = 0;
	int64_t numerator = error;
	for (int i = 1; i <= parts; i++) {
		numerator += total;
		table[i] = static_cast<int>(numerator / parts);
	}
}

} // namespace ImageLine
