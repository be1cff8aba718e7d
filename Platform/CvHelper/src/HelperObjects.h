/*
 * Declares the factories that let Exports.cpp create helpers without seeing their concrete
 * classes. Each returns sole ownership of a new object as its interface, and the create exports
 * turn that into a raw pointer.
 */
#pragma once
// The helper objects of each kind, made for the create exports.

#include <cvHelper/FeatureDetectors.h>
#include <cvHelper/ImageTools.h>
#include <cvHelper/Matchers.h>

#include <memory>

namespace cvHelper {

std::unique_ptr<IAKAZEFeaturePointsDetector> NewAkazeDetector();
std::unique_ptr<IKAZEFeaturePointsDetector> NewKazeDetector();
std::unique_ptr<IBRISKFeaturePointsDetector> NewBriskDetector();
std::unique_ptr<IORBFeaturePointsExtractor> NewOrbExtractor();
std::unique_ptr<ISIFTFeaturePointsExtractor> NewSiftExtractor();
// Brute force is exact; the two after it search an index and may miss a neighbour.
std::unique_ptr<IBinaryFeaturesMatcher> NewBruteForceMatcher();
std::unique_ptr<IBinaryFeaturesMatcher> NewHierarchicalClusteringTreesMatcher();
std::unique_ptr<IBinaryFeaturesMatcher> NewLshMatcher();
std::unique_ptr<IFeaturesMatcher> NewKdTreesMatcher();
std::unique_ptr<ICascadeClassifier> NewCascadeClassifier();
std::unique_ptr<ICvColorConverter> NewColorConverter();

} // namespace cvHelper
