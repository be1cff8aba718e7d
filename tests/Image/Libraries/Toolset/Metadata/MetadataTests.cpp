/*
 * Checks a metadata tree addressed by slash-separated paths: how it is built, searched and listed,
 * which values its entries accept, and how it is copied and archived. The archive tests write to
 * memory through stored and read back through loadTree or loadEntry, while makeTree supplies one
 * sample tree for copying, round trips and damage. Damaged input is either written by hand, field
 * by field, or made by mutating and cutting a good archive. The handwritten bytes repeat the
 * stored layout, so a change of format has to be carried into those tests too.
 */
#include <Metadata.h>
#include <MetadataEntry.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>

#include <MutationFuzzer.h>

#include <gtest/gtest.h>

#include <functional>

using Image::CMetadata;
using Image::CMetadataEntry;
using Image::IMetadataTree;
using Image::IMetadataTreeEntry;
using LObj::CArray;
using LObj::CPtr;
using LObj::CUnicodeString;

namespace {

// The default type is a signed one, so negative values pass the sign check of SetData.
CPtr<CMetadataEntry> integerEntry(long long value, Image::TEntryTagType type = Image::ETT_SLong)
{
	CPtr<CMetadataEntry> entry(new CMetadataEntry());
	entry->SetData(value, type);
	return entry;
}

CArray<CUnicodeString> entryNames(const IMetadataTree& tree, bool recursive)
{
	CArray<CUnicodeString> names;
	tree.GetEntries(names, recursive);
	return names;
}

CArray<CUnicodeString> directoryNames(const IMetadataTree& tree, bool recursive)
{
	CArray<CUnicodeString> names;
	tree.GetDirectories(names, recursive);
	return names;
}

CArray<unsigned char> stored(const std::function<void(LObj::CArchive&)>& write)
{
	LObj::CMemoryFile file(L"metadata.bin");
	// The archive works on a pointer to the file, so the file is declared first and destroyed
	// last.
	LObj::CArchive archive(&file, LObj::CArchive::store);
	write(archive);
	// Closed before the buffer is taken, so that the bytes come from a finished archive.
	archive.Close();
	return file.GetBuffer();
}

CArray<unsigned char> storedTree(CMetadata& tree)
{
	return stored([&](LObj::CArchive& archive) { tree.Serialize(archive); });
}

// Loads a tree from the bytes; the error of a damaged archive passes through.
CPtr<CMetadata> loadTree(const LObj::CArray<unsigned char>& bytes)
{
	// This name matters: expectCheckError expects it as the first parameter of the error.
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size(), L"metadata.bin");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	CPtr<CMetadata> tree(new CMetadata());
	tree->Serialize(archive);
	return tree;
}

void loadEntry(const LObj::CArray<unsigned char>& bytes)
{
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size(), L"metadata.bin");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	// Reads a bare entry without a tree around it and drops it; the tests want only the error.
	CMetadataEntry().Serialize(archive);
}

void expectCheckError(const std::function<void()>& action, const LObj::CError& error)
{
	try {
		// Reaching the next line means nothing was thrown. An exception of another type is not
		// caught here and fails the test in the framework instead.
		action();
		ADD_FAILURE() << "no error";
	} catch (const LObj::CCheckError& raised) {
		EXPECT_TRUE(raised.Is(error)) << raised.MessageId();
		EXPECT_EQ(raised.Param(0), L"metadata.bin");
	}
}

} // namespace

