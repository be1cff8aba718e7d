// SHA-1 of 256 MiB in memory: ours against OpenSSL's in the same run; prints the time ratio, and
// that of our portable compression alone (what runs on processors without the SHA extensions).

#include "Sha1Compression.h"

#include <Cobalt.Sha1HashAlgorithm.h>

#include <BenchmarkRatios.h>
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int DataSize = 256 << 20;

const std::vector<unsigned char>& data()
{
	static const std::vector<unsigned char> bytes = [] {
		std::vector<unsigned char> result(DataSize);
		std::mt19937_64 random(1);
		for (size_t i = 0; i < result.size(); i += 8) {
			const uint64_t word = random();
			for (int k = 0; k < 8; k++) {
				result[i + k] = static_cast<unsigned char>(word >> (8 * k));
			}
		}
		return result;
	}();
	return bytes;
}

void ours(benchmark::State& state)
{
	const std::vector<unsigned char>& bytes = data();
	for (auto _ : state) {
		Cobalt::CSha1HashAlgorithm sha;
		sha.ProcessData(bytes.data(), static_cast<int>(bytes.size()));
		benchmark::DoNotOptimize(sha.GetResult());
	}
	state.SetBytesProcessed(state.iterations() * DataSize);
}
BENCHMARK(ours)->Unit(benchmark::kMillisecond);

void portable(benchmark::State& state)
{
	const std::vector<unsigned char>& bytes = data();
	for (auto _ : state) {
		uint32_t words[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
		Cobalt::Sha1Compression::Portable(words, bytes.data(),
		                                  bytes.size() / Cobalt::Sha1Compression::BlockSize);
		benchmark::DoNotOptimize(words);
	}
	state.SetBytesProcessed(state.iterations() * DataSize);
}
BENCHMARK(portable)->Unit(benchmark::kMillisecond);

void openSsl(benchmark::State& state)
{
	const std::vector<unsigned char>& bytes = data();
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	for (auto _ : state) {
		EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
		benchmark::DoNotOptimize(digest);
	}
	state.SetBytesProcessed(state.iterations() * DataSize);
}
BENCHMARK(openSsl)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	// The digests must agree before the times mean anything.
	const std::vector<unsigned char>& bytes = data();
	Cobalt::CSha1HashAlgorithm sha;
	sha.ProcessData(bytes.data(), 1 << 20);
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	EVP_Digest(bytes.data(), 1 << 20, digest, &length, EVP_sha1(), nullptr);
	const bool same = Cobalt::CTemplateHash<20>(digest) == sha.GetResult();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"ours", "openSsl"}, {"portable", "openSsl"}},
	    std::string("SHA-1 of 256 MiB against OpenSSL: digests ") + (same ? "equal" : "DIFFER") +
	        ", SHA extensions " +
	        (Cobalt::Sha1Compression::Accelerated() != nullptr ? "in use by ours" : "absent"));
}
