/*
 * Checks that coordinate converters survive a trip through an LObj archive and that broken records
 * are refused. Small helpers turn an object into bytes and back in memory, and one table of sample
 * converters feeds both the round-trip test and the mutation test. The round trip compares class,
 * sizes, mapped points and the bytes of a second store. The damage test builds its records by hand
 * instead, class name first, then a version and the fields, and expects one particular error from
 * each.
 */
#include "Converters.h"

#include <CheckErrors.h>
#include <MutationFuzzer.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Image;
using namespace Image::EngineServices;
using LObj::CPtr;

// The archive is closed before the buffer is read, so nothing it still holds can be absent from
// the returned bytes.
std::string store(const LObj::IObject* object)
{
	LObj::CMemoryFile file(L"converter");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(object);
	archive.Close();
	return TestSupport::AsString(file.GetBuffer());
}

// The class comes from the bytes themselves, so the result is typed as IObject and the caller
// casts it. The damage test expects the file name given here, converter.bin, in the errors.
CPtr<LObj::IObject> load(const std::string& bytes)
{
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), L"converter.bin");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	return archive.ReadObject();
}

// Steps are appended in list order, the order in which a forward point passes through them. An
// empty list gives a chain without steps.
CPtr<ICompoundCoordinatesConverter> chainOf(std::initializer_list<CPtr<ICoordinatesConverter>> steps)
{
	CPtr<ICompoundCoordinatesConverter> chain(new CCompoundConverter);
	for (const auto& step : steps) {
		chain->Append(step.Ptr());
	}
	return chain;
}

struct CKind
{
	const char* Name;
	CPtr<ICoordinatesConverter> Converter;
};

// The entries start from a 400 x 300 source, except the inverse, which starts from 420 x 310, and
// the empty chain, which has no step to take a size from. One range of test points therefore suits
// the whole table.
std::vector<CKind> everyKind()
{
	const CConvertersCreator creator;
	// Read row by row, the last row gives the divisor 0.001x + 0.002y + 1. Over the points the
	// round trip draws, it runs from 0.85 at (-50, -50) to 2.35 at (450, 450), so it stays clear
	// of zero.
	const double projective[9] = {1.2, 0.1, 5, -0.05, 0.9, 3, 0.001, 0.002, 1};
	// The same object is used in the projective entry, the inverse, the right page and the longer
	// chain, so nested records are covered as well as plain ones.
	const CPtr<ICoordinatesConverter> matrix =
	    creator.CreateProjectiveConverter(projective, {400, 300}, {420, 310});
	const CPtr<ICompoundCoordinatesConverter> left =
	    chainOf({creator.CreateShiftConverter({400, 300}, {200, 300}, {0, 0}),
	             creator.CreateResizeConverter({200, 300}, {150, 200})});
	// The shift of -200 moves column 200 of the source to column 0 of the right page.
	const CPtr<ICompoundCoordinatesConverter> right =
	    chainOf({creator.CreateShiftConverter({400, 300}, {200, 300}, {-200, 0}), matrix});
	return {
	    {"resize", creator.CreateResizeConverter({400, 300}, {160, 90})},
	    {"resize by a factor", creator.CreateResizeConverter({400, 300}, 0.37)},
	    {"identity", creator.CreateIdentityConverter({400, 300})},
	    {"inverse", creator.CreateInverseConverter(matrix.Ptr())},
	    {"shift", creator.CreateShiftConverter({400, 300}, {500, 420}, {30, -12})},
	    {"padding", creator.CreatePaddingConverter({400, 300}, {410, 330}, {5, 17})},
	    {"projective", matrix},
	    {"two pages", creator.CreateTwoPagesConverter(left.Ptr(), right.Ptr(), {400, 300}, {150, 200})},
	    {"stacking", creator.CreateStackingConverter({left, right}, {400, 300}, {150, 200})},
	    {"a chain", chainOf({creator.CreateResizeConverter({400, 300}, {800, 600}), matrix,
	                         creator.CreateInverseConverter(matrix.Ptr())})},
	    {"an empty chain", chainOf({})},
	};
}