TEST(MetadataTest, PathsMakeDirectoriesAndHoldTheObjectsGiven)
{
	CPtr<CMetadata> tree(new CMetadata());
	const auto entry = integerEntry(5);
	tree->AddEntry(L"a/b/c", entry.Ptr());
	ASSERT_NE(tree->GetDirectory(L"a"), nullptr);
	ASSERT_NE(tree->GetDirectory(L"a/b"), nullptr);
	EXPECT_EQ(tree->GetDirectory(L"a")->GetDirectory(L"b"), tree->GetDirectory(L"a/b"));
	for (const wchar_t* name : {L"a/b/c", L"/a/b/c", L"a//b/c"}) {
		// Comparing pointers shows that the tree hands back the very object added, not a copy, and
		// that leading and doubled slashes do not change a path.
		EXPECT_EQ(tree->GetEntry(name).Ptr(), entry.Ptr()) << name;
	}
	// None of these names an entry: matching is case-sensitive, a path starts at the top level, an
	// entry cannot be passed through like a directory, and a/b is a directory only.
	for (const wchar_t* name : {L"c", L"a/c", L"A/b/c", L"a/b/c/d", L"x/b/c", L"a/b"}) {
		EXPECT_EQ(tree->GetEntry(name), nullptr) << name;
	}

	// A second leading slash names this level; an entry and a directory may share a name.
	const auto top = integerEntry(1);
	// Adds an entry beside the existing directory a, whose lookup must go on working.
	tree->AddEntry(L"//a", top.Ptr());
	EXPECT_EQ(tree->GetEntry(L"a").Ptr(), top.Ptr());
	EXPECT_NE(tree->GetDirectory(L"a"), nullptr);

	// Replacing, then deleting; deleting what is not there changes nothing.
	const auto other = integerEntry(6);
	tree->AddEntry(L"/a/b/c", other.Ptr());
	EXPECT_EQ(tree->GetEntry(L"a/b/c").Ptr(), other.Ptr());
	// One path lacks only the entry and the other its directory too; neither may throw or touch c.
	tree->DeleteEntry(L"a/missing");
	tree->DeleteEntry(L"missing/x");
	EXPECT_EQ(tree->GetEntry(L"a/b/c").Ptr(), other.Ptr());
	tree->DeleteEntry(L"a/b/c");
	EXPECT_EQ(tree->GetEntry(L"a/b/c"), nullptr);
	// Deleting the last entry of a directory leaves the directory in place.
	EXPECT_NE(tree->GetDirectory(L"a/b"), nullptr);

	// A null entry is kept under its name.
	tree->AddEntry(L"empty", nullptr);
	// GetEntry returns null both for a null entry and for a missing one, so only the listing on
	// the next line tells them apart. That listing holds the entry a, not the directory of the
	// same name.
	EXPECT_EQ(tree->GetEntry(L"empty"), nullptr);
	EXPECT_EQ(entryNames(*tree, false), (CArray<CUnicodeString>{L"a", L"empty"}));
}

TEST(MetadataTest, ListingsSortEachLevelWithoutCase)
{
	CPtr<CMetadata> tree(new CMetadata());
	tree->AddEntry(L"x", integerEntry(1).Ptr());
	tree->AddEntry(L"B", integerEntry(2).Ptr());
	tree->AddEntry(L"a/y", integerEntry(3).Ptr());
	tree->AddEntry(L"a/c/Z", integerEntry(4).Ptr());
	tree->AddEntry(L"a/c/w", integerEntry(4).Ptr());
	tree->AddDirectory(L"b", CPtr<CMetadata>(new CMetadata()).Ptr());
	EXPECT_EQ(entryNames(*tree, false), (CArray<CUnicodeString>{L"B", L"x"}));
	// A level lists its own entries first and then those of its directories, so B and x precede
	// a/y, although sorting the full paths would put a/y first. Ignoring case puts w before Z; by
	// character code Z would come first.
	EXPECT_EQ(entryNames(*tree, true), (CArray<CUnicodeString>{L"B", L"x", L"a/y", L"a/c/w", L"a/c/Z"}));
	EXPECT_EQ(directoryNames(*tree, false), (CArray<CUnicodeString>{L"a", L"b"}));
	// Each directory is followed by its own subdirectories before its next sibling.
	EXPECT_EQ(directoryNames(*tree, true), (CArray<CUnicodeString>{L"a", L"a/c", L"b"}));

	// A null directory can be added and is counted in the plain listing, and a lookup through it
	// just finds nothing. Only a recursive listing, which has to enter it, throws.
	tree->AddDirectory(L"broken", nullptr);
	EXPECT_EQ(tree->GetEntry(L"broken/x"), nullptr);
	EXPECT_EQ(directoryNames(*tree, false).Size(), 3);
	CArray<CUnicodeString> names;
	EXPECT_THROW(tree->GetEntries(names, true), LObj::CInternalError);
}

