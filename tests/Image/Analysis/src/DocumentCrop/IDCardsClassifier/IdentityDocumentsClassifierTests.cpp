/*
 * Tests the identity-card classifier, which learns kinds of documents from samples, finds the
 * nearest kind by an embedding and confirms it on the picture with marked samples. Flat synthetic
 * pictures cover the embedding side (centres, thresholds, candidates, archives), and photographed
 * card faces cover verification. Expected centres and distances are recomputed by plain loops from
 * the classifier's own embeddings. The learnt state has two parts, the centres and the verifier's
 * samples, each with its own archive; many tests check that a failed call leaves them as they
 * were.
 */
#include "CardKinds.h"

#include <IdentityDocumentsClassifier.h>

#include <CardScenes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

using namespace Image;
using namespace CardKindsTests;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

using CSerialize = std::function<void(CIdentityDocumentsClassifier&, LObj::CArchive&)>;

// Both archives of the classifier are wrapped in one function type, so that stored() and load()
// below work for either of them.
const CSerialize centroids = [](CIdentityDocumentsClassifier& c, LObj::CArchive& a) {
	c.SerializeCentroids(a);
};
const CSerialize samples = [](CIdentityDocumentsClassifier& c, LObj::CArchive& a) {
	c.SerializeTARFClassifier(a);
};

CBytes stored(CIdentityDocumentsClassifier& classifier, const CSerialize& serialize)
{
	// The file name matters: the archive errors are expected to carry it.
	return StoredBytes(L"kinds.dat", [&](LObj::CArchive& archive) { serialize(classifier, archive); });
}

void load(CIdentityDocumentsClassifier& classifier, const CSerialize& serialize, CBytes bytes)
{
	LoadBytes(std::move(bytes), L"kinds.dat",
	          [&](LObj::CArchive& archive) { serialize(classifier, archive); });
}

LObj::CPtr<CIdentityDocumentsClassifier> newClassifier()
{
	// The object is created by its registered name and cast to the concrete class, since the tests
	// look at centres, verifier and embeddings. Its patterns folder has to exist by then.
	return LObj::CastOrFail<CIdentityDocumentsClassifier>(
	    LObj::DoCreateObject(L"Image.Analysis.IDCardsClassifier"));
}

// A flat picture of its own for each number: stripes and blobs at other places and levels.
cv::Mat pattern(int number)
{
	// The remainders keep the levels in range: the first channel runs from 40 to 219, the second
	// from 51 to 200. Number 10 gives 40 + 170 = 210 and 200 - 110 = 90.
	cv::Mat image(320, 480, CV_8UC3, cv::Scalar(40 + 17 * number % 180, 200 - 11 * number % 150, 120));
	// The generator depends on the number alone, so two calls with one number give the same
	// picture. The tests count on it when they compute an embedding again instead of keeping the
	// image.
	cv::RNG random(static_cast<uint64_t>(number) + 1);
	for (int k = 0; k < 6; k++) {
		cv::rectangle(image, cv::Rect(random.uniform(0, 400), random.uniform(0, 260), 80, 60),
		              cv::Scalar(random.uniform(0, 255), random.uniform(0, 255), random.uniform(0, 255)),
		              cv::FILLED);
	}
	return image;
}

KelpML::CFloatVector embedding(CIdentityDocumentsClassifier& classifier, const cv::Mat& image)
{
	KelpML::CFloatVector features;
	// The vector comes from the classifier's own network, so expected centres hold for whatever
	// weights that network has.
	classifier.extractFeatures(TestImages::ColorImage(image).Ptr(), features);
	return features;
}

// The mean by a plain loop, in double.
std::vector<double> meanOf(const std::vector<KelpML::CFloatVector>& vectors)
{
	// Needs at least one vector, and all of them as long as the first.
	std::vector<double> mean(static_cast<size_t>(vectors[0].Size()));
	for (const KelpML::CFloatVector& vector : vectors) {
		for (int i = 0; i < vector.Size(); i++) {
			mean[static_cast<size_t>(i)] +=
			    static_cast<double>(vector[i]) / static_cast<double>(vectors.size());
		}
	}
	return mean;
}

