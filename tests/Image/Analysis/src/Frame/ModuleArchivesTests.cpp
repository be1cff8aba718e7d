// Every registered class with an archive form, read back from mutations of its own archive.

#include <LObj/Archive.h>
#include <LObj/Module.h>
#include <LObj/Registry.h>

#include <MutationFuzzer.h>

#include <gtest/gtest.h>

using namespace LObj;

namespace {

// The errors of the libraries whose objects read parts of their records (networks, images).
const CError dnnUnknownLayerClass("ERR_DNN_UNKNOWN_LAYER_CLASS");
const CError dnnInvalidNetwork("ERR_DNN_INVALID_NETWORK");
const CError dnnInconsistentShapes("ERR_DNN_INCONSISTENT_SHAPES");

// The archive of a new object of the class, or empty when it has no archive form (or cannot be made
// or written before it is set up).
std::string archiveOfNew(const CUnicodeString& name)
{
	CMemoryFile file;
	try {
		const CPtr<IObject> object = DoCreateObject(name);
		if (object == nullptr) {
			return {};
		}
		CArchive archive(&file, CArchive::store);
		archive.WriteObject(object.Ptr());
		archive.Close();
	} catch (const CException&) {
		return {};
	}
	return TestSupport::AsString(file.GetBuffer());
}

} // namespace

TEST(ModuleArchivesTests, MutatedRecordsOfEveryClassRaiseOnlyArchiveErrors)
{
	const TModuleHandle module = LoadModule(UnicodeFromUtf8(IMAGE_ANALYSIS_MODULE_PATH));
	CArray<CUnicodeString> names;
	GetRegisteredObjectNames(names);
	int classes = 0;
	for (const CUnicodeString& name : names) {
		const std::string bytes = archiveOfNew(name);
		if (bytes.empty()) {
			continue;
		}
		classes++;
		SCOPED_TRACE(Utf8FromUnicode(name));
		TestSupport::ExpectOnlyNamedErrors({bytes}, 200,
		                                   [](const std::string& mutated) {
			                                   TestSupport::CUnknownLengthStream stream(mutated);
			                                   CArchive archive(&stream, CArchive::load);
			                                   archive.ReadObject();
		                                   },
		                                   {&ERR_BAD_ARCHIVE, &ERR_BAD_ARCHIVE_VERSION, &dnnUnknownLayerClass,
		                                    &dnnInvalidNetwork, &dnnInconsistentShapes});
	}
	EXPECT_GT(classes, 10);
	UnloadModule(module);
}
