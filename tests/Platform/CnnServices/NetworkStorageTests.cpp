/*
 * Stores network storages to bytes, loads them back and checks that names, default layers,
 * fillers, settings and weights survive, that a copy shares weights and nothing else, and that
 * spoilt files and wrong names are refused. Two small registered classes stand behind this: a
 * filler that records its initialisation, and an object that stores the same bytes but is no
 * filler. The good files come from a real storage, while the spoilt ones are written field by
 * field, so the writer here must keep to the order in which the loader reads.
 */
#include "CnnTestNetworks.h"

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

using Image::Cnn::CNetworkStorage;
using LObj::CPtr;
using LObj::CString;

namespace {

// A filler that remembers how it was initialised.
class CRecordingFiller : public KelpML::IDnnSourceBlobFiller
{
public:
	void Initialize(const KelpML::CDnnSettingsReader& settings,
	                const LObj::CUnicodeString& layerName) override
	{
		InitializedFor = layerName;
		// The fallback -1 differs from the starting 0, so Scale tells three cases apart: 0 for
		// never initialised, -1 for initialised without the setting, and otherwise the value
		// found.
		Scale = settings.GetNetworkLayerParamValue<int>(layerName, L"Filler", L"Scale", -1);
	}
	// Only a version is stored, so whatever a loaded filler knows about its layer must have come
	// from Initialize.
	void Serialize(LObj::CArchive& archive) override { archive.SerializeVersion(0); }

	LObj::CUnicodeString InitializedFor;
	int Scale = 0;
};
LOBJ_REGISTER_CLASS(CRecordingFiller, L"Test.CnnServices.RecordingFiller");

// An object of the same archive form that fills nothing.
class CNotAFiller : public LObj::IObject
{
public:
	void Serialize(LObj::CArchive& archive) override { archive.SerializeVersion(0); }
};
LOBJ_REGISTER_CLASS(CNotAFiller, L"Test.CnnServices.NotAFiller");

// A storage file written part by part, so that each part can be spoilt.
struct CStorageParts
{
	// The starting values make a file that loads. A case changes one field and leaves the others
	// good, so the error can be put down to that field.
	int Version = 0;
	CString DefaultInput = "image";
	CString DefaultOutput = "scores";
	CString FillerInput = "image";
	const wchar_t* FillerClass = L"Test.CnnServices.RecordingFiller";

	LObj::CArray<unsigned char> Write() const
	{
		LObj::CMemoryFile file;
		LObj::CArchive archive(&file, LObj::CArchive::store);
		// The order is fixed: class name, version, network, settings, default input and output,
		// the number of fillers, then each filler's input, class name and body.
		archive << CString("Image.Services.Cnn.NetworkStorage");
		archive.WriteSmallValue(Version);
		CnnTest::LinearNetwork("image", "scores", 2, {1, 2, 3, 4}, {0, 0})->Serialize(archive);
		KelpML::CDnnSettingsReader().Serialize(archive);
		archive << DefaultInput << DefaultOutput << int32_t{1} << FillerInput;
		archive << LObj::Utf8FromUnicode(FillerClass);
		// This is the filler's body. Both test classes write exactly this, so swapping the class
		// name leaves the bytes after it valid.
		archive.SerializeVersion(0);
		archive << CString();
		archive.Close();
		return file.GetBuffer();
	}
};

// EXPECT_THROW would check only the exception's type. Catching it here also allows the error
// itself to be compared, and its first parameter, which must be the name the model was loaded
// under.
void expectBadArchive(const LObj::CArray<unsigned char>& bytes, const LObj::CError& error)
{
	try {
		CnnTest::LoadedModel(bytes, L"bad.cnnmodel");
		ADD_FAILURE() << "no error raised";
	} catch (const LObj::CCheckError& raised) {
		EXPECT_TRUE(raised.Is(error)) << raised.what();
		EXPECT_EQ(raised.Param(0), L"bad.cnnmodel");
	}
}

} // namespace

