// SHA-1 of 256 MiB in memory: ours against OpenSSL's in the same run; prints the time ratio. Then our
// portable compression alone (what runs on processors without the SHA extensions) against OpenSSL
// with its SHA extensions off: OpenSSL reads that setting (OPENSSL_ia32cap) when it loads, so the
// program runs itself again with it set for that pair.

#include "Sha1Compression.h"

#include <Cobalt.Sha1HashAlgorithm.h>

#include <BenchmarkRatios.h>
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Keeps what OpenSSL detects but the SHA extensions (bit 29 of the extended features).
constexpr const char* shaExtensionsOff = "~0x0:~0x20000000";

std::string sameDigests()
{
	const std::vector<unsigned char>& bytes = data();
	Cobalt::CSha1HashAlgorithm sha;
	sha.ProcessData(bytes.data(), 1 << 20);
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	EVP_Digest(bytes.data(), 1 << 20, digest, &length, EVP_sha1(), nullptr);
	return Cobalt::CTemplateHash<20>(digest) == sha.GetResult() ? std::string()
	                                                            : "the digests of 1 MiB differ";
}

// OpenSSL's digest of 1 MiB against our portable compression of it and of its padding block.
std::string samePortableDigest()
{
	const std::vector<unsigned char>& bytes = data();
	constexpr size_t length = 1 << 20;
	uint32_t words[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
	Cobalt::Sha1Compression::Portable(words, bytes.data(), length / Cobalt::Sha1Compression::BlockSize);
	unsigned char padding[Cobalt::Sha1Compression::BlockSize] = {0x80};
	for (int k = 0; k < 8; k++) {
		padding[Cobalt::Sha1Compression::BlockSize - 1 - k] =
		    static_cast<unsigned char>((length * 8) >> (8 * k));
	}
	Cobalt::Sha1Compression::Portable(words, padding, 1);
	unsigned char ours[20];
	for (int w = 0; w < 5; w++) {
		for (int k = 0; k < 4; k++) {
			ours[4 * w + k] = static_cast<unsigned char>(words[w] >> (24 - 8 * k));
		}
	}
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int digestLength = 0;
	EVP_Digest(bytes.data(), length, digest, &digestLength, EVP_sha1(), nullptr);
	return std::equal(ours, ours + 20, digest) ? std::string() : "the digests of 1 MiB differ";
}

// This program again with OpenSSL's SHA extensions off, timing only the portable pair.
int runPortablePair(char* program)
{
	const pid_t child = fork();
	if (child == 0) {
		setenv("OPENSSL_ia32cap", shaExtensionsOff, 1);
		char filter[] = "--benchmark_filter=^(portable|openSsl)$";
		char* arguments[] = {program, filter, nullptr};
		execv("/proc/self/exe", arguments);
		std::_Exit(127);
	}
	int status = 0;
	return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
	if (std::getenv("OPENSSL_ia32cap") != nullptr) {
		return BenchmarkRatios::RunAndPrintRatios(
		    argc, argv, {{"portable", "openSsl", samePortableDigest}},
		    std::string("SHA-1 of 256 MiB, our portable compression against OpenSSL with OPENSSL_ia32cap=") +
		        std::getenv("OPENSSL_ia32cap"));
	}
	const int result = BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"ours", "openSsl", sameDigests}},
	    std::string("SHA-1 of 256 MiB against OpenSSL, SHA extensions ") +
	        (Cobalt::Sha1Compression::Accelerated() != nullptr ? "in use by ours" : "absent"));
	std::fflush(stdout);
	return result != 0 ? result : runPortablePair(argv[0]);
}
