/*
 * Sends text to a file when one is set, and otherwise appends it to a string in memory. Wide text
 * and numbers all go through the UTF-8 overload.
 */
#include <LObj/TextStream.h>

#include <string>

namespace LObj {

void CTextStream::Write(std::wstring_view piece)
{
	Write(std::string_view(Utf8FromUnicode(piece)));
}

void CTextStream::Write(std::string_view utf8)
{
	if (file != nullptr) {
		file->Write(utf8.data(), static_cast<int>(utf8.size()));
	} else {
		text += utf8;
	}
}

CTextStream& CTextStream::operator<<(int32_t value)
{
	Write(std::string_view(std::to_string(value)));
	return *this;
}

CTextStream& CTextStream::operator<<(int64_t value)
{
	Write(std::string_view(std::to_string(value)));
	return *this;
}

} // namespace LObj