void expectCentre(const KelpML::CClusterCenter& centre, const std::vector<double>& mean)
{
	ASSERT_EQ(centre.Mean.Size(), static_cast<int>(mean.size()));
	// Norm is the sum of squares, without a root. It is recomputed from the stored floats, not
	// from the expected mean, which permits the much tighter relative tolerance.
	double norm = 0;
	for (int i = 0; i < centre.Mean.Size(); i++) {
		EXPECT_NEAR(centre.Mean[i], mean[static_cast<size_t>(i)], 1e-6) << i;
		// The dispersions stay at 1 and the weight at 0: a centre does not record how many samples
		// went into it, which is why a later merge counts it once.
		EXPECT_EQ(centre.Disp[i], 1.f);
		norm += static_cast<double>(centre.Mean[i]) * centre.Mean[i];
	}
	EXPECT_NEAR(centre.Norm, norm, 1e-9 * norm);
	EXPECT_EQ(centre.Weight, 0);
}

// The value runs from 0 for equal directions to 2 for opposite ones. Neither vector may be all
// zeros, as the product of the norms is the divisor.
double cosineDistance(const KelpML::CFloatVector& a, const KelpML::CFloatVector& b)
{
	double dot = 0;
	double na = 0;
	double nb = 0;
	for (int i = 0; i < a.Size(); i++) {
		dot += static_cast<double>(a[i]) * b[i];
		na += static_cast<double>(a[i]) * a[i];
		nb += static_cast<double>(b[i]) * b[i];
	}
	return 1 - dot / std::sqrt(na * nb);
}

void expectUnknown(const CIdentityDocumentsClassificationResult& result)
{
	// All three fields together mean "unknown"; a kind accepted without verification differs from
	// it in the id alone.
	EXPECT_EQ(result.ClusterId, -1);
	EXPECT_EQ(result.Quadrangle, CCardQuadrangle());
	EXPECT_FALSE(result.IsVerified);
}

// Kinds of flat pictures, no sample marked: no verification ever runs.
class IDCardsClassifierTest : public testing::Test
{
protected:
	// Members are created in the order of declaration, so the folder is in place before the
	// classifier is made, and it is removed after the classifier is gone.
	CPatterns patterns{false};
	LObj::CPtr<CIdentityDocumentsClassifier> classifier = newClassifier();
};

TEST_F(IDCardsClassifierTest, KindsAreMeansOfEmbeddingsAndSamplesJoinTheKindWithinTheThreshold)
{
	EXPECT_EQ(classifier->FeaturesSize(), TinyGeometry().FeaturesSize());
	// With no kind learnt yet, classifying is allowed and answers "unknown" instead of failing.
	expectUnknown(classifier->Classify(TestImages::ColorImage(pattern(0)).Ptr()));

	const LObj::CArray<CEtalon> first = {Etalon(pattern(0), false), Etalon(pattern(1), false),
	                                     Etalon(pattern(2), false)};
	const std::vector<KelpML::CFloatVector> vectors = {embedding(*classifier, pattern(0)),
	                                                   embedding(*classifier, pattern(1)),
	                                                   embedding(*classifier, pattern(2))};
	EXPECT_EQ(classifier->CreateCluster(first), 0);
	ASSERT_EQ(classifier->Centres().Size(), 1);
	expectCentre(classifier->Centres()[0], meanOf(vectors));
	// The same samples again: at distance 0, they join kind 0.
	EXPECT_EQ(classifier->CreateCluster(first), 0);
	ASSERT_EQ(classifier->Centres().Size(), 1);
	// The merge leaves the centre in place: the three embeddings sum to 3m, the old centre adds m,
	// and 4m / 4 = m.
	expectCentre(classifier->Centres()[0], meanOf(vectors));

	// Other samples merged: the mean of their embeddings and the old centre, counted once.
	classifier->SetThreshold(2);
	// No cosine distance exceeds 2, so this threshold lets any sample join. The old centre is kept
	// for the expectation: the new one is (e3 + e4 + old) / 3, however many samples the old one
	// stands for.
	const KelpML::CFloatVector old = classifier->Centres()[0].Mean;
	EXPECT_EQ(classifier->CreateCluster({Etalon(pattern(3), false), Etalon(pattern(4), false)}), 0);
	expectCentre(classifier->Centres()[0],
	             meanOf({embedding(*classifier, pattern(3)), embedding(*classifier, pattern(4)), old}));
}