TEST(MetadataTest, TagEntryNames)
{
	// The number is written in decimal: 0x10F is 271.
	EXPECT_EQ(CMetadata::MakeTagEntryName(0x10F), L"{id=271}");
	EXPECT_EQ(CMetadata::MakeTagEntryName(0), L"{id=0}");
	// 65535 is the largest number that parses. One more gives -1, as do a differently cased
	// prefix, a missing brace and an absent or non-numeric number.
	EXPECT_EQ(CMetadata::ParseTagEntryName(CMetadata::MakeTagEntryName(65535)), 65535);
	EXPECT_EQ(CMetadata::ParseTagEntryName(L"{id=271}"), 271);
	for (const wchar_t* name :
	     {L"{ID=271}", L"{id=}", L"{id=65536}", L"{id=x1}", L"{id=271", L"id=271}", L""}) {
		EXPECT_EQ(CMetadata::ParseTagEntryName(name), -1) << name;
	}
}

TEST(MetadataTest, SettersKeepKindsAndSignRules)
{
	// One setter call and whether it must succeed. A refused call has to throw and leave the
	// earlier value of the entry untouched.
	struct CCase
	{
		const char* What;
		std::function<void(CMetadataEntry&)> Set;
		bool Accepted;
	};
	using namespace Image;
	// Setters check the kind and the sign but not the range: 300 is accepted as BYTE while -1 is
	// not. Empty arrays and zero bytes are refused, so an entry that was set holds at least one
	// value.
	const CCase cases[] = {
	    {"-1 SHORT", [](CMetadataEntry& e) { e.SetData(-1LL, ETT_Short); }, false},
	    {"-1 BYTE", [](CMetadataEntry& e) { e.SetData(-1LL, ETT_Byte); }, false},
	    {"-1 LONG",
	     [](CMetadataEntry& e) {
		     // One negative element is enough to refuse the whole array.
		     e.SetData(CArray<long long>{2, -1}, ETT_Long);
	     },
	     false},
	    {"-1 SSHORT", [](CMetadataEntry& e) { e.SetData(-1LL, ETT_SShort); }, true},
	    {"-1 SLONG", [](CMetadataEntry& e) { e.SetData(-1LL, ETT_SLong); }, true},
	    {"300 BYTE", [](CMetadataEntry& e) { e.SetData(300LL, ETT_Byte); }, true},
	    {"-1/2 RATIONAL", [](CMetadataEntry& e) { e.SetData(LObj::rational(-1, 2), ETT_Rational); }, false},
	    // The library keeps the sign in the numerator.
	    {"1/-2 RATIONAL", [](CMetadataEntry& e) { e.SetData(LObj::rational(1, -2), ETT_Rational); }, false},
	    {"-1/2 SRATIONAL", [](CMetadataEntry& e) { e.SetData(LObj::rational(-1, 2), ETT_SRational); }, true},
	    {"integer as FLOAT", [](CMetadataEntry& e) { e.SetData(1LL, ETT_Float); }, false},
	    {"double as SHORT", [](CMetadataEntry& e) { e.SetData(1.5, ETT_Short); }, false},
	    {"double as DOUBLE", [](CMetadataEntry& e) { e.SetData(1.5, ETT_Double); }, true},
	    {"text as SHORT", [](CMetadataEntry& e) { e.SetData(CUnicodeString(L"a"), ETT_Short); }, false},
	    {"integer as none", [](CMetadataEntry& e) { e.SetData(1LL, ETT_None); }, false},
	    {"empty array", [](CMetadataEntry& e) { e.SetData(CArray<double>(), ETT_Float); }, false},
	    {"empty texts", [](CMetadataEntry& e) { e.SetData(CArray<CUnicodeString>(), ETT_Ascii); }, false},
	    {"bytes as SHORT", [](CMetadataEntry& e) { e.SetUndefinedData("ab", 2, ETT_Short); }, false},
	    {"no bytes", [](CMetadataEntry& e) { e.SetUndefinedData("ab", 0, ETT_Undefined); }, false},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.What);
		CMetadataEntry entry;
		// Gives the entry a known text, so that a refused setter can be shown to have changed
		// nothing. No accepted case uses this type, so a changed type proves the value was
		// replaced.
		entry.SetData(CUnicodeString(L"before"), ETT_Ascii);
		if (test.Accepted) {
			test.Set(entry);
			EXPECT_NE(entry.GetType(), ETT_Ascii);
		} else {
			EXPECT_THROW(test.Set(entry), LObj::CInternalError);
			CUnicodeString text;
			EXPECT_TRUE(entry.GetData(text));
			EXPECT_EQ(text, L"before");
		}
	}
}

