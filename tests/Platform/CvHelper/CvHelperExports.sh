#!/usr/bin/env bash
# The helper library's dynamic symbols are exactly its create and release exports and the two
# module hooks. Usage: CvHelperExports.sh LIBRARY
set -uo pipefail
expected="CreateAKAZEFeaturePointsDetector
CreateBRISKFeaturePointsDetector
CreateBruteForceFeaturesMatcher
CreateCvCanny
CreateCvCascadeClassifier
CreateCvColorConverter
CreateCvContourExtractor
CreateCvMedianBlur
CreateCvProjectiveTransform
CreateCvRoughScreenshotFilter
CreateHierarchicalClusteringTreesMatcher
CreateKAZEFeaturePointsDetector
CreateKdTreesMatcher
CreateLSHFeatureMatcher
CreateORBFeaturePointsExtractor
CreateSIFTFeaturePointsExtractor
DeinitializeModule
InitializeModule
ReleaseAKAZEFeaturePointsDetector
ReleaseBRISKFeaturePointsDetector
ReleaseBinaryFeaturesMatcher
ReleaseCvCanny
ReleaseCvCascadeClassifier
ReleaseCvColorConverter
ReleaseCvContourExtractor
ReleaseCvMedianBlur
ReleaseCvProjectiveTransform
ReleaseCvRoughScreenshotFilter
ReleaseFeaturesMatcher
ReleaseKAZEFeaturePointsDetector
ReleaseORBFeaturePointsExtractor
ReleaseSIFTFeaturePointsExtractor"
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | LC_ALL=C sort)
if [[ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]]; then
	echo "FAILED: the exports differ:" >&2
	diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") >&2
	exit 1
fi
