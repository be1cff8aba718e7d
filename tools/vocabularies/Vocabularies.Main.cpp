// The visual vocabularies of the model package, made from our own training images:
//   vocabularies --out DIR [--seed N] [--images N] [--gist-images N] [--gist-words K] [--renders N]
//                [--threads T] [--photographs LIST] [--only sift|brisk|gist]...
//                [--work DIR [--collect-only [--gist-part P --gist-parts M]]]
// writes "clusters.sift.256.1.icp" and "clusters.brisk.128.1.icp" (the TARF index's blob and corner
// words, from the descriptors of N feature images), "clusters.gistis.2000.1.icp" (the GIST words:
// the GIST of --gist-images whole images clustered into K words, 2000 unless set, of which the 2000
// commonest are kept) and "clusters.images.txt" (the photographs they saw: package, file, licence)
// into DIR, and prints the run time and what it made. T threads (4 unless set) render, describe and
// cluster. The same seed and options give the same bytes, whatever T.
// The descriptors wait in a scratch folder, or in --work DIR, where a later run finds them: so a long
// GIST collection goes in parts, separate processes side by side (--collect-only --gist-part P
// --gist-parts M computes the whole images i with i % M == P), and a stopped one goes on where it
// stopped; the clustering run computes what they left out. The photographs of LIST marked "training"
// are used; Debian's data packages of scripts/packages-data.txt install them.
//   vocabularies --duplicates-folder DIR
// writes the duplicates verb's small folder of rendered images with planted groups.
// Exit status: 0 done, 1 a failure while running, 2 a wrong command line.

#include "DuplicatesFolder.h"
#include "TrainingImages.h"
#include "VocabularyBuilder.h"

#include <CommandLine.h>

#include <LObj/Strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using TextRender::CUsageError;

// The words of the GIST vocabulary, as its name says.
constexpr int GistKept = 2000;

constexpr const char* Usage =
    "usage: vocabularies --out DIR [--seed N] [--images N] [--gist-images N] "
    "[--gist-words K] [--renders N] [--threads T] [--photographs LIST] [--only sift|brisk|gist]... "
    "[--work DIR [--collect-only [--gist-part P --gist-parts M]]]\n"
    "       vocabularies --duplicates-folder DIR";

struct COptions
{
	std::filesystem::path Out;
	long long Seed = 1;
	long long Images = 400;
	long long GistImages = 40000;
	long long Renders = 600;
	long long Threads = 4;
	std::filesystem::path Photographs = VOCABULARIES_PHOTOGRAPHS;
	std::set<std::string> Only;
	std::filesystem::path Work;
	long long GistWords = GistKept;
	long long GistPart = 0;
	long long GistParts = 1;
	bool CollectOnly = false;

	bool Makes(const std::string& name) const { return Only.empty() || Only.count(name) > 0; }
};

COptions parse(int argc, char** argv)
{
	COptions options;
	for (int i = 1; i < argc; i += 2) {
		const std::string option = argv[i];
		if (option == "--collect-only") {
			options.CollectOnly = true;
			i--;
			continue;
		}
		if (i + 1 >= argc) {
			throw CUsageError(option + " needs a value");
		}
		const std::string value = argv[i + 1];
		if (option == "--out") {
			options.Out = value;
		} else if (option == "--seed") {
			options.Seed = TextRender::NonNegativeNumber(option, value);
		} else if (option == "--images") {
			options.Images = TextRender::NonNegativeNumber(option, value);
		} else if (option == "--gist-images") {
			options.GistImages = TextRender::NonNegativeNumber(option, value);
		} else if (option == "--renders") {
			options.Renders = TextRender::NonNegativeNumber(option, value);
		} else if (option == "--threads") {
			options.Threads = TextRender::NonNegativeNumber(option, value);
		} else if (option == "--work") {
			options.Work = value;
		} else if (option == "--gist-words") {
			options.GistWords = TextRender::NonNegativeNumber(option, value);
		} else if (option == "--gist-part") {
			options.GistPart = TextRender::NonNegativeNumber(option, value);
		} else if (option == "--gist-parts") {
			options.GistParts = TextRender::NonNegativeNumber(option, value);
		} else if (option == "--photographs") {
			options.Photographs = value;
		} else if (option == "--only") {
			if (value != "sift" && value != "brisk" && value != "gist") {
				throw CUsageError("unknown vocabulary of --only: " + value + " (sift, brisk or gist)");
			}
			options.Only.insert(value);
		} else {
			throw CUsageError("unknown option: " + option);
		}
	}
	if (options.Out.empty() || options.Images < 1 || options.GistImages < 1 || options.Threads < 1 ||
	    options.Seed > 0x7fffffff || options.Images > 0x7fffffff || options.GistImages > 0x7fffffff ||
	    options.GistWords < 2 || options.GistWords > 0x7fffffff || options.GistParts < 1 ||
	    options.GistParts > 0x7fffffff || options.GistPart >= options.GistParts ||
	    (options.GistParts > 1 && !options.CollectOnly) || (options.CollectOnly && options.Work.empty())) {
		throw CUsageError(Usage);
	}
	return options;
}