TEST(MetadataTest, GettersAnswerOnlyTheirKind)
{
	CMetadataEntry entry;
	EXPECT_EQ(entry.GetType(), Image::ETT_None);
	long long integer = 17;
	// A new entry has no type and no value, so the getter refuses.
	EXPECT_FALSE(entry.GetData(integer));

	entry.SetData(CArray<long long>{3, 4}, Image::ETT_Short);
	EXPECT_EQ(entry.GetCount(), 2);
	// The single-value getter succeeds on an array too and returns its first element, here 3 of
	// {3, 4}.
	EXPECT_TRUE(entry.GetData(integer));
	EXPECT_EQ(integer, 3);
	double real = 9.5;
	// Integers are not converted to double. The getter returns false and leaves the variable at
	// 9.5.
	EXPECT_FALSE(entry.GetData(real));
	EXPECT_EQ(real, 9.5);
	CArray<long long> integers;
	EXPECT_TRUE(entry.GetData(integers));
	EXPECT_EQ(integers, (CArray<long long>{3, 4}));
	CArray<unsigned char> bytes;
	EXPECT_FALSE(entry.GetUndefinedData(bytes));

	entry.SetUndefinedData("\x01\x02\x03\x04\x05", 5, Image::ETT_Undefined);
	// For undefined data the count is the number of bytes.
	EXPECT_EQ(entry.GetCount(), 5);
	EXPECT_TRUE(entry.GetUndefinedData(bytes));
	EXPECT_EQ(bytes, (CArray<unsigned char>{1, 2, 3, 4, 5}));
	EXPECT_FALSE(entry.GetData(integers));

	// Copies are deep.
	CMetadataEntry copy(entry);
	// Both copies, one made from the entry and one through its interface, exist before the
	// original changes, so they must still return the five bytes afterwards.
	CPtr<CMetadataEntry> fromInterface(new CMetadataEntry(static_cast<const IMetadataTreeEntry*>(&entry)));
	entry.SetData(2.5, Image::ETT_Float);
	EXPECT_TRUE(copy.GetUndefinedData(bytes));
	EXPECT_EQ(bytes.Size(), 5);
	EXPECT_TRUE(fromInterface->GetUndefinedData(bytes));
	EXPECT_EQ(entry.GetCount(), 1);
}

namespace {

// A tree with values of every kind over three levels.
CPtr<CMetadata> makeTree()
{
	using namespace Image;
	CPtr<CMetadata> tree(new CMetadata());
	CPtr<CMetadataEntry> entry(new CMetadataEntry());
	// Two texts, the second with accented letters, which must survive the archive although the
	// type is ETT_Ascii.
	entry->SetData(CArray<CUnicodeString>{L"Camera", L"\u00e9t\u00e9"}, ETT_Ascii);
	tree->AddEntry(L"ifd/{id=271}", entry.Ptr());
	// A new object for each entry is essential. The tree keeps the object it is given, so setting
	// new data on the old one would change the entry already added.
	entry = new CMetadataEntry();
	entry->SetData(CArray<LObj::rational>{LObj::rational(72, 1), LObj::rational(3, 7)}, ETT_Rational);
	tree->AddEntry(L"ifd/{id=282}", entry.Ptr());
	entry = new CMetadataEntry();
	entry->SetData(LObj::rational(-5, 3), ETT_SRational);
	tree->AddEntry(L"ifd/exif/{id=37377}", entry.Ptr());
	entry = new CMetadataEntry();
	// -1e300 is beyond the range of a float, so the round trip shows that full doubles are kept.
	entry->SetData(CArray<double>{0.25, -1e300}, ETT_Double);
	tree->AddEntry(L"ifd/exif/gps/altitude", entry.Ptr());
	entry = new CMetadataEntry();
	entry->SetUndefinedData("0230", 4, ETT_Undefined);
	tree->AddEntry(L"ifd/exif/{id=36864}", entry.Ptr());
	tree->AddEntry(L"top", integerEntry(-7, ETT_SShort).Ptr());
	// An entry without a value and, below, a directory without content: both must come through
	// copying and archiving.
	tree->AddEntry(L"none", CPtr<CMetadataEntry>(new CMetadataEntry()).Ptr());
	tree->AddDirectory(L"empty", CPtr<CMetadata>(new CMetadata()).Ptr());
	return tree;
}

void expectSameEntry(const IMetadataTreeEntry& a, const IMetadataTreeEntry& b)
{
	// Stops here on different types, since comparing the values would then only add noise.
	ASSERT_EQ(a.GetType(), b.GetType());
	EXPECT_EQ(a.GetCount(), b.GetCount());
	CArray<long long> integersA, integersB;
	CArray<CUnicodeString> textsA, textsB;
	CArray<LObj::rational> rationalsA, rationalsB;
	CArray<double> realsA, realsB;
	CArray<unsigned char> bytesA, bytesB;
	// Every getter is tried on both entries and must answer or refuse alike, so the caller need
	// not know the kind. Where both refuse, the arrays stay empty and compare equal below.
	EXPECT_EQ(a.GetData(integersA), b.GetData(integersB));
	EXPECT_EQ(a.GetData(textsA), b.GetData(textsB));
	EXPECT_EQ(a.GetData(rationalsA), b.GetData(rationalsB));
	EXPECT_EQ(a.GetData(realsA), b.GetData(realsB));
	EXPECT_EQ(a.GetUndefinedData(bytesA), b.GetUndefinedData(bytesB));
	EXPECT_EQ(integersA, integersB);
	EXPECT_EQ(textsA, textsB);
	EXPECT_EQ(rationalsA, rationalsB);
	EXPECT_EQ(realsA, realsB);
	EXPECT_EQ(bytesA, bytesB);
}

void expectSameTree(const IMetadataTree& a, const IMetadataTree& b)
{
	EXPECT_EQ(directoryNames(a, true), directoryNames(b, true));
	const CArray<CUnicodeString> names = entryNames(a, true);
	// Stops on different names, because the loop looks up each name of a in b as well.
	ASSERT_EQ(names, entryNames(b, true));
	for (const CUnicodeString& name : names) {
		SCOPED_TRACE(std::wstring(name));
		// Dereferences both results, so the trees passed in must hold no null entries.
		expectSameEntry(*a.GetEntry(name), *b.GetEntry(name));
	}
}

} // namespace

