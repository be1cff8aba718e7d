/*
 * Scores each combination of offset, overlap, inclusion and relative score by how many labelled
 * hypotheses it classifies correctly. Location qualities are estimated once per image up front, so
 * the grid loops only compare stored numbers. Within a combination the fields claim hypotheses in
 * class order, and the claims are then compared with the labels over the whole dump. The first
 * combination to reach the highest accuracy is returned, and two lines go to the log for every
 * combination.
 */
#pragma once
// The heuristic classifier's training written as the plain nested loops over its grid: every
// combination scores every hypothesis of the dump from scratch. The reference that the tests and the
// benchmark hold the classifier's search against.

#include <ClassifierTrainingData.h>
#include <HeuristicClassifierData.h>
#include <IDDocumentModel.h>

#include <LObj/TextStream.h>

#include <cstdio>
#include <vector>

namespace IDReaderTests {

struct CLiteralSearchResult
{
	double Accuracy = 0;
	Image::IDReader::CHeuristicParameters Best;
};

inline CLiteralSearchResult LiteralHeuristicSearch(const Image::IDReader::CDocumentModel& model,
                                                   const Image::IDReader::CHypothesesDump& dump,
                                                   LObj::CTextStream& log)
{
	using namespace Image::IDReader;
	// Classes, Pages and each filled row of Qualities are parallel, indexed by hypothesis. Rows 0
	// and 1 stay empty because fields start at class 2.
	struct CImage
	{
		std::vector<int> Classes;
		std::vector<int> Pages;
		// [class][hypothesis]
		std::vector<std::vector<CHypothesisQuality>> Qualities;
	};
	const int classCount = model.GetClassesCount();
	std::vector<CImage> images;
	for (int i = 0; i < dump.GetImagesCount(); i++) {
		const CImageHypothesesDump& imageDump = *dump[i];
		CImage& image = images.emplace_back();
		image.Qualities.resize(classCount);
		for (int k = 0; k < imageDump.GetHypothesesCount(); k++) {
			image.Classes.push_back(imageDump.GetClass(k));
			image.Pages.push_back(imageDump.GetHypothesis(k)->GetPageIndex());
			for (int m = 2; m < classCount; m++) {
				image.Qualities[m].push_back(imageDump.GetHypothesis(k)->EstimateQuality(
				    model.GetFieldByClass(m).Ptr(), imageDump.GetContext()));
			}
		}
	}

	CLiteralSearchResult result;
	float bestAccuracy = 0;
	std::vector<int> predicted;
	char line[160];
	// Values build up by repeated addition, so start + i * step may differ in the last bits and
	// flip a threshold comparison.
	for (double offset = -20; offset < 81; offset += 2.5) {
		for (double overlap = 0; overlap < 0.31; overlap += 0.002) {
			for (double inclusion = 0.1; inclusion < 0.991; inclusion += 0.05) {
				for (double relative = 0; relative < 0.91; relative += 0.025) {
					int right = 0;
					int all = 0;
					for (const CImage& image : images) {
						const int count = static_cast<int>(image.Classes.size());
						predicted.assign(count, 0);
						for (int m = 2; m < classCount; m++) {
							const CFieldModel& field = *model.GetFieldByClass(m);
							const auto onPage = [&](int k) {
								return image.Pages[k] == -1 || image.Pages[k] == field.GetPageIndex();
							};
							const auto score = [&](int k) {
								return image.Qualities[m][k].OwnHeatScore -
								       image.Qualities[m][k].OtherHeatSum + offset;
							};
							const auto suitable = [&](int k) {
								return !(overlap > image.Qualities[m][k].HullOverlap ||
								         inclusion > image.Qualities[m][k].HullInclusion);
							};
							// 0 means unclaimed. A first claim stores the field's class, any
							// further one turns it into 1: claims by fields 2 and 4 give 2, then
							// 1.
							const auto choose = [&](int k) { predicted[k] = predicted[k] == 0 ? m : 1; };
							int best = -1;
							// Starting from 0 with a strict comparison means a field claims
							// nothing unless some score is positive; among equal scores the
							// earliest hypothesis wins.
							double bestScore = 0;
							for (int k = 0; k < count; k++) {
								if (onPage(k) && suitable(k) && score(k) > bestScore) {
									best = k;
									bestScore = score(k);
								}
							}
							if (best < 0) {
								continue;
							}
							if (!field.IsMultiLine() && !field.IsMultiFragment()) {
								choose(best);
								continue;
							}
							// The best hypothesis passes again here, as relative stays below 1.
							// With a best score of 8 and relative 0.5, others need more than 4.
							for (int k = 0; k < count; k++) {
								if (onPage(k) && suitable(k) && score(k) > relative * bestScore) {
									choose(k);
								}
							}
						}
						for (int k = 0; k < count; k++) {
							right += predicted[k] == image.Classes[k] ? 1 : 0;
							all++;
						}
					}
					const float accuracy = static_cast<float>(right) / static_cast<float>(all);
					// Strict, so ties keep the earlier combination and the loop order matters.
					if (accuracy > bestAccuracy) {
						bestAccuracy = accuracy;
						result.Best = {offset, overlap, inclusion, relative};
					}
					std::snprintf(line, sizeof(line), "Current: %.2f %.2f %.2f %.2f:  %f\n", inclusion,
					              overlap, offset, relative, accuracy);
					log.Write(std::string_view(line));
					std::snprintf(line, sizeof(line), "Best:    %.2f %.2f %.2f %.2f:  %f\n",
					              result.Best.MinimalInclusion, result.Best.MinimalOverlap,
					              result.Best.ScoreOffset, result.Best.RelativeScore, bestAccuracy);
					log.Write(std::string_view(line));
				}
			}
		}
	}
	result.Accuracy = bestAccuracy;
	return result;
}

} // namespace IDReaderTests
