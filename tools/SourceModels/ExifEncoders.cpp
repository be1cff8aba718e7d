/*
 * Saves three encoders, each built from a fixed list of values, as files in one folder; a value's
 * place in its list decides its code, so the lists must keep their order.
 */
#include "ExifEncoders.h"

#include <BinaryEncoder.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

namespace SourceModels {

namespace {

void writeEncoder(const LObj::CUnicodeString& path, const LObj::CArray<LObj::CUnicodeString>& values)
{
	KelpML::CBinaryEncoder encoder(values);
	LObj::CFile file(path, LObj::OF_CreateForWriting);
	LObj::CArchive archive(&file, LObj::CArchive::store);
	encoder.Serialize(archive);
	// The archive writes into the file and must finish before it closes.
	archive.Close();
	file.Close();
}

} // namespace

void WriteExifEncoders(const LObj::CUnicodeString& folder)
{
	writeEncoder(folder + L"/Image.PhotoScanExifEncoderFileSource.encoder", {L"0", L"1", L"2", L"3"});
	writeEncoder(folder + L"/Image.PhotoScanExifEncoderSceneType.encoder", {L"1"});
	writeEncoder(folder + L"/Image.PhotoScanExifEncoderMakeModel.encoder", {});
}

} // namespace SourceModels