TEST(MetadataTest, DeepCopiesAndArchivesKeepTheTree)
{
	const CPtr<CMetadata> tree = makeTree();
	CPtr<CMetadata> copy(new CMetadata());
	// Present only in the target. The copy must replace the old content, otherwise this name would
	// show up in the comparison.
	copy->AddEntry(L"old", integerEntry(1).Ptr());
	copy->CopyAllMetadataFrom(tree.Ptr());
	expectSameTree(*copy, *tree);
	// Different pointers show a deep copy: later changes to one tree do not reach the other.
	EXPECT_NE(copy->GetEntry(L"ifd/{id=271}"), tree->GetEntry(L"ifd/{id=271}"));
	EXPECT_NE(copy->GetDirectory(L"ifd/exif"), tree->GetDirectory(L"ifd/exif"));
	EXPECT_THROW(copy->CopyAllMetadataFrom(nullptr), LObj::CInternalError);

	const CPtr<CMetadata> loaded = loadTree(storedTree(*tree));
	expectSameTree(*loaded, *tree);
	// The sample tree has seven entries, counting the one without a value; a listing that lost
	// some on both sides would pass the comparison but not this.
	EXPECT_EQ(entryNames(*loaded, true).Size(), 7);

	// Storing refuses null objects.
	tree->AddEntry(L"ifd/null", nullptr);
	EXPECT_THROW(storedTree(*tree), LObj::CInternalError);
}