TEST_F(IDCardsClassifierTest, ADistanceEqualToTheThresholdIsAccepted)
{
	ASSERT_EQ(classifier->CreateCluster({Etalon(pattern(0), false)}), 0);
	const KelpML::CFloatVector other = embedding(*classifier, pattern(5));
	// The threshold must equal the classifier's distance to the last bit, so it is taken from the
	// library's own function. The plain loop confirms its value on the next line.
	const double distance = KelpML::CalcDistance(classifier->Centres()[0], other, KelpML::DF_Cosine);
	EXPECT_NEAR(distance, cosineDistance(classifier->Centres()[0].Mean, other), 1e-6);
	// The two pictures have to be clearly apart, or the refusal below would turn on rounding
	// noise.
	ASSERT_GT(distance, 0.002);
	const LObj::CPtr<IImage> image = TestImages::ColorImage(pattern(5));

	// nextafter() gives the largest double below the distance, so the two thresholds tried differ
	// by the smallest possible step and tell <= from <.
	classifier->SetThreshold(std::nextafter(distance, 0.0));
	expectUnknown(classifier->Classify(image.Ptr()));
	classifier->SetThreshold(distance);
	const CIdentityDocumentsClassificationResult result = classifier->Classify(image.Ptr());
	EXPECT_EQ(result.ClusterId, 0);
	EXPECT_FALSE(result.IsVerified);
	EXPECT_EQ(result.Quadrangle, CCardQuadrangle());

	// Learning follows the same rule as classifying. A second classifier is used for the refused
	// case because it gains a new kind there; in the first one that kind would then be at distance
	// 0 and spoil the check of equality.
	const LObj::CPtr<CIdentityDocumentsClassifier> fresh = newClassifier();
	fresh->CreateCluster({Etalon(pattern(0), false)});
	fresh->SetThreshold(std::nextafter(distance, 0.0));
	EXPECT_EQ(fresh->CreateCluster({Etalon(pattern(5), false)}), 1);
	classifier->SetThreshold(distance);
	// This merge moves the centre, and the measured distance no longer holds afterwards, so it
	// comes last.
	EXPECT_EQ(classifier->CreateCluster({Etalon(pattern(5), false)}), 0);
	EXPECT_EQ(classifier->Centres().Size(), 1);
}

TEST_F(IDCardsClassifierTest, CandidatesAreTheFiveNearestKindsNearestFirst)
{
	for (int kind = 0; kind < 2; kind++) {
		// A new index each time shows that the pictures are farther apart than the default
		// threshold; otherwise they would merge and the later counts would be off.
		ASSERT_EQ(classifier->CreateCluster({Etalon(pattern(10 * kind), false)}), kind);
	}
	const KelpML::CFloatVector query = embedding(*classifier, pattern(7));
	LObj::CArray<int> candidates;
	classifier->findNearestCluster(query, candidates);
	// Fewer kinds than the limit of five give a shorter list, without padding.
	EXPECT_EQ(candidates.Size(), 2);

	for (int kind = 2; kind < 7; kind++) {
		ASSERT_EQ(classifier->CreateCluster({Etalon(pattern(10 * kind), false)}), kind);
	}
	// The same array is passed again with two entries in it. Since five come back, the call
	// replaces the content and does not append.
	classifier->findNearestCluster(query, candidates);
	std::vector<int> order(7);
	std::iota(order.begin(), order.end(), 0);
	// The expected order is a full sort by the independent distance, of which the first five must
	// agree in order as well as in content.
	std::sort(order.begin(), order.end(), [&](int a, int b) {
		return cosineDistance(classifier->Centres()[a].Mean, query) <
		       cosineDistance(classifier->Centres()[b].Mean, query);
	});
	ASSERT_EQ(candidates.Size(), CIdentityDocumentsClassifier::topNCandidates);
	EXPECT_EQ(std::vector<int>(candidates.begin(), candidates.end()),
	          std::vector<int>(order.begin(), order.begin() + 5));
}

TEST_F(IDCardsClassifierTest, UpdatingAKindMovesItsCentreOnlyWhenAsked)
{
	ASSERT_EQ(classifier->CreateCluster({Etalon(pattern(0), false), Etalon(pattern(1), false)}), 0);
	ASSERT_EQ(classifier->CreateCluster({Etalon(pattern(20), false)}), 1);
	// Kept by value, as the later update replaces the centre and the expectation needs the old
	// one.
	const KelpML::CClusterCenter before = classifier->Centres()[1];
	const LObj::CArray<CEtalon> more = {Etalon(pattern(21), false), Etalon(Face(0), true),
	                                    Etalon(pattern(22), false)};
	// The result counts the samples given, the marked one included. The flag governs the centre
	// alone: the marked face still reaches the verifier, while the centre stays where it was.
	EXPECT_EQ(classifier->UpdateCluster(more, 1, false), 3);
	EXPECT_EQ(classifier->Centres()[1].Mean, before.Mean);
	EXPECT_EQ(classifier->Verifier().SampleCount(), 1);
	EXPECT_TRUE(classifier->Verifier().HasSamples(1));

	EXPECT_EQ(classifier->UpdateCluster({Etalon(pattern(21), false), Etalon(pattern(22), false)}, 1, true),
	          2);
	// The centre before the first update takes part here, which also shows that the first update
	// left no trace in it.
	expectCentre(classifier->Centres()[1], meanOf({embedding(*classifier, pattern(21)),
	                                               embedding(*classifier, pattern(22)), before.Mean}));
	EXPECT_EQ(classifier->Centres().Size(), 2);
}

