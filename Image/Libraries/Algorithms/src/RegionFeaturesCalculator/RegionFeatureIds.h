/*
 * Expands one macro list twice, into named constants and into an array of rows, so that a name and
 * its row cannot drift apart. The calculator uses the array in two ways: it finds a row by its
 * first identifier to spell out the lists of the subsets, and it scans the rows of a family to
 * decide whether that family has to run. Both uses need the identifier ranges to stay disjoint. A
 * new row reaches the constants and the array by itself, but joins a subset only when its name is
 * added to that subset's list.
 */
#pragma once
// The identifiers of the region features calculator, each with the family that computes it: the one
// table that the identifier lists, the family checks and the calculations read. A row names its
// identifier; a histogram's row names its first bin and counts its bins, which follow one another.
// Stored classifiers were trained on these numbers: they never change.

#include <LObj/Map.h>

// X(name, identifier, count, family)
#define IMAGE_REGION_FEATURE_IDS(X)                                                                          \
	X(Area, 1001, 1, Simple)                                                                                 \
	X(Perimeter, 1002, 1, Simple)                                                                            \
	X(ShorterSide, 1003, 1, Simple)                                                                          \
	X(LongerSide, 1004, 1, Simple)                                                                           \
	X(SidesRatio, 1005, 1, Simple)                                                                           \
	X(RectangleFill, 1006, 1, Simple)                                                                        \
	X(PartCount, 1010, 1, Morphological)                                                                     \
	X(PartsArea, 1011, 1, Morphological)                                                                     \
	X(HullArea, 1012, 1, Morphological)                                                                      \
	X(HullFill, 1013, 1, Morphological)                                                                      \
	X(PartsHullFill, 1014, 1, Morphological)                                                                 \
	X(HullGapPerHullPerimeter, 1015, 1, Morphological)                                                       \
	X(PerimeterToHullPerimeter, 1016, 1, Morphological)                                                      \
	X(HalfAreaErosionSteps, 1030, 1, Morphological)                                                          \
	X(ErosionSteps, 1031, 1, Morphological)                                                                  \
	X(HalfPerimeterErosionSteps, 1032, 1, Morphological)                                                     \
	X(MinorAxis, 1020, 1, Statistical)                                                                       \
	X(MajorAxis, 1021, 1, Statistical)                                                                       \
	X(AxesRatio, 1022, 1, Statistical)                                                                       \
	X(RowRuns, 1040, 1, Statistical)                                                                         \
	X(ColumnRuns, 1041, 1, Statistical)                                                                      \
	X(RowRunMean, 1042, 1, Statistical)                                                                      \
	X(ColumnRunMean, 1043, 1, Statistical)                                                                   \
	X(RowRunsPerRow, 1044, 1, Statistical)                                                                   \
	X(ColumnRunsPerColumn, 1045, 1, Statistical)                                                             \
	X(HorizontalProfileSpread, 1120, 1, Statistical)                                                         \
	X(HorizontalProfileSkew, 1121, 1, Statistical)                                                           \
	X(VerticalProfileSpread, 1125, 1, Statistical)                                                           \
	X(VerticalProfileSkew, 1126, 1, Statistical)                                                             \
	X(RowRunHistogram, 1200, 6, Statistical)                                                                 \
	X(ColumnRunHistogram, 1220, 6, Statistical)                                                              \
	X(MeanContrast, 1050, 1, GrayLevels)                                                                     \
	X(InnerDeviation, 1051, 1, GrayLevels)                                                                   \
	X(SurroundDeviation, 1052, 1, GrayLevels)                                                                \
	X(InnerMean, 1053, 1, GrayLevels)                                                                        \
	X(StrokeCoverage, 1070, 1, StrokeWidths)                                                                 \
	X(StrokeWidthMean, 1071, 1, StrokeWidths)                                                                \
	X(StrokeWidthDeviation, 1072, 1, StrokeWidths)                                                           \
	X(InnerGradient, 1060, 1, Gradients)                                                                     \
	X(SurroundGradient, 1061, 1, Gradients)                                                                  \
	X(BoundaryGradient, 1062, 1, Gradients)                                                                  \
	X(OrientationAutocovariance9, 1100, 1, Gradients)                                                        \
	X(OrientationAutocovariance18, 1101, 1, Gradients)                                                       \
	X(OrientationDeviation, 1102, 1, Gradients)                                                              \
	X(OrientationThirdMoment, 1103, 1, Gradients)                                                            \
	X(OrientationFourthMoment, 1104, 1, Gradients)                                                           \
	X(OrientationEntropy, 1105, 1, Gradients)                                                                \
	X(CurvatureMean, 1110, 1, Curvature)                                                                     \
	X(CurvatureDeviation, 1111, 1, Curvature)                                                                \
	X(CurvatureThirdMoment, 1112, 1, Curvature)                                                              \
	X(CurvatureFourthMoment, 1113, 1, Curvature)                                                             \
	X(CurvatureEntropy, 1114, 1, Curvature)

namespace Image::RegionFeatures {

// A family is the unit of computation: CalcFeatures asks once for each and then calls the method
// that computes it. The enumerators have to match the fourth column of the list letter for letter,
// because the row macro puts that column after TFamily::, so a rename on one side alone does not
// compile.
enum class TFamily
{
	Simple,
	Morphological,
	Statistical,
	GrayLevels,
	// Depends on the gray-level calculation, which finds whether the region is lighter;
	// CalcFeatures therefore runs that one first even if no gray-level feature is requested.
	StrokeWidths,
	Gradients,
	Curvature,
};

// Unscoped and based on int, so the names go into lists of int without casts. A histogram has a
// constant only for its first bin: RowRunHistogram is 1200, while 1201 to 1205 are reached by
// counting on from it.
enum TId : int
{
#define IMAGE_REGION_FEATURE_ID(name, id, count, family) name = id,
	IMAGE_REGION_FEATURE_IDS(IMAGE_REGION_FEATURE_ID)
#undef IMAGE_REGION_FEATURE_ID
};

// Covers the identifiers from First up to, but not including, First + Count. A plain feature has
// Count 1. The two run histograms have 6, so the row of ColumnRunHistogram stands for 1220 to
// 1225, and a larger Count must not run into the next row's range.
struct CIdRow
{
	int First;
	int Count;
	TFamily Family;
};

// Each entry of the list becomes one row: Area turns into 1001, 1 and TFamily::Simple. The rows
// keep the order of the list, which is not ascending, as 1030 stands before 1020; a search
// therefore has to scan and cannot bisect. Being inline, the array is one object for all sources
// that include the header.
inline constexpr CIdRow IdTable[] = {
#define IMAGE_REGION_FEATURE_ROW(name, id, count, family) {id, count, TFamily::family},
    IMAGE_REGION_FEATURE_IDS(IMAGE_REGION_FEATURE_ROW)
#undef IMAGE_REGION_FEATURE_ROW
};

// Whether any identifier of the family is requested.
inline bool IsFamilyRequested(const LObj::CHashTable<int>& requested, TFamily family)
{
	for (const CIdRow& row : IdTable) {
		if (row.Family != family) {
			continue;
		}
		// Every bin is tested, not just the first, so a request for bin 1203 alone still starts
		// the statistical family. An identifier outside the table matches no family; nothing is
		// computed for it, and CalcFeatures then fails its final count.
		for (int id = row.First; id < row.First + row.Count; id++) {
			if (requested.Has(id)) {
				return true;
			}
		}
	}
	return false;
}

} // namespace Image::RegionFeatures