TEST(ConverterArchives, EveryKindMapsAsStored)
{
	// The fixed seed repeats the same points on each run. The range -50 to 450 reaches beyond the
	// source on all sides, so points outside the image are compared too.
	std::mt19937 random(5);
	std::uniform_real_distribution<double> coordinate(-50, 450);
	for (const CKind& kind : everyKind()) {
		SCOPED_TRACE(kind.Name);
		const std::string bytes = store(kind.Converter.Ptr());
		const CPtr<ICoordinatesConverter> loaded = LObj::CheckedCast<ICoordinatesConverter>(load(bytes));
		ASSERT_NE(loaded, nullptr);
		// Both operands are dereferenced so that typeid compares the dynamic classes; the pointer
		// types would be equal whatever was loaded.
		EXPECT_EQ(typeid(*loaded), typeid(*kind.Converter));
		EXPECT_EQ(loaded->GetSourceSize(), kind.Converter->GetSourceSize());
		EXPECT_EQ(loaded->GetTransformedSize(), kind.Converter->GetTransformedSize());
		// Differences are counted rather than asserted one by one: 1000 points in two directions
		// give 2000 comparisons per converter, reported as one number.
		int differing = 0;
		for (int i = 0; i < 1000; i++) {
			const CFPoint point(coordinate(random), coordinate(random));
			for (const bool backward : {false, true}) {
				CFPoint expected = point;
				CFPoint actual = point;
				if (backward) {
					kind.Converter->ConvertBackward(expected);
					loaded->ConvertBackward(actual);
				} else {
					kind.Converter->ConvertForward(expected);
					loaded->ConvertForward(actual);
				}
				// The comparison is exact, without a tolerance, because the archive has to restore
				// the stored doubles bit for bit for the mapping to agree.
				differing += expected == actual ? 0 : 1;
			}
		}
		EXPECT_EQ(differing, 0);
		// Stored again, the same bytes.
		EXPECT_EQ(store(loaded.Ptr()), bytes);
	}
}

// A record of the kind with its own data replaced.
std::string recordWith(const char* className, const std::function<void(LObj::CArchive&)>& data)
{
	LObj::CMemoryFile file(L"converter");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	// The name leads the record because ReadObject needs it to know which class to create. The
	// callback writes what follows, starting with the version.
	archive << LObj::CString(className);
	data(archive);
	archive.Close();
	return TestSupport::AsString(file.GetBuffer());
}

