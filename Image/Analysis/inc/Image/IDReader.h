#pragma once
// The identity-document reader: what the engine and the host tool share with it.

namespace Image {

namespace IDReader {

// The layout of a document model (any stored value is held; the reader accepts only these two).
enum TIDDocumentType : int
{
	IDDT_IDCard = 0,   // an ID-1 card: exactly one page
	IDDT_Passport = 1, // a passport spread: exactly two pages
};

} // namespace IDReader

} // namespace Image
