#pragma once
// The named exports of the helper library: for each kind of helper object, a create export that
// takes nothing and returns a new object (null on failure), and a release export that takes that
// object. The library is reached through these names only; it is never linked.

namespace cvHelper {

template <class I> using TCreateFunction = I* (*)();
template <class I> using TReleaseFunction = void (*)(I*);

// The wording of the strings is uneven and has to be kept: ORB and SIFT say Extractor where AKAZE,
// KAZE and BRISK say Detector.
inline constexpr char AkazeCreateFunctionName[] = "CreateAKAZEFeaturePointsDetector";
inline constexpr char AkazeReleaseFunctionName[] = "ReleaseAKAZEFeaturePointsDetector";
inline constexpr char KazeCreateFunctionName[] = "CreateKAZEFeaturePointsDetector";
inline constexpr char KazeReleaseFunctionName[] = "ReleaseKAZEFeaturePointsDetector";
inline constexpr char BriskCreateFunctionName[] = "CreateBRISKFeaturePointsDetector";
inline constexpr char BriskReleaseFunctionName[] = "ReleaseBRISKFeaturePointsDetector";
inline constexpr char OrbCreateFunctionName[] = "CreateORBFeaturePointsExtractor";
inline constexpr char OrbReleaseFunctionName[] = "ReleaseORBFeaturePointsExtractor";
inline constexpr char SiftCreateFunctionName[] = "CreateSIFTFeaturePointsExtractor";
inline constexpr char SiftReleaseFunctionName[] = "ReleaseSIFTFeaturePointsExtractor";
inline constexpr char CascadeClassifierCreateFunctionName[] = "CreateCvCascadeClassifier";
inline constexpr char CascadeClassifierReleaseFunctionName[] = "ReleaseCvCascadeClassifier";
inline constexpr char BruteForceMatcherCreateFunctionName[] = "CreateBruteForceFeaturesMatcher";
inline constexpr char HierarchicalClusteringTreesMatcherCreateFunctionName[] =
    "CreateHierarchicalClusteringTreesMatcher";
inline constexpr char LshMatcherCreateFunctionName[] = "CreateLSHFeatureMatcher";
// Shared by the brute-force, hierarchical clustering and LSH matchers, which all work through
// IBinaryFeaturesMatcher; k-d tree matchers have their own release name.
inline constexpr char BinaryFeaturesMatcherReleaseFunctionName[] = "ReleaseBinaryFeaturesMatcher";
inline constexpr char KdTreesMatcherCreateFunctionName[] = "CreateKdTreesMatcher";
inline constexpr char FeaturesMatcherReleaseFunctionName[] = "ReleaseFeaturesMatcher";
inline constexpr char ColorConverterCreateFunctionName[] = "CreateCvColorConverter";
inline constexpr char ColorConverterReleaseFunctionName[] = "ReleaseCvColorConverter";
inline constexpr char MedianBlurCreateFunctionName[] = "CreateCvMedianBlur";
inline constexpr char MedianBlurReleaseFunctionName[] = "ReleaseCvMedianBlur";
inline constexpr char CannyCreateFunctionName[] = "CreateCvCanny";
inline constexpr char CannyReleaseFunctionName[] = "ReleaseCvCanny";
// The string says Projective where the identifier says Perspective; the lookup goes by the string.
inline constexpr char PerspectiveTransformCreateFunctionName[] = "CreateCvProjectiveTransform";
inline constexpr char PerspectiveTransformReleaseFunctionName[] = "ReleaseCvProjectiveTransform";
inline constexpr char RoughScreenshotFilterCreateFunctionName[] = "CreateCvRoughScreenshotFilter";
inline constexpr char RoughScreenshotFilterReleaseFunctionName[] = "ReleaseCvRoughScreenshotFilter";

} // namespace cvHelper