TEST(NetworkStorageTests, WrittenAndReadBack)
{
	CPtr<CNetworkStorage> storage = new CNetworkStorage(CnnTest::TwoInputNetwork());
	storage->SetDefaultOutput("features");
	CPtr<CRecordingFiller> filler = new CRecordingFiller;
	storage->SetBlobFiller("extra", filler.Ptr());
	// The value is kept in the storage's settings, not in the filler, which stores none of its
	// own; it reaches a filler only when one is initialised on loading or copying.
	storage->Settings().SetNetworkLayerParam(L"extra", L"Filler", L"Scale", L"7");
	// The recording filler doubles as the metaparams object; only its class is checked after
	// loading.
	storage->SetMetaparams(CPtr<const LObj::IObject>(new CRecordingFiller));
	// A filler set in code is used as it is.
	EXPECT_TRUE(filler->InitializedFor.IsEmpty());

	const CPtr<Image::Cnn::IStorage> loaded = CnnTest::LoadedModel(CnnTest::StoredModel(*storage));
	LObj::CArray<CString> names;
	loaded->GetInputNames(names);
	EXPECT_EQ(names, (LObj::CArray<CString>{"image", "extra"}));
	loaded->GetOutputNames(names);
	EXPECT_EQ(names, (LObj::CArray<CString>{"scores", "features"}));
	// No default input was set, and "image", the first of the inputs, is what comes back; the
	// default output is the one chosen above.
	EXPECT_EQ(loaded->GetDefaultSourceLayer()->GetName(), "image");
	EXPECT_EQ(loaded->GetDefaultSinkLayer()->GetName(), "features");
	EXPECT_TRUE(loaded->HasInput("extra"));
	// Inputs and outputs are looked up separately: asking for a name of the wrong kind gives false
	// or null, not an error.
	EXPECT_FALSE(loaded->HasInput("scores"));
	EXPECT_EQ(loaded->GetSourceLayer("scores"), nullptr);
	EXPECT_EQ(loaded->GetSinkLayer("image"), nullptr);
	EXPECT_NE(loaded->GetSinkLayer("scores"), nullptr);
	EXPECT_EQ(loaded->GetDnn()->GetLayerCount(), 6);
	EXPECT_EQ(&loaded->GetMathEngine(), &KelpML::GetDefaultCpuMathEngine());
	EXPECT_NE(loaded->GetMemoryManager(), nullptr);

	// The filler came back initialised for its layer from the file's settings.
	EXPECT_EQ(loaded->GetBlobFiller("image"), nullptr);
	// The default filler is that of the default input, "image", so it is null although "extra" has
	// one.
	EXPECT_EQ(loaded->GetDefaultBlobFiller(), nullptr);
	const auto* readFiller = dynamic_cast<CRecordingFiller*>(loaded->GetBlobFiller("extra"));
	ASSERT_NE(readFiller, nullptr);
	EXPECT_EQ(readFiller->InitializedFor, L"extra");
	EXPECT_EQ(readFiller->Scale, 7);
	EXPECT_NE(dynamic_cast<const CRecordingFiller*>(loaded->GetMetaparamsObject()), nullptr);

	// The weights are the network's.
	const auto* fc = dynamic_cast<KelpML::CFullyConnectedLayer*>(loaded->GetDnn()->GetLayer("fc").Ptr());
	ASSERT_NE(fc, nullptr);
	std::vector<float> weights(4);
	fc->GetWeightsData()->CopyTo(weights.data());
	EXPECT_EQ(weights, (std::vector<float>{1, 2, 3, 4}));
}

TEST(NetworkStorageTests, CopySharesTheWeightsAndNothingElse)
{
	CPtr<CNetworkStorage> original = new CNetworkStorage(CnnTest::TwoInputNetwork());
	original->SetDefaultOutput("features");
	original->SetBlobFiller("extra", new CRecordingFiller);
	original->Settings().SetNetworkLayerParam(L"extra", L"Filler", L"Scale", L"7");
	const CPtr<CNetworkStorage> copy = original->CreateCopySharingWeights();

	const auto layer = [](CNetworkStorage& storage, const char* name) {
		return LObj::CheckedCast<KelpML::CFullyConnectedLayer>(storage.GetDnn()->GetLayer(name));
	};
	EXPECT_NE(copy->GetDnn(), original->GetDnn());
	EXPECT_NE(copy->GetMemoryManager(), original->GetMemoryManager());
	for (const char* name : {"fc", "fc2"}) {
		EXPECT_NE(layer(*copy, name), layer(*original, name));
		// Pointers are compared here, not values: different layer objects holding the same blobs
		// show that the weights are shared, where equal numbers could also come from a copy.
		EXPECT_EQ(layer(*copy, name)->GetWeightsData(), layer(*original, name)->GetWeightsData());
		EXPECT_EQ(layer(*copy, name)->GetFreeTermData(), layer(*original, name)->GetFreeTermData());
	}
	EXPECT_EQ(copy->GetDefaultSinkLayer()->GetName(), "features");
	// The filler is the copy's own, initialised from the settings.
	const auto* filler = dynamic_cast<CRecordingFiller*>(copy->GetBlobFiller("extra"));
	ASSERT_NE(filler, nullptr);
	EXPECT_NE(filler, original->GetBlobFiller("extra"));
	EXPECT_EQ(filler->Scale, 7);

	// The copy runs on once the original is gone: features = 2 e + 1.
	original.Release();
	// With e = 3 from "extra" the result is 2·3 + 1 = 7, and the values of "image" do not enter
	// into it. Since the original was released first, the shared weights must outlive the storage
	// they came from.
	EXPECT_EQ(CnnTest::RunOnce(*copy, {{"image", {1, 1}}, {"extra", {3}}}), std::vector<float>{7});
}

