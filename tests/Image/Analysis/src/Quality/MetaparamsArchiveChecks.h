#pragma once
// For the tests of the metaparameters that network files carry: their archive bytes written by
// hand, and the checks that damaged archives are refused without changing the object.

#include <ArchiveBytes.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace QualityTest {

// Little-endian archive fields, as LObj::CArchive lays them out.
class CBytes
{
public:
	std::vector<unsigned char> Bytes;

	CBytes& Small(int value)
	{
		EXPECT_TRUE(value >= 0 && value < 255);
		Bytes.push_back(static_cast<unsigned char>(value));
		return *this;
	}
	CBytes& Int(int32_t value) { return raw(&value, sizeof(value)); }
	CBytes& Float(float value) { return raw(&value, sizeof(value)); }
	CBytes& Text(const std::string& text)
	{
		Int(static_cast<int32_t>(text.size()));
		return raw(text.data(), text.size());
	}

private:
	CBytes& raw(const void* data, size_t size)
	{
		const auto* bytes = static_cast<const unsigned char*>(data);
		Bytes.insert(Bytes.end(), bytes, bytes + size);
		return *this;
	}
};

// `fresh` makes an object with values of its own, which `unchanged` recognises. An archive of a
// newer version is ERR_BAD_ARCHIVE_VERSION naming the archive, every shorter prefix of the valid
// archive the end-of-file exception (type 14); neither changes the object.
template <class T>
void ExpectDamagedArchivesRefused(const std::vector<unsigned char>& valid, int newerVersion,
                                  const std::function<LObj::CPtr<T>()>& fresh,
                                  const std::function<bool(const T&)>& unchanged)
{
	{
		std::vector<unsigned char> newer = valid;
		newer[0] = static_cast<unsigned char>(newerVersion);
		const LObj::CPtr<T> object = fresh();
		try {
			TestSupport::LoadFromBytes(*object, newer, L"newer.bin");
			ADD_FAILURE() << "version " << newerVersion << " was read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION)) << error.what();
			EXPECT_EQ(error.Param(0), LObj::CUnicodeString(L"newer.bin"));
		}
		EXPECT_TRUE(unchanged(*object));
	}
	for (size_t length = 0; length < valid.size(); length++) {
		SCOPED_TRACE("archive cut to " + std::to_string(length) + " bytes");
		const LObj::CPtr<T> object = fresh();
		try {
			TestSupport::LoadFromBytes(
			    *object, std::vector<unsigned char>(valid.begin(), valid.begin() + static_cast<long>(length)),
			    L"cut.bin");
			ADD_FAILURE() << "read";
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.Type(), 14);
		}
		EXPECT_TRUE(unchanged(*object));
	}
}

} // namespace QualityTest
