// analyse duplicates [--index tarf|gist|geomhash] [--min-score S] [--min-points N] [--keep INDEXDIR]
// DIR: adds every image file of DIR (name order) to a retrieval index and prints, as JSON, the groups
// of identical images (equal gray pixels), every matched pair of images of at least the cut's score
// and matched points {a, b, score, matched points; for TARF the similarity that maps b's points onto
// a's} and the duplicate groups (the connected components of both). Each index has a default cut
// (DefaultPairCut); --min-score and --min-points change it. Images with a side above 4096 pixels, the
// TARF index's coordinate limit, are reduced to it first (a pair's similarity maps the files' own
// points). A file that is no image, and an image that the index cannot take, are listed under
// "skipped" with the reader's or the index's message, and the run goes on. The TARF index runs in
// memory and searches the index against itself; the GIST and geometric-hash indices match themselves
// against themselves (self-pairs and mirrored pairs dropped). With --keep the index lives in INDEXDIR:
// a new or empty folder gets a new index, an index there is reopened and only files it does not hold
// are added; a folder that holds another kind of index, or a damaged one, fails with the index's
// message and is left as it was.

#include "Analyse.OutputForms.h"
#include "Analyse.Progress.h"
#include "Analyse.Verbs.h"
#include "MatchedPairs.h"

#include <Image/ImageFiles.h>
#include <Image/ImageRetrievalIndex.h>
#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Analyse {