TEST(MetadataTest, DamagedArchivesAreRefused)
{
	// An entry of type 13.
	expectCheckError(
	    [] {
		    loadTree(stored([](LObj::CArchive& archive) {
			    // The layout in order: tree version, number of entries, then for each entry its
			    // name, version, type and values, and last the number of directories. Everything
			    // but the type is valid here.
			    archive.WriteSmallValue(0);
			    archive << int32_t{1} << CUnicodeString(L"e");
			    archive.WriteSmallValue(0);
			    archive.WriteSmallValue(13);
			    archive << CArray<long long>{1};
			    archive << int32_t{0};
		    }));
	    },
	    LObj::ERR_BAD_ARCHIVE);
	// Values an entry of its type never holds: none at all, a negative SHORT.
	for (const CArray<long long>& values : {CArray<long long>(), CArray<long long>{4, -2}}) {
		// Loading applies the rules of the setters. In the second array only the -2 is wrong, so
		// each element has to be checked, not just the first.
		expectCheckError(
		    [&] {
			    loadEntry(stored([&](LObj::CArchive& archive) {
				    archive.WriteSmallValue(0);
				    archive.WriteSmallValue(Image::ETT_Short);
				    archive << values;
			    }));
		    },
		    LObj::ERR_BAD_ARCHIVE);
	}
	// Newer versions of the tree and of an entry.
	expectCheckError([] { loadTree(stored([](LObj::CArchive& archive) { archive.WriteSmallValue(1); })); },
	                 LObj::ERR_BAD_ARCHIVE_VERSION);
	expectCheckError(
	    [] {
		    loadTree(stored([](LObj::CArchive& archive) {
			    archive.WriteSmallValue(0);
			    archive << int32_t{1} << CUnicodeString(L"e");
			    // The bytes end right after the version. It must be refused before anything more
			    // is read, or an end-of-file exception would arise instead.
			    archive.WriteSmallValue(1);
		    }));
	    },
	    LObj::ERR_BAD_ARCHIVE_VERSION);

	// A name holding "/" would be a path: GetEntry could not find what GetEntries lists.
	for (const int entries : {1, 0}) {
		expectCheckError(
		    [&] {
			    loadTree(stored([&](LObj::CArchive& archive) {
				    archive.WriteSmallValue(0);
				    archive << int32_t{entries};
				    if (entries == 1) {
					    archive << CUnicodeString(L"a/b");
					    // Store writes a complete, valid entry, which leaves the name as the only
					    // thing wrong with it.
					    CMetadataEntry::Store(archive, *integerEntry(1));
				    }
				    archive << int32_t{1} << CUnicodeString(L"d/e");
				    // The content of the directory is a whole tree again: version, no entries, no
				    // directories.
				    archive.WriteSmallValue(0);
				    archive << int32_t{0} << int32_t{0};
			    }));
		    },
		    LObj::ERR_BAD_ARCHIVE);
	}

	// Every cut of a good archive ends in the end-of-file exception.
	const CArray<unsigned char> bytes = storedTree(*makeTree());
	TestSupport::ExpectOnlyNamedErrors({TestSupport::AsString(bytes)}, 2000,
	                                   [](const std::string& mutated) {
		                                   const CPtr<CMetadata> tree =
		                                       loadTree(TestSupport::AsArray(mutated));
		                                   for (const CUnicodeString& name : entryNames(*tree, true)) {
			                                   // A changed archive that still loads must be
			                                   // consistent: each listed name leads to an entry
			                                   // that is not null.
			                                   EXPECT_NE(tree->GetEntry(name), nullptr)
			                                       << LObj::Utf8FromUnicode(name);
		                                   }
	                                   },
	                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
	// Tries every length from 0 up to one byte less than the whole, which alone would load.
	for (int length = 0; length < bytes.Size(); length++) {
		CArray<unsigned char> cut = bytes;
		cut.SetSize(length);
		try {
			loadTree(cut);
			ADD_FAILURE() << "loaded " << length << " bytes";
		} catch (const LObj::CFileException& error) {
			// A cut archive must be reported as ended, not as damaged. A check error is not caught
			// here and would fail the test.
			EXPECT_EQ(error.Type(), LObj::FET_EndOfFile) << length;
		}
	}
}

TEST(MetadataTest, NestingDepthIsBoundedWhenLoading)
{
	// One directory "d" in each: version, no entries, one directory, its name.
	const auto chain = [](int levels) {
		return stored([levels](LObj::CArchive& archive) {
			// The subtree is the last field of a tree, so nested trees can be written one after
			// another in a plain loop, however many levels there are. Two levels give: version, 0,
			// 1, d, version, 0, 0.
			for (int level = 0; level < levels; level++) {
				archive.WriteSmallValue(0);
				archive << int32_t{0};
				if (level + 1 < levels) {
					archive << int32_t{1} << CUnicodeString(L"d");
				} else {
					archive << int32_t{0};
				}
			}
		});
	};
	const CPtr<CMetadata> deepest = loadTree(chain(CMetadata::MaxLoadedDepth));
	// The limit counts the root as a level, but the listing does not, hence one directory fewer.
	EXPECT_EQ(directoryNames(*deepest, true).Size(), CMetadata::MaxLoadedDepth - 1);
	// The first value is just past the limit. The second is deep enough that recursion without a
	// bound could exhaust the stack, so the refusal has to come while descending.
	for (int levels : {CMetadata::MaxLoadedDepth + 1, 200000}) {
		expectCheckError([&] { loadTree(chain(levels)); }, LObj::ERR_BAD_ARCHIVE);
	}
}