TEST(ConverterArchives, DamagedRecordsAreRefused)
{
	// Valid sizes for the records that must fail for a later field, so the sizes cannot be what
	// raises the error.
	const auto sizes = [](LObj::CArchive& archive) { archive << LObj::CSize(10, 10) << LObj::CSize(20, 20); };
	struct CCase
	{
		const char* What;
		std::string Bytes;
		const LObj::CError& Error;
	};
	const CCase cases[] = {
	    {"a newer axis record",
	     recordWith("Image.AxisCoordinatesConverter", [](LObj::CArchive& a) { a.WriteSmallValue(1); }),
	     LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"a newer chain",
	     recordWith("Image.CompoundCoordinatesConverter", [](LObj::CArchive& a) { a.WriteSmallValue(1); }),
	     LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"a zero scale",
	     recordWith("Image.AxisCoordinatesConverter",
	                [&](LObj::CArchive& a) {
		                // The version is 0 here and in the cases below, so reading gets past the
		                // version check and reaches the damaged field.
		                a.WriteSmallValue(0);
		                sizes(a);
		                // The four doubles are a scale and its shift, twice over. A scale of 0
		                // would send a whole axis to one value and could not be mapped back.
		                a << 0.0 << 1.0 << 2.0 << 3.0;
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"a shift that is no number",
	     recordWith("Image.AxisCoordinatesConverter",
	                [&](LObj::CArchive& a) {
		                a.WriteSmallValue(0);
		                sizes(a);
		                a << 1.0 << std::nan("") << 2.0 << 3.0;
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"a negative size",
	     recordWith("Image.AxisCoordinatesConverter",
	                [](LObj::CArchive& a) {
		                a.WriteSmallValue(0);
		                a << LObj::CSize(-1, 10) << LObj::CSize(20, 20) << 1.0 << 0.0 << 1.0 << 0.0;
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"a singular matrix",
	     recordWith("Image.MatrixCoordinatesConverter",
	                [&](LObj::CArchive& a) {
		                a.WriteSmallValue(0);
		                sizes(a);
		                // The second row is twice the first, so the determinant is 0 and the
		                // matrix has no inverse for the backward mapping.
		                for (const double value : {1.0, 2.0, 3.0, 2.0, 4.0, 6.0, 0.0, 0.0, 1.0}) {
			                a << value;
		                }
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"an inverse of nothing",
	     recordWith("Image.InverseCoordinatesConverter",
	                [](LObj::CArchive& a) {
		                a.WriteSmallValue(0);
		                a.WriteObject(nullptr);
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"a chain with a null step",
	     recordWith("Image.CompoundCoordinatesConverter",
	                [](LObj::CArchive& a) {
		                a.WriteSmallValue(0);
		                a.WriteCount(1);
		                a.WriteObject(nullptr);
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"no pages",
	     recordWith("Image.PagesCoordinatesConverter",
	                [](LObj::CArchive& a) {
		                a.WriteSmallValue(0);
		                a << LObj::CSize(10, 10) << LObj::CSize(5, 5) << false;
		                a.WriteCount(0);
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"a page that is no chain",
	     recordWith("Image.PagesCoordinatesConverter",
	                [](LObj::CArchive& a) {
		                a.WriteSmallValue(0);
		                a << LObj::CSize(10, 10) << LObj::CSize(5, 5) << false;
		                a.WriteCount(1);
		                // An axis converter is a coordinates converter but not a compound one, and
		                // a page has to be a compound chain.
		                CAxisConverter axis;
		                a.WriteObject(&axis);
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"pages too tall together",
	     recordWith("Image.PagesCoordinatesConverter",
	                [](LObj::CArchive& a) {
		                a.WriteSmallValue(0);
		                // Two pages of height 2^30 make 2^31 together, one more than a 32-bit int
		                // can hold, although either height alone is valid.
		                a << LObj::CSize(10, 10) << LObj::CSize(5, 1 << 30) << false;
		                a.WriteCount(2);
		                CCompoundConverter chain;
		                a.WriteObject(&chain);
		                a.WriteObject(&chain);
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		TestSupport::ExpectCheckError([&] { load(item.Bytes); }, item.Error,
		                              LObj::CUnicodeString(L"converter.bin"));
	}
}

TEST(ConverterArchives, MutatedRecordsRaiseArchiveErrorsOnly)
{
	std::vector<std::string> samples;
	for (const CKind& kind : everyKind()) {
		samples.push_back(store(kind.Converter.Ptr()));
	}
	TestSupport::ExpectOnlyNamedErrors(samples, 1000,
	                                   [](const std::string& bytes) {
		                                   // What loads reports its sizes (a projective step may still send
		                                   // some point to infinity).
		                                   const CPtr<LObj::IObject> object = load(bytes);
		                                   // A mutation may leave a null object or one of another
		                                   // class; the cast then gives null and there are no
		                                   // sizes to ask for.
		                                   if (const auto* converter =
		                                           dynamic_cast<const ICoordinatesConverter*>(object.Ptr())) {
			                                   converter->GetSourceSize();
			                                   converter->GetTransformedSize();
		                                   }
	                                   },
	                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

} // namespace