TEST(NetworkStorageTests, NetworkWithoutInputsOrOutputs)
{
	// A network with no layers can still be stored and loaded; its default layers then come back
	// as null.
	const CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(KelpML::GetDefaultCpuMathEngine());
	const CPtr<Image::Cnn::IStorage> loaded =
	    CnnTest::LoadedModel(CnnTest::StoredModel(CNetworkStorage(dnn)));
	EXPECT_EQ(loaded->GetDefaultSourceLayer(), nullptr);
	EXPECT_EQ(loaded->GetDefaultSinkLayer(), nullptr);
	EXPECT_EQ(loaded->GetMetaparamsObject(), nullptr);
}

TEST(NetworkStorageTests, BadFiles)
{
	// The unspoilt file has to load, or the cases below would prove nothing about the field they
	// change.
	EXPECT_NO_THROW(CnnTest::LoadedModel(CStorageParts().Write()));
	// The names are wrong in different ways: "scores" is an output offered as the input, the empty
	// name leaves a network that has an input without a default one, "fc" is not an output, and
	// "missing" is not an input.
	const struct
	{
		std::function<void(CStorageParts&)> Spoil;
		const LObj::CError& Error;
	} cases[] = {
	    {[](CStorageParts& parts) { parts.Version = 1; }, LObj::ERR_BAD_ARCHIVE_VERSION},
	    {[](CStorageParts& parts) { parts.DefaultInput = "scores"; }, LObj::ERR_BAD_ARCHIVE},
	    {[](CStorageParts& parts) { parts.DefaultInput = ""; }, LObj::ERR_BAD_ARCHIVE},
	    {[](CStorageParts& parts) { parts.DefaultOutput = "fc"; }, LObj::ERR_BAD_ARCHIVE},
	    {[](CStorageParts& parts) { parts.FillerInput = "missing"; }, LObj::ERR_BAD_ARCHIVE},
	    {[](CStorageParts& parts) { parts.FillerClass = L"Test.CnnServices.NoSuchFiller"; },
	     LObj::ERR_BAD_ARCHIVE},
	    // A registered class that is no blob filler.
	    {[](CStorageParts& parts) { parts.FillerClass = L"Test.CnnServices.NotAFiller"; },
	     LObj::ERR_BAD_ARCHIVE},
	};
	for (const auto& test : cases) {
		// Fresh parts for each case, so that the changes do not add up.
		CStorageParts parts;
		test.Spoil(parts);
		expectBadArchive(parts.Write(), test.Error);
	}
	LObj::CArray<unsigned char> cut = CStorageParts().Write();
	// Here the fields are good but the data ends three bytes early, which raises a file exception
	// and not the check error of the cases above.
	cut.SetSize(cut.Size() - 3);
	EXPECT_THROW(CnnTest::LoadedModel(cut), LObj::CFileException);
}

TEST(NetworkStorageTests, BuildingContracts)
{
	// A storage without a network can be made and asked for it, but not stored.
	CNetworkStorage empty;
	EXPECT_EQ(empty.GetDnn(), nullptr);
	EXPECT_THROW(CnnTest::StoredModel(empty), LObj::CInternalError);
	CNetworkStorage storage(CnnTest::LinearNetwork("image", "scores", 1, {1}, {0}));
	// The setters check a name against the network at once, so a wrong one is refused while the
	// storage is being built and not first when its file is loaded.
	EXPECT_THROW(storage.SetDefaultInput("scores"), LObj::CInternalError);
	EXPECT_THROW(storage.SetDefaultOutput("image"), LObj::CInternalError);
	EXPECT_THROW(storage.SetBlobFiller("fc", new CRecordingFiller), LObj::CInternalError);
}