// The folder of the generators' dumps: the one given, kept, or a scratch folder removed with the
// object.
class CWorkFolder
{
public:
	explicit CWorkFolder(const std::filesystem::path& kept) : path(kept), scratch(kept.empty())
	{
		if (!scratch) {
			return;
		}
		std::string pattern = (std::filesystem::temp_directory_path() / "vocabularies-XXXXXX").string();
		if (mkdtemp(pattern.data()) == nullptr) {
			throw std::runtime_error("cannot make a working folder in " +
			                         std::filesystem::temp_directory_path().string());
		}
		path = pattern;
	}
	~CWorkFolder()
	{
		if (!scratch) {
			return;
		}
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	const std::filesystem::path& Path() const { return path; }

private:
	std::filesystem::path path;
	bool scratch;
};

std::wstring wide(const std::string& text)
{
	return LObj::UnicodeFromUtf8(text).c_str();
}

// The command line that made the files, for the list and the vocabularies' versions.
std::string commandOf(const COptions& options)
{
	std::string command = "tools/vocabularies --seed " + std::to_string(options.Seed);
	if (options.Makes("sift") || options.Makes("brisk")) {
		command += " --images " + std::to_string(options.Images);
	}
	if (options.Makes("gist")) {
		command += " --gist-images " + std::to_string(options.GistImages) + " --gist-words " +
		           std::to_string(options.GistWords) + " --renders " + std::to_string(options.Renders);
	}
	for (const std::string& only : options.Only) {
		command += " --only " + only;
	}
	return command;
}

void writeImageList(const std::filesystem::path& file,
                    const std::vector<Vocabularies::CPhotograph>& photographs,
                    const std::vector<std::string>& made, const COptions& options)
{
	std::ofstream list(file);
	list << "# The images of the visual vocabularies";
	for (const std::string& name : made) {
		list << " " << name;
	}
	list << ", made by\n# " << commandOf(options)
	     << ": rendered pages, cards and scenes of text in Debian's DejaVu\n"
	        "# and Noto fonts (fonts-dejavu-core, fonts-noto-core, fonts-noto-cjk), scenes of shapes, "
	        "gradients,\n"
	        "# textures and noise, and pieces of these photographs (the held-out ones are the benchmark's), "
	        "each\n"
	        "# at its own scale, turn, blur, flip and colours.\n"
	        "# package\tfile\tlicence (from the package's copyright file)\tuse\n";
	for (const Vocabularies::CPhotograph& photograph : photographs) {
		list << photograph.Package << '\t' << photograph.File.string() << '\t' << photograph.Licence << '\t'
		     << (photograph.Training ? "training" : "held-out") << '\n';
	}
	list.close();
	if (!list) {
		throw std::runtime_error("cannot write " + file.string());
	}
}

int run(const COptions& options)
{
	const auto start = std::chrono::steady_clock::now();
	const auto elapsed = [&] {
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	};
	const std::vector<Vocabularies::CPhotograph> photographs =
	    Vocabularies::ReadPhotographList(options.Photographs);
	const std::vector<std::filesystem::path> files = Vocabularies::PhotographFiles(photographs, true);
	const int threads = static_cast<int>(options.Threads);
	const Vocabularies::CTrainingImages images(files, static_cast<uint64_t>(options.Seed),
	                                           static_cast<int>(options.Renders), threads);
	std::printf("%zu photographs and %d rendered images loaded in %.1f s\n", files.size(),
	            images.RenderedCount(), elapsed());
	std::filesystem::create_directories(options.Out);
	const CWorkFolder work(options.Work);
	Vocabularies::CDescriptorCollection collection(work.Path());
	const int seed = static_cast<int>(options.Seed);
	const std::string source =
	    std::to_string(files.size()) +
	    " photographs of mate-backgrounds, plasma-workspace-wallpapers and ukui-wallpapers, "
	    "rendered pages, cards, scenes and shapes (clusters.images.txt)";
	std::vector<std::string> made;
	const auto make = [&](Image::IVisualWordsGenerator& generator, Vocabularies::CVocabularySize size,
	                      const std::string& kind, const std::string& name, long long descriptors,
	                      long long imageCount) {
		std::string run = "tools/vocabularies --seed " + std::to_string(options.Seed) + ": " + kind + " " +
		                  std::to_string(size.Clusters);
		if (size.Kept < size.Clusters) {
			run += ", the commonest " + std::to_string(size.Kept) + " kept";
		}
		const std::string description = std::to_string(descriptors) + " " + kind + " descriptors of " +
		                                std::to_string(imageCount) + " training images from " + source;
		if (options.CollectOnly) {
			return;
		}
		const auto vocabulary = Vocabularies::MakeVocabulary(generator, size, seed, threads,
		                                                     {wide(run), wide(description)}, true);
		Vocabularies::WriteVocabulary(*vocabulary, options.Out / name);
		made.push_back(name);
		std::printf("%s: %d words (stop list %d) from %lld descriptors of %lld images, at %.1f s\n",
		            name.c_str(), vocabulary->GetClusterCentroids().Size(), vocabulary->GetIdfStopListSize(),
		            descriptors, imageCount, elapsed());
		std::fflush(stdout);
	};
	if (options.Makes("sift") || options.Makes("brisk")) {
		collection.AddTarfDescriptors(images, static_cast<int>(options.Images), threads);
		std::printf("TARF features of %lld images: %lld blob and %lld corner descriptors, at %.1f s\n",
		            options.Images, collection.BlobCount(), collection.CornerCount(), elapsed());
		std::fflush(stdout);
		if (options.Makes("sift")) {
			make(collection.Blobs(), {256, 256}, "SIFT blob", "clusters.sift.256.1.icp",
			     collection.BlobCount(), options.Images);
		}
		if (options.Makes("brisk")) {
			make(collection.Corners(), {128, 128}, "BRISK corner", "clusters.brisk.128.1.icp",
			     collection.CornerCount(), options.Images);
		}
	}
	if (options.Makes("gist")) {
		const int count = static_cast<int>(options.GistImages);
		if (options.CollectOnly) {
			Vocabularies::CollectGists(images, collection.GistRecords(), count,
			                           static_cast<int>(options.GistPart),
			                           static_cast<int>(options.GistParts), threads);
			std::printf("GIST of whole images i < %d with i %% %lld == %lld recorded, at %.1f s\n", count,
			            options.GistParts, options.GistPart, elapsed());
		} else {
			collection.AddGistDescriptors(
			    images, count, static_cast<int>(std::min(options.GistWords, options.GistImages)), threads);
			std::printf("GIST of whole images 0 to %d, at %.1f s\n", count - 1, elapsed());
		}
		std::fflush(stdout);
		make(collection.Gists(), {static_cast<int>(options.GistWords), GistKept}, "GIST",
		     "clusters.gistis.2000.1.icp", options.GistImages, options.GistImages);
	}
	collection.Flush();
	if (!options.CollectOnly) {
		writeImageList(options.Out / "clusters.images.txt", photographs, made, options);
	}
	std::printf("done in %.1f s\n", elapsed());
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	try {
		if (argc == 3 && std::string(argv[1]) == "--duplicates-folder") {
			Vocabularies::WriteDuplicatesFolder(argv[2]);
			return 0;
		}
		return run(parse(argc, argv));
	} catch (const CUsageError& error) {
		std::fprintf(stderr, "vocabularies: %s\n", error.what());
		return 2;
	} catch (const std::exception& error) {
		std::fprintf(stderr, "vocabularies: %s\n", error.what());
		return 1;
	}
}
