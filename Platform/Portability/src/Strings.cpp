/*
 * Compares two wide texts by their ICU simple case folds, up to count characters or the
 * terminator, and returns -1, 0 or 1.
 */
#include <Portability/Strings.h>

#include <unicode/uchar.h>

int WcCompareNoCase(const wchar_t* first, const wchar_t* second, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		const UChar32 a = u_foldCase(static_cast<UChar32>(first[i]), U_FOLD_CASE_DEFAULT);
		const UChar32 b = u_foldCase(static_cast<UChar32>(second[i]), U_FOLD_CASE_DEFAULT);
		if (a != b) {
			return a < b ? -1 : 1;
		}
		if (a == 0) {
			return 0;
		}
	}
	return 0;
}