TEST_F(IDCardsClassifierTest, BadInputIsAContractViolationAndTeachesNothing)
{
	ASSERT_EQ(classifier->CreateCluster({Etalon(pattern(0), false)}), 0);
	const LObj::CArray<KelpML::CClusterCenter> centres = classifier->Centres();
	CEtalon noImage;
	noImage.IsForVerification = true;
	// The good, marked sample comes first on purpose. If samples were learnt one by one as they
	// are checked, it would already be in the verifier when the second one fails.
	const LObj::CArray<CEtalon> withoutImage = {Etalon(Face(1), true), noImage};
	struct CCase
	{
		const char* Name;
		std::function<void()> Call;
		const char* Check;
	};
	const CCase cases[] = {
	    {"no samples", [&] { classifier->CreateCluster({}); }, "etalons.IsEmpty"},
	    {"no samples to add", [&] { classifier->UpdateCluster({}, 0, true); }, "etalons.IsEmpty"},
	    {"a sample without image", [&] { classifier->CreateCluster(withoutImage); }, "Image != nullptr"},
	    {"one added without image", [&] { classifier->UpdateCluster(withoutImage, 0, false); },
	     "Image != nullptr"},
	    {"one added to the centre without image", [&] { classifier->UpdateCluster(withoutImage, 0, true); },
	     "Image != nullptr"},
	    {"a negative kind", [&] { classifier->UpdateCluster({Etalon(pattern(1), false)}, -1, true); },
	     "clusterId >= 0"},
	    {"a kind beyond the centres",
	     [&] { classifier->UpdateCluster({Etalon(pattern(1), false)}, 1, false); },
	     "clusterId < centres.Size()"},
	    {"no image to classify", [&] { classifier->Classify(nullptr); }, "image != nullptr"},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		ExpectInternalError(c.Call, c.Check);
		// Checked after every case, so a call that changes something is reported under its own
		// name and not under a later one.
		ASSERT_EQ(classifier->Centres().Size(), 1);
		EXPECT_EQ(classifier->Centres()[0].Mean, centres[0].Mean);
		EXPECT_EQ(classifier->Verifier().SampleCount(), 0);
	}
}

TEST(IDCardsClassifierNetworkTest, AnOutputOfAnotherLengthThanStatedTeachesNothing)
{
	// The folder states 217 features while the network delivers 216. The classifier is still
	// created; the contradiction shows when the first embedding is computed.
	const CPatterns patterns(false, TinyGeometry(), TinyGeometry().FeaturesSize() + 1);
	const LObj::CPtr<CIdentityDocumentsClassifier> classifier = newClassifier();
	ExpectInternalError([&] { classifier->CreateCluster({Etalon(Face(0), true)}); },
	                    "GetDataSize() == featuresSize");
	EXPECT_EQ(classifier->Centres().Size(), 0);
	// The sample is marked, so it would have been added to the verifier had that happened before
	// the embedding was checked.
	EXPECT_EQ(classifier->Verifier().SampleCount(), 0);
}

