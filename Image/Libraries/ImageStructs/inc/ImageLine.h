#pragma once
// Division of a length into nearly equal pieces, as the resizing code maps rows and columns.

namespace ImageLine {

// table[0..parts] = the split points of total units into parts pieces: table[i] =
// floor((i × total + error) / parts), error in [0, parts) (parts / 2 rounds to the nearest unit).
// With parts <= 0 only table[0] is written.
void CreateBrezenhamDivisionEx(int total, int parts, int* table, int error);

} // namespace ImageLine
