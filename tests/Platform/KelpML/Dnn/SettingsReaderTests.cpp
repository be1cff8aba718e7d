/*
 * Checks how a settings reader looks up, parses and archives its values. makeReader fills one
 * reader with plain and prefixed entries, some of them unparsable, and the tests query it with a
 * default at hand. A lookup prefers the prefixed name to the plain one and gives the default when
 * the entry is missing, while text that is present but does not parse raises an error.
 */
#include <KelpML/Dnn/DnnSettingsReader.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

namespace {

enum TAxis
{
	A_X,
	A_Y
};

// Found by argument-dependent lookup, as a caller's enumeration parser is.
bool Value(const LObj::CUnicodeString& text, TAxis& axis)
{
	return LObj::Value(text, axis, {{L"X", A_X}, {L"Y", A_Y}});
}

KelpML::CDnnSettingsReader makeReader()
{
	// The prefix is put directly in front of a name, so the dot is part of it.
	KelpML::CDnnSettingsReader reader(L"Prefixed.");
	reader.SetNetworkGlobalParam(L"NoiseDimension", L"8");
	reader.SetNetworkGlobalParam(L"Prefixed.NoiseDimension", L"16");
	// Begins with a valid number, so a parser that stopped at the first bad character would
	// wrongly accept it.
	reader.SetNetworkGlobalParam(L"Broken", L"12a");
	// Lower case, while the table in Value has "Y"; the tests expect A_Y all the same.
	reader.SetNetworkLayerParam(L"input", L"BlobFillerParams", L"Coordinate", L"y");
	reader.SetNetworkLayerParam(L"input", L"BlobFillerParams", L"Scale", L" 4 ");
	// For layer settings the prefix belongs to the layer name; section and parameter names stay
	// plain.
	reader.SetNetworkLayerParam(L"Prefixed.input", L"BlobFillerParams", L"Scale", L"2");
	reader.SetNetworkLayerParam(L"input", L"Names", L"Title", L"Some text");
	return reader;
}

TEST(DnnSettingsReaderTest, PrefixedNamesComeFirst)
{
	const KelpML::CDnnSettingsReader reader = makeReader();
	EXPECT_TRUE(reader.HasNetworkGlobalParam(L"NoiseDimension"));
	EXPECT_EQ(reader.GetNetworkGlobalParamValue<int>(L"NoiseDimension", -1), 16);
	EXPECT_EQ(reader.GetNetworkGlobalParamValue<int>(L"Missing", -1), -1);
	EXPECT_FALSE(reader.HasNetworkLayerParam(L"input", L"BlobFillerParams", L"MaxCooridnate"));
	EXPECT_EQ(reader.GetNetworkLayerParamValue<int>(L"input", L"BlobFillerParams", L"Scale", 0), 2);
	EXPECT_EQ(reader.GetNetworkLayerParamValue<int>(L"input", L"SourceBlobFillerParams", L"TopDelta", 0), 0);

	const KelpML::CDnnSettingsReader bare;
	EXPECT_FALSE(bare.HasNetworkGlobalParam(L"NoiseDimension"));
}

TEST(DnnSettingsReaderTest, ValuesParseByType)
{
	const KelpML::CDnnSettingsReader reader = makeReader();
	EXPECT_EQ(reader.GetNetworkLayerParamValue<TAxis>(L"input", L"BlobFillerParams", L"Coordinate", A_X),
	          A_Y);
	// Passes the name table with the call, so this form does without the Value overload above.
	EXPECT_EQ(reader.GetNetworkLayerParamValue(L"input", L"BlobFillerParams", L"Coordinate", A_X,
	                                           {{L"X", A_X}, {L"Y", A_Y}}),
	          A_Y);
	EXPECT_EQ(reader.GetNetworkLayerParamValue<LObj::CUnicodeString>(L"input", L"Names", L"Title", L""),
	          L"Some text");
	// Every read has a usable default, which must not be returned in place of the error.
	for (const auto& read : std::initializer_list<std::function<void()>>{
	         [&] { reader.GetNetworkGlobalParamValue<int>(L"Broken", 0); },
	         [&] { reader.GetNetworkLayerParamValue<int>(L"input", L"Names", L"Title", 0); },
	         [&] { reader.GetNetworkLayerParamValue<TAxis>(L"input", L"Names", L"Title", A_X); }}) {
		try {
			read();
			ADD_FAILURE() << "unparsable text was read";
		} catch (const LObj::CCheckError& e) {
			EXPECT_TRUE(e.Is(KelpML::ERR_INVALID_STRING_VALUE));
			EXPECT_FALSE(e.Param(0).IsEmpty());
		}
	}
}

TEST(DnnSettingsReaderTest, ArchiveKeepsPrefixAndTables)
{
	KelpML::CDnnSettingsReader reader = makeReader();
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		reader.Serialize(archive);
		archive.Close();
	}
	file.Seek(0, LObj::CBaseFile::SP_Begin);
	// Starts without a prefix, so 16 below needs both the prefix and the tables from the archive;
	// the tables alone would give 8.
	KelpML::CDnnSettingsReader loaded;
	LObj::CArchive archive(&file, LObj::CArchive::load);
	loaded.Serialize(archive);
	EXPECT_EQ(loaded.GetPrefix(), L"Prefixed.");
	EXPECT_EQ(loaded.GetNetworkGlobalParamValue<int>(L"NoiseDimension", -1), 16);
	EXPECT_EQ(loaded.GetNetworkLayerParamValue<int>(L"input", L"BlobFillerParams", L"Scale", 0), 2);
}

} // namespace