TEST_F(IDCardsClassifierTest, CentroidsArchiveRefusesWhatItCannotHold)
{
	ASSERT_EQ(classifier->CreateCluster({Etalon(pattern(0), false)}), 0);
	ASSERT_EQ(classifier->CreateCluster({Etalon(pattern(30), false)}), 1);
	const CBytes valid = stored(*classifier, centroids);
	const LObj::CPtr<CIdentityDocumentsClassifier> target = newClassifier();
	load(*target, centroids, valid);
	ASSERT_EQ(target->Centres().Size(), 2);
	EXPECT_EQ(target->Centres()[1].Mean, classifier->Centres()[1].Mean);
	// Storing what was loaded must give the same bytes. The rest of the test relies on this: it
	// compares bytes to see whether the target has changed.
	EXPECT_EQ(stored(*target, centroids), valid);

	const auto withHeader = [](int version, int count, const std::function<void(LObj::CArchive&)>& centres) {
		return StoredBytes(L"kinds.dat", [&](LObj::CArchive& archive) {
			// Writes the archive's layout by hand, the version, a 32-bit count and then the
			// centres, so that each field can be wrong on its own. The valid version is 0.
			archive.WriteSmallValue(version);
			archive << int32_t{count};
			centres(archive);
		});
	};
	const int size = classifier->FeaturesSize();
	const auto centreOfLength = [](int length) {
		return [length](LObj::CArchive& archive) {
			archive << KelpML::CClusterCenter(KelpML::CFloatVector(length, 0.5f));
		};
	};
	struct CCase
	{
		const char* Name;
		CBytes Bytes;
		const LObj::CError& Error;
	};
	// Every case has a single flaw and is otherwise well formed, so the expected error can be due
	// to nothing else. The lengths miss the network's feature count by one in either direction.
	const CCase cases[] = {
	    {"newer version", withHeader(1, 1, centreOfLength(size)), LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"negative count", withHeader(0, -1, centreOfLength(size)), LObj::ERR_BAD_ARCHIVE},
	    {"a shorter centre", withHeader(0, 1, centreOfLength(size - 1)), LObj::ERR_BAD_ARCHIVE},
	    {"a longer centre", withHeader(0, 1, centreOfLength(size + 1)), LObj::ERR_BAD_ARCHIVE},
	    {"a centre without dispersions",
	     withHeader(0, 1,
	                [size](LObj::CArchive& archive) {
		                KelpML::CClusterCenter centre(KelpML::CFloatVector(size, 1.f));
		                // The means have the right length here; just the dispersions are empty, so
		                // checking the means is not enough.
		                centre.Disp = KelpML::CFloatVector();
		                archive << centre;
	                }),
	     LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		ExpectCheckError([&] { load(*target, centroids, c.Bytes); }, c.Error,
		                 LObj::CUnicodeString(L"kinds.dat"));
		// The target held two kinds before the failed load and must still hold them: loading
		// replaces the centres completely or not at all.
		EXPECT_EQ(stored(*target, centroids), valid);
	}
	// Every proper prefix of a good archive is tried, from the empty one to the one lacking its
	// last byte. The kind of error depends on where the cut falls, so any exception will do, but
	// the content must survive each time.
	for (size_t length = 0; length < valid.size(); length++) {
		SCOPED_TRACE(length);
		EXPECT_ANY_THROW(load(*target, centroids,
		                      CBytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length))));
		ASSERT_EQ(stored(*target, centroids), valid);
	}
}

// Three card designs learnt as kinds, verified on photographs by their TARF triplets.
class IDCardsVerificationTest : public testing::Test
{
protected:
	static constexpr int designB = 1;

	CPatterns patterns{true};
	LObj::CPtr<CIdentityDocumentsClassifier> classifier = newClassifier();

