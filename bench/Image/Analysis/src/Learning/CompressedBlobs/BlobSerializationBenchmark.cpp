// Storing and loading a filter of 10M floats in its compact forms against zlib's compress2 and
// uncompress of the same float bytes: 200 distinct values in the 8-bit quantised form, and random
// floats in the zip form. The record and stream sizes are the "bytes" counters. Both sides store
// into new memory and load into new memory, as storing and loading a network does.

#include <CnnBlobSerializationTools.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Image::CCnnBlobSerializationTools;
using LObj::CPtr;

constexpr int filterSize = 10'000'000;

// Pairs the store and load functions of one form, so the same measuring code serves both forms.
struct CForm
{
	void (*Store)(const KelpML::CDnnBlob*, LObj::CArchive&);
	CPtr<KelpML::CDnnBlob> (*Load)(LObj::CArchive&);
};

// Codes of one byte can tell 256 values apart, enough for the 200 distinct values; checkLoaded
// relies on this, as it wants the exact floats back.
const CForm quantizedForm{CCnnBlobSerializationTools::StoreQuantizedBlob<unsigned char>,
                          CCnnBlobSerializationTools::LoadQuantizedBlob<unsigned char>};
const CForm zipForm{CCnnBlobSerializationTools::StoreZipBlob, CCnnBlobSerializationTools::LoadZipBlob};

// A filter blob of 10M floats: 200 distinct values, or random ones.
const std::vector<float>& filterValues(bool fewValues)
{
	static const auto make = [](bool few) {
		std::mt19937 random(few ? 1 : 2);
		std::uniform_real_distribution<float> value(-1.f, 1.f);
		std::vector<float> book(200);
		for (float& v : book) {
			v = value(random);
		}
		std::vector<float> values(filterSize);
		for (float& v : values) {
			// Either a pick from the book of 200 values or a fresh random number for each element.
			v = few ? book[random() % book.size()] : value(random);
		}
		return values;
	};
	// Both sets are made at the first call, whichever is asked for, and stay in memory: 40,000,000
	// bytes each.
	static const std::vector<float> few = make(true);
	static const std::vector<float> many = make(false);
	return fewValues ? few : many;
}

CPtr<KelpML::CDnnBlob> filterBlob(bool fewValues)
{
	// The dimensions must multiply to filterSize, here 1000 * 100 * 100 = 10,000,000, because
	// CopyFrom is given only a pointer and no length.
	CPtr<KelpML::CDnnBlob> blob = KelpML::CDnnBlob::Create2DImageBlob(KelpML::GetDefaultCpuMathEngine(),
	                                                                  KelpML::CT_Float, 1000, 1, 100, 100, 1);
	blob->CopyFrom(filterValues(fewValues).data());
	return blob;
}

void stored(const CForm& form, const KelpML::CDnnBlob& blob, LObj::CMemoryFile& file)
{
	// Emptying the file makes every store start from nothing, so its length afterwards is that of
	// one record and not of several.
	file.SetLength(0);
	file.SeekToBegin();
	LObj::CArchive archive(&file, LObj::CArchive::store);
	form.Store(&blob, archive);
	// Closed before returning, so that the record is complete when the caller reads the file or
	// its length.
	archive.Close();
}

CPtr<KelpML::CDnnBlob> loaded(const CForm& form, LObj::CMemoryFile& file)
{
	// Rewinding first lets the same record be loaded again and again.
	file.SeekToBegin();
	LObj::CArchive archive(&file, LObj::CArchive::load);
	return form.Load(archive);
}

void fail(const char* what)
{
	std::fprintf(stderr, "%s\n", what);
	std::exit(1);
}

void checkLoaded(const KelpML::CDnnBlob& blob, bool fewValues)
{
	std::vector<float> values(blob.GetDataSize());
	blob.CopyTo(values.data());
	// Compared for exact equality, so a form that changed even one float would fail.
	if (values != filterValues(fewValues)) {
		fail("the loaded filter differs");
	}
}

void oursStore(benchmark::State& state, const CForm& form, bool fewValues)
{
	const CPtr<KelpML::CDnnBlob> blob = filterBlob(fewValues);
	LObj::CMemoryFile file;
	stored(form, *blob, file);
	// One round trip is checked before the loop, so a wrong result stops the program before it is
	// timed.
	checkLoaded(*loaded(form, file), fewValues);
	for (auto _ : state) {
		stored(form, *blob, file);
	}
	// The file still holds the last store, so this is the size of a single record.
	state.counters["bytes"] = static_cast<double>(file.GetLength());
}