namespace {

constexpr int maxImageSide = 4096;

struct CIndexKind
{
	const char* Name;
	const wchar_t* ClassName;
	// What Initialize takes for an index that lives in memory only.
	const wchar_t* InMemory;
	bool FindsDuplicates;
};

const CIndexKind IndexKinds[] = {
    {"tarf", L"Image.Analysis.ImageRetrievalIndexBasedOnTarfs", L"hash tables", true},
    {"gist", L"Image.Analysis.ImageRetrievalIndexBasedOnGistis", L"", false},
    {"geomhash", L"Image.Analysis.ImageRetrievalIndexBasedOnGeometricHash", L"", false},
};

// The index's images: id → file name.
std::map<int, std::string> imagesOf(const Image::IImageRetrievalIndex& index)
{
	LObj::CArray<int> ids;
	index.GetImagesInIndex(ids);
	std::map<int, std::string> names;
	for (const int id : ids) {
		names[id] = LObj::Utf8FromUnicode(index.GetImageStringId(id));
	}
	return names;
}

// The factor that brings an image of the size within the limit (1 when it is).
double reductionOf(int width, int height)
{
	return std::max(width, height) <= maxImageSide
	           ? 1
	           : static_cast<double>(maxImageSide) / std::max(width, height);
}

// The image of the file, reduced by `factor` so that no side is above the limit.
LObj::CPtr<Image::IImage> readImage(const std::filesystem::path& file, double& factor)
{
	LObj::CPtr<Image::IImage> image = ReadImage(file.string());
	const Image::IImageInfo* info = image->GetImageInfo();
	factor = reductionOf(info->GetWidth(), info->GetHeight());
	if (factor == 1) {
		return image;
	}
	const cv::Mat picture = cv::imread(file.string(), cv::IMREAD_COLOR);
	if (picture.empty()) {
		throw std::runtime_error("cannot decode " + file.string() + " to reduce it");
	}
	cv::Mat reduced;
	cv::resize(picture, reduced, cv::Size(), factor, factor, cv::INTER_AREA);
	// Rounding may leave a side one pixel above the limit.
	reduced =
	    reduced(cv::Rect(0, 0, std::min(reduced.cols, maxImageSide), std::min(reduced.rows, maxImageSide)));
	const auto services =
	    LObj::CastOrFail<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	LObj::CPtr<Image::IImage> result =
	    services->CreateColorImage(reduced.cols, reduced.rows, info->GetHorizontalResolution(), 4);
	auto& writer = dynamic_cast<Image::IRGBImageWriter&>(*result->GetWriter());
	for (int y = 0; y < reduced.rows; y++) {
		std::memcpy(writer.GetLineBuffer(y), reduced.ptr(y), static_cast<size_t>(reduced.cols) * 3);
		writer.CommitLine(y);
	}
	return result;
}

// The similarity that maps b's points onto a's between the files' own frames, from the one between
// the reduced copies that the index holds: p_a = T(p_b) there is a·P_a = T(b·P_b).
Image::CPlanarTransformationParams inFileFrames(Image::CPlanarTransformationParams reduced, double a,
                                                double b)
{
	reduced.Scale = reduced.Scale * b / a;
	reduced.ShiftX /= a;
	reduced.ShiftY /= a;
	return reduced;
}

// A new index is made whole in a folder beside the kept one, closed and then renamed to it, so that a
// run killed on the way leaves no folder that later runs refuse; a leftover of such a run is removed.
void createIndex(Image::IImageRetrievalIndex& index, const std::filesystem::path& folder)
{
	const std::filesystem::path building = folder.string() + ".creating";
	std::filesystem::remove_all(building);
	std::filesystem::create_directories(building);
	index.Initialize(building.wstring());
	index.Close();
	if (std::filesystem::exists(folder)) {
		std::filesystem::remove(folder);
	}
	std::filesystem::rename(building, folder);
}

// Opens the kept index, or makes a new one in a new or empty folder. Another kind of index or a
// damaged one is an error with the index's message.
void openIndex(Image::IImageRetrievalIndex& index, const CIndexKind& kind, const std::string& keep)
{
	if (keep.empty()) {
		index.Initialize(kind.InMemory);
		return;
	}
	const std::filesystem::path folder(keep);
	if (std::filesystem::exists(folder) && !std::filesystem::is_directory(folder)) {
		throw CUsageError("--keep needs a folder: " + keep);
	}
	if (!std::filesystem::exists(folder) || std::filesystem::is_empty(folder)) {
		createIndex(index, folder);
	}
	if (!index.Open(folder.wstring())) {
		throw std::runtime_error(keep + " holds no " + kind.Name +
		                         " index (another kind of index, or a damaged one)");
	}
}

// Connected components of the links, each sorted by name, the components by their first name.
std::vector<std::vector<std::string>> components(const std::map<int, std::string>& names,
                                                 const std::vector<std::pair<int, int>>& links)
{
	std::map<int, int> parent;
	for (const auto& [id, name] : names) {
		parent[id] = id;
	}
	const auto root = [&](int id) {
		while (parent[id] != id) {
			id = parent[id] = parent[parent[id]];
		}
		return id;
	};
	for (const auto& [a, b] : links) {
		parent[root(a)] = root(b);
	}
	std::map<int, std::vector<std::string>> members;
	for (const auto& [id, name] : names) {
		members[root(id)].push_back(name);
	}
	std::vector<std::vector<std::string>> groups;
	for (auto& [id, group] : members) {
		if (group.size() > 1) {
			std::sort(group.begin(), group.end());
			groups.push_back(group);
		}
	}
	std::sort(groups.begin(), groups.end());
	return groups;
}

std::string namesJson(const std::vector<std::string>& group)
{
	std::string text = "[";
	for (size_t i = 0; i < group.size(); i++) {
		text += (i > 0 ? ", " : "") + JsonText(group[i]);
	}
	return text + "]";
}

std::string groupsJson(const std::vector<std::vector<std::string>>& groups)
{
	std::string text = "[";
	for (size_t i = 0; i < groups.size(); i++) {
		text += (i > 0 ? ",\n  " : "\n  ") + namesJson(groups[i]);
	}
	return text + "]";
}

int duplicates(const std::vector<std::string>& arguments)
{
	const CIndexKind* kind = &IndexKinds[0];
	std::string keep;
	std::string folderName;
	std::optional<double> minScore;
	std::optional<int> minPoints;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--min-score") {
			double value = 0;
			if (!ParseNumber(OptionValue(arguments, i), value)) {
				throw CUsageError("--min-score needs a number, not " + arguments[i]);
			}
			minScore = value;
		} else if (arguments[i] == "--min-points") {
			minPoints = IntegerOption("--min-points", OptionValue(arguments, i));
			if (*minPoints < 0) {
				throw CUsageError("--min-points needs a count of 0 or more");
			}
		} else if (arguments[i] == "--index") {
			const std::string& name = OptionValue(arguments, i);
			const auto found = std::find_if(std::begin(IndexKinds), std::end(IndexKinds),
			                                [&](const CIndexKind& k) { return name == k.Name; });
			if (found == std::end(IndexKinds)) {
				throw CUsageError("unknown index of duplicates: " + name + " (tarf, gist or geomhash)");
			}
			kind = &*found;
		} else if (arguments[i] == "--keep") {
			keep = OptionValue(arguments, i);
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of duplicates: " + arguments[i]);
		} else if (!folderName.empty()) {
			throw CUsageError("duplicates takes one folder");
		} else {
			folderName = arguments[i];
		}
	}
	if (folderName.empty()) {
		throw CUsageError("duplicates needs a folder of images");
	}
	const std::filesystem::path folder(folderName);
	if (!std::filesystem::is_directory(folder)) {
		throw CUsageError("no such folder: " + folderName);
	}
	std::vector<std::filesystem::path> files;
	for (const auto& entry : std::filesystem::directory_iterator(folder)) {
		if (entry.is_regular_file()) {
			files.push_back(entry.path());
		}
	}
	std::sort(files.begin(), files.end());

	const auto index = LObj::CastOrFail<Image::IImageRetrievalIndex>(LObj::DoCreateObject(kind->ClassName));
	openIndex(*index, *kind, keep);
	std::map<int, std::string> names = imagesOf(*index);
	std::set<std::string> held;
	for (const auto& [id, name] : names) {
		held.insert(name);
	}
	// The ids kept go up to the largest an int holds; past it no image can be added.
	long long nextId = names.empty() ? 1 : names.rbegin()->first + 1LL;
	int added = 0;
	std::vector<std::pair<std::string, std::string>> skipped;
	// Of each image added now, the factor its copy in the index was reduced by; the images a kept
	// index held already are read again for theirs when a similarity needs it (none when the file is
	// gone or unreadable now).
	std::map<int, std::optional<double>> reductions;
	const auto reductionOfImage = [&](int id) {
		auto known = reductions.find(id);
		if (known == reductions.end()) {
			std::optional<double> factor;
			try {
				const LObj::CPtr<Image::IImage> image = ReadImage((folder / names.at(id)).string());
				factor = reductionOf(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
			} catch (const std::exception&) {
			}
			known = reductions.emplace(id, factor).first;
		}
		return known->second;
	};
	std::optional<CProgressLine> progress(std::in_place, "duplicates: adding images", files.size());
	for (size_t n = 0; n < files.size(); n++) {
		progress->Done(n);
		const std::filesystem::path& file = files[n];
		const std::string name = file.filename().string();
		if (held.count(name) > 0) {
			continue;
		}
		LObj::CPtr<Image::IImage> image;
		double reduction = 1;
		try {
			image = readImage(file, reduction);
		} catch (const std::exception& error) {
			skipped.emplace_back(name, error.what());
			continue;
		}
		if (nextId > INT_MAX) {
			throw std::runtime_error(keep + " holds the image id " + std::to_string(INT_MAX) +
			                         ": no id is left for " + name);
		}
		if (added == 0 && index->HasSearchIndex() && kind->FindsDuplicates) {
			index->DropSearchIndex(nullptr);
		}
		// The index describes an image whole before it holds any of it, so that one it cannot take
		// leaves the index as it was, and the folder's other images are still added.
		const int id = static_cast<int>(nextId);
		try {
			index->AddImage(id, LObj::UnicodeFromUtf8(name), image.Ptr());
		} catch (const std::exception& error) {
			const Image::IImageInfo* info = image->GetImageInfo();
			skipped.emplace_back(name, std::string("the ") + kind->Name + " index cannot take this " +
			                               std::to_string(info->GetWidth()) + " x " +
			                               std::to_string(info->GetHeight()) + " image: " + error.what());
			continue;
		}
		nextId++;
		names[id] = name;
		reductions[id] = reduction;
		added++;
	}
	progress->Done(files.size());
	if (!index->HasSearchIndex()) {
		progress->Stage("building the search index");
		index->BuildSearchIndex(nullptr);
	}
	progress->Stage("finding the pairs");

	std::vector<std::pair<int, int>> links;
	std::set<std::vector<std::string>> identicalGroups;
	for (const auto& [id, name] : names) {
		LObj::CArray<int> same;
		index->GetListOfIdenticalImages(id, same);
		if (same.IsEmpty()) {
			continue;
		}
		std::vector<std::string> group{name};
		for (const int other : same) {
			group.push_back(names.at(other));
			links.emplace_back(id, other);
		}
		std::sort(group.begin(), group.end());
		identicalGroups.insert(group);
	}
	CPairCut cut = DefaultPairCut(kind->Name);
	cut.MinScore = minScore.value_or(cut.MinScore);
	cut.MinPoints = minPoints.value_or(cut.MinPoints);
	std::vector<CMatchedPair> pairs = DistinctMatchedPairs(*index, kind->FindsDuplicates);
	std::erase_if(pairs,
	              [&](const CMatchedPair& pair) { return !cut.Passes(pair.Score, pair.MatchedPoints); });
	for (const CMatchedPair& pair : pairs) {
		links.emplace_back(pair.A, pair.B);
	}
	progress.reset();

	std::printf("{\"index\": \"%s\", \"images\": %zu, \"added\": %d, \"cut\": {\"min_score\": %s, "
	            "\"min_points\": %d},\n \"skipped\": [",
	            kind->Name, names.size(), added, JsonNumber(cut.MinScore).c_str(), cut.MinPoints);
	for (size_t i = 0; i < skipped.size(); i++) {
		std::printf("%s\n  {\"image\": %s, \"message\": %s}", i > 0 ? "," : "",
		            JsonText(skipped[i].first).c_str(), JsonText(skipped[i].second).c_str());
	}
	std::printf("],\n \"identical\": %s,\n \"pairs\": [",
	            groupsJson({identicalGroups.begin(), identicalGroups.end()}).c_str());
	for (size_t i = 0; i < pairs.size(); i++) {
		const CMatchedPair& pair = pairs[i];
		std::printf("%s\n  {\"first\": %s, \"second\": %s, \"score\": %s, \"matched_points\": %d",
		            i > 0 ? "," : "", JsonText(names.at(pair.A)).c_str(), JsonText(names.at(pair.B)).c_str(),
		            JsonNumber(pair.Score).c_str(), pair.MatchedPoints);
		const std::optional<double> a = pair.HasTransformation ? reductionOfImage(pair.A) : std::nullopt;
		const std::optional<double> b = pair.HasTransformation ? reductionOfImage(pair.B) : std::nullopt;
		if (a && b) {
			const Image::CPlanarTransformationParams t = inFileFrames(pair.Transformation, *a, *b);
			std::printf(", \"transformation\": %s", JsonSimilarity(t).c_str());
		}
		std::printf("}");
	}
	std::printf("],\n \"groups\": %s}\n", groupsJson(components(names, links)).c_str());
	index->Close();
	return 0;
}

const CVerbRegistrar registrar(
    {"duplicates", "[--index tarf|gist|geomhash] [--min-score S] [--min-points N] [--keep INDEXDIR] DIR",
     "identical and matched images of a folder and their groups, by a retrieval index, as JSON (sides above "
     "4096 pixels reduced first; --keep: the index lives in INDEXDIR and later runs add only new files)",
     duplicates});

} // namespace

} // namespace Analyse