	// Kind 0 has no marked sample; kinds 1 and 2 two each of three.
	void learnDesigns(IIdentityDocumentsClassifier& target) const
	{
		for (int design = 0; design < 3; design++) {
			cv::Mat darker;
			// Scales all levels by 0.9 without an offset: 200 becomes 180.
			Face(design).convertTo(darker, -1, 0.9, 0);
			cv::Mat smaller;
			// A face of 856 × 540 becomes 642 × 405. The sample's quadrangle is taken from the
			// smaller image, so it still spans the whole card.
			cv::resize(Face(design), smaller, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
			const bool marked = design != 0;
			const LObj::CArray<CEtalon> etalons = {Etalon(Face(design), marked), Etalon(darker, false),
			                                       Etalon(smaller, marked)};
			// The returned index ties kinds to designs for all the tests below. It also proves
			// that a design's three samples make one kind and that different designs do not merge.
			ASSERT_EQ(target.CreateCluster(etalons), design);
		}
	}

	// Slightly tilted: the verification's similarity does not follow a perspective.
	static TestImages::CCardScene photograph(int design, uint64_t seed)
	{
		return TestImages::PhotographCard(Face(design), cv::Size(1000, 750),
		                                  TestImages::TCardBackground::Textured, seed, 4);
	}
};

TEST_F(IDCardsVerificationTest, APhotographOfADesignIsVerifiedWithTheCardsOutline)
{
	learnDesigns(*classifier);
	EXPECT_FALSE(classifier->Verifier().HasSamples(0));
	for (const uint64_t seed : {1, 2, 3}) {
		SCOPED_TRACE(seed);
		const TestImages::CCardScene scene = photograph(designB, seed);
		const CIdentityDocumentsClassificationResult result =
		    classifier->Classify(TestImages::ColorImage(scene.Image).Ptr());
		EXPECT_EQ(result.ClusterId, designB);
		EXPECT_TRUE(result.IsVerified);
		for (int corner = 0; corner < 4; corner++) {
			// The outline is compared corner by corner, so the order of the corners counts too.
			// Six pixels on a picture of 1000 × 750 leave room for the tilt that the similarity
			// cannot follow.
			EXPECT_NEAR(result.Quadrangle[corner].x, scene.Corners[static_cast<size_t>(corner)].x, 6)
			    << corner;
			EXPECT_NEAR(result.Quadrangle[corner].y, scene.Corners[static_cast<size_t>(corner)].y, 6)
			    << corner;
		}
	}
}

TEST_F(IDCardsVerificationTest, ADegradedImageFallsBackToTheNearestKindWithinTheThreshold)
{
	learnDesigns(*classifier);
	cv::Mat degraded;
	// The kernel size is derived from the sigma of 12. Such a blur wipes out the fine detail
	// verification needs, while the embedding still finds the right kind nearest, as asserted
	// below.
	cv::GaussianBlur(Face(designB), degraded, cv::Size(0, 0), 12);
	const LObj::CPtr<IImage> image = TestImages::ColorImage(degraded);
	const KelpML::CFloatVector features = embedding(*classifier, degraded);
	LObj::CArray<int> candidates;
	classifier->findNearestCluster(features, candidates);
	ASSERT_EQ(candidates[0], designB);
	const double distance = KelpML::CalcDistance(classifier->Centres()[designB], features, KelpML::DF_Cosine);

	// With the threshold at the distance itself the kind is accepted on the embedding alone: it
	// has an id, but no verification and no outline.
	classifier->SetThreshold(distance);
	CIdentityDocumentsClassificationResult result = classifier->Classify(image.Ptr());
	EXPECT_EQ(result.ClusterId, designB);
	EXPECT_FALSE(result.IsVerified);
	EXPECT_EQ(result.Quadrangle, CCardQuadrangle());
	// A threshold 0.1 % lower takes the fallback away, and since verification does not help
	// either, the picture is unknown.
	classifier->SetThreshold(distance * 0.999);
	expectUnknown(classifier->Classify(image.Ptr()));
}

TEST_F(IDCardsVerificationTest, BothArchivesRestoreTheClassifierInEitherOrder)
{
	learnDesigns(*classifier);
	// Centres and verification samples are stored separately, so a restored classifier needs both
	// loads.
	const CBytes centres = stored(*classifier, centroids);
	const CBytes verification = stored(*classifier, samples);
	std::vector<LObj::CPtr<IImage>> images;
	// Design 0 has no verification samples, design 1 has.
	for (const int design : {0, 1}) {
		images.push_back(
		    TestImages::ColorImage(photograph(design, 10 + static_cast<uint64_t>(design)).Image));
	}
	std::vector<CIdentityDocumentsClassificationResult> expected;
	for (const auto& image : images) {
		expected.push_back(classifier->Classify(image.Ptr()));
	}
	// Makes sure that the comparison covers a verified result; two classifiers that verify nothing
	// would agree as well.
	EXPECT_TRUE(expected[1].IsVerified);
	for (const bool centresFirst : {true, false}) {
		SCOPED_TRACE(centresFirst);
		const LObj::CPtr<CIdentityDocumentsClassifier> restored = newClassifier();
		// In the second round the samples arrive before there are any centres, so loading them
		// must not require their kinds to exist yet, and loading the centres must not drop them.
		load(*restored, centresFirst ? centroids : samples, centresFirst ? centres : verification);
		load(*restored, centresFirst ? samples : centroids, centresFirst ? verification : centres);
		for (size_t i = 0; i < images.size(); i++) {
			const CIdentityDocumentsClassificationResult result = restored->Classify(images[i].Ptr());
			EXPECT_EQ(result.ClusterId, expected[i].ClusterId);
			EXPECT_EQ(result.IsVerified, expected[i].IsVerified);
			// The outlines are compared exactly: restored samples have to lead to the same
			// computation, not to a similar one.
			EXPECT_EQ(result.Quadrangle, expected[i].Quadrangle);
		}
	}
}

} // namespace