void oursLoad(benchmark::State& state, const CForm& form, bool fewValues)
{
	LObj::CMemoryFile file;
	stored(form, *filterBlob(fewValues), file);
	checkLoaded(*loaded(form, file), fewValues);
	for (auto _ : state) {
		benchmark::DoNotOptimize(loaded(form, file).Ptr());
	}
	state.counters["bytes"] = static_cast<double>(file.GetLength());
}

std::vector<unsigned char> zlibCompressed(const std::vector<float>& values)
{
	// compressBound gives the worst-case size, so the stream has room even for data that does not
	// shrink. compress2 reads length as the room available and overwrites it with the bytes
	// written, to which the vector is then cut.
	uLongf length = compressBound(static_cast<uLong>(values.size() * 4));
	std::vector<unsigned char> stream(length);
	if (compress2(stream.data(), &length, reinterpret_cast<const Bytef*>(values.data()),
	              static_cast<uLong>(values.size() * 4), Z_DEFAULT_COMPRESSION) != Z_OK) {
		fail("compress2 failed");
	}
	stream.resize(length);
	return stream;
}

void zlibStore(benchmark::State& state, bool fewValues)
{
	const std::vector<float>& values = filterValues(fewValues);
	std::vector<unsigned char> stream;
	for (auto _ : state) {
		// Each pass builds a new vector and frees the previous one, so allocation is part of the
		// measured time.
		stream = zlibCompressed(values);
	}
	state.counters["bytes"] = static_cast<double>(stream.size());
}

void zlibLoad(benchmark::State& state, bool fewValues)
{
	const std::vector<float>& values = filterValues(fewValues);
	const std::vector<unsigned char> stream = zlibCompressed(values);
	std::vector<float> decoded;
	for (auto _ : state) {
		// A load makes new memory for the floats, as ours makes a new blob.
		decoded = std::vector<float>(values.size());
		// Set anew in every pass, because uncompress takes it as the room available and overwrites
		// it with the decoded size.
		uLongf length = static_cast<uLongf>(decoded.size() * 4);
		if (uncompress(reinterpret_cast<Bytef*>(decoded.data()), &length, stream.data(),
		               static_cast<uLong>(stream.size())) != Z_OK) {
			fail("uncompress failed");
		}
	}
	// Checks the last pass only, after the loop, so the comparison is not timed.
	if (decoded != values) {
		fail("zlib's decoded floats differ");
	}
	state.counters["bytes"] = static_cast<double>(stream.size());
}

} // namespace

int main(int argc, char** argv)
{
	std::vector<BenchmarkRatios::CPair> pairs;
	const auto add = [&](const std::string& ours, const std::string& peer, auto oursFunction,
	                     auto peerFunction) {
		benchmark::RegisterBenchmark(ours.c_str(), oursFunction)
		    ->Unit(benchmark::kMillisecond)
		    ->Iterations(3);
		benchmark::RegisterBenchmark(peer.c_str(), peerFunction)
		    ->Unit(benchmark::kMillisecond)
		    ->Iterations(3);
		// A fixed iteration count makes the library append "/iterations:3" to the reported name,
		// so the pairs must carry it too. Changing the count above means changing it here as well.
		pairs.push_back({ours + "/iterations:3", peer + "/iterations:3"});
	};
	// The lambdas fix the form and the kind of values, since a benchmark function receives only
	// the state. Both sides of a pair must use the same flag, or they would work on different
	// floats.
	add(
	    "Quantized8/Store200Values", "Zlib/Compress200Values",
	    [](benchmark::State& state) { oursStore(state, quantizedForm, true); },
	    [](benchmark::State& state) { zlibStore(state, true); });
	add(
	    "Quantized8/Load200Values", "Zlib/Uncompress200Values",
	    [](benchmark::State& state) { oursLoad(state, quantizedForm, true); },
	    [](benchmark::State& state) { zlibLoad(state, true); });
	add(
	    "Zip/StoreRandomFloats", "Zlib/CompressRandomFloats",
	    [](benchmark::State& state) { oursStore(state, zipForm, false); },
	    [](benchmark::State& state) { zlibStore(state, false); });
	add(
	    "Zip/LoadRandomFloats", "Zlib/UncompressRandomFloats",
	    [](benchmark::State& state) { oursLoad(state, zipForm, false); },
	    [](benchmark::State& state) { zlibLoad(state, false); });
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, pairs,
	    "A 10M-float filter stored and loaded against zlib on its bytes (goal: at most 1.3)");
}
