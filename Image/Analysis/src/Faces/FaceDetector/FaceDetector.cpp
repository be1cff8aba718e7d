/*
 * Finds face rectangles either with a neural network or with an OpenCV cascade, as the mode in the
 * parameters says. The constructor loads the network if its file exists and otherwise insists on
 * the cascade file, so a detector that was built had at least one of the two. DetectFaces passes
 * the work to one of the two methods, which both put the best face first, and may then cut the
 * list to that face. The network method appends to the caller's list, while the cascade method
 * replaces it.
 */
#include "FaceDetector.h"

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <OpenCVManager.h>
#include <OpenCVWrapper.h>

#include <KelpML/Dnn/DenseDetection.h>

#include <LObj/FileSystem.h>
#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CFaceDetector, L"Image.Analysis.FaceDetector");
LOBJ_REGISTER_CLASS(CFaceDetectorParams, L"Image.Analysis.FaceDetectorParams");

const LObj::CUnicodeString cnnModelName = L"Image.FaceDetector.cnnmodel";

namespace {

constexpr float MinConfidence = 0.5f;

LObj::CPtr<CImageAnalysisPatternsManager> patternsManager()
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	return patterns;
}

// The network, or null when its file is not there at all.
LObj::CPtr<Cnn::IStorage> loadNetworkIfPresent(CImageAnalysisPatternsManager& patterns)
{
	try {
		return patterns.LoadMutableExportedCnn(cnnModelName);
	} catch (const LObj::CFileException& exception) {
		// The file name is compared as well as the error type, so that only the absence of the
		// model itself counts as no network; another missing file or a read error still goes to
		// the caller.
		if (exception.Type() != LObj::FET_FileNotFound || exception.FileName() != cnnModelName) {
			throw;
		}
		return nullptr;
	}
}

int roundHalfAway(double value)
{
	return static_cast<int>(std::lround(value));
}

// Sorts rectangles from the largest area to the smallest, which puts the best cascade detection
// first.
struct CLargerArea
{
	bool Predicate(const LObj::CRect& first, const LObj::CRect& second) const
	{
		return first.Area() > second.Area();
	}
	bool IsEqual(const LObj::CRect& first, const LObj::CRect& second) const
	{
		return first.Area() == second.Area();
	}
	void Swap(LObj::CRect& first, LObj::CRect& second) const { std::swap(first, second); }
};

} // namespace

CFaceDetector::CFaceDetector()
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = patternsManager();
	network = loadNetworkIfPresent(*patterns);
	if (network != nullptr) {
		runner.SetCnn(network.Ptr());
		return;
	}
	// Without the network the cascade is all the detector has.
	const LObj::CUnicodeString cascade = patterns->GetOpenCVFaceCascadeFilename();
	// Checked only when there is no network; with a network the cascade may be missing, and
	// DetectFacesOpenCv looks for it again when it is used.
	if (!LObj::FileSystem::AccessFile(cascade)) {
		LObj::ThrowFileException(LObj::FET_FileNotFound, cnnModelName + L" or " + cascade);
	}
}

void CFaceDetector::DetectFaces(const IImage* image, LObj::CArray<LObj::CRect>& faces,
                                IFaceDetectorParams* params) const
{
	// Stands in for null parameters, and must outlive the reference taken below.
	const CFaceDetectorParams defaults;
	const IFaceDetectorParams& used =
	    params != nullptr ? *params : static_cast<const IFaceDetectorParams&>(defaults);
	int kept = 0; // the caller's rectangles that stay in front
	if (used.GetMode() == FDM_OpenCv) {
		DetectFacesOpenCv(image, faces, 1.1, 3, LObj::CSize(0, 0), LObj::CSize(0, 0));
	} else {
		// The count has to be taken before the call, since the network adds its faces behind those
		// already in the list. In the cascade branch it stays 0 because the old content is
		// dropped.
		kept = faces.Size();
		DetectFacesNeuralNet(image, faces);
	}
	// The best detection is the first one this call added: the most confident or the largest.
	if (used.GetOptionBestDetectionOnly() && faces.Size() > kept + 1) {
		// With 2 rectangles from the caller and 3 added by the network, 5 > 3 holds and the list
		// is cut to 3: the caller's two and the most confident new one.
		faces.SetSize(kept + 1);
	}
}

void CFaceDetector::DetectFacesNeuralNet(const IImage* image, LObj::CArray<LObj::CRect>& faces) const
{
	LOBJ_CHECK(image != nullptr);
	// The network mode does not fall back to the cascade: without a model it raises the file
	// error.
	if (network == nullptr) {
		LObj::ThrowFileException(LObj::FET_FileNotFound, cnnModelName);
	}
	runner.SetInput(image);
	runner.RunOnce(false);
	const double width = image->GetImageInfo()->GetWidth();
	const double height = image->GetImageInfo()->GetHeight();

	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr);
	// The values are copied into a float array below, so another data type must not get that far.
	LOBJ_CHECK(output->GetDataType() == KelpML::CT_Float);
	LObj::CArray<float> values;
	values.SetSize(output->GetDataSize());
	output->CopyTo(values.GetPtr());

	LObj::CArray<KelpML::DenseDetection::CObjDet> detections;
	KelpML::DenseDetection::CObjDet::ReadFrom(values.GetPtr(), values.Size(), detections, false);
	// Sorting comes before the faces are added, because DetectFaces takes the first added one as
	// the best.
	LObj::doQuickSort(detections.GetPtr(), detections.Size(),
	                  LObj::DescendingByMember<KelpML::DenseDetection::CObjDet, float,
	                                           &KelpML::DenseDetection::CObjDet::Conf>());
	for (const KelpML::DenseDetection::CObjDet& detection : detections) {
		// The threshold is strict: a confidence of exactly 0.5 is dropped.
		if (detection.Conf > MinConfidence) {
			// The detections are fractions of the image's sides. At width 640, Left 0.25 and Right
			// 0.5 give 160 and 320 + 1 = 321; the added one keeps a box whose edges round to the
			// same pixel from being empty.
			faces.Add(LObj::CRect(
			    roundHalfAway(detection.Left * width), roundHalfAway(detection.Top * height),
			    roundHalfAway(detection.Right * width) + 1, roundHalfAway(detection.Bottom * height) + 1));
		}
	}
}

void CFaceDetector::DetectFacesOpenCv(const IImage* image, LObj::CArray<LObj::CRect>& faces,
                                      double scaleFactor, int minNeighbours, LObj::CSize minSize,
                                      LObj::CSize maxSize) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	CGrayImageWrapper wrapper;
	wrapper.SetImage(gray.Ptr());

	const COpenCvObjectHolder<cvHelper::ICascadeClassifier> classifier = CreateOpenCVCascadeClassifier();
	const LObj::CUnicodeString cascade = patternsManager()->GetOpenCVFaceCascadeFilename();
	if (!LObj::FileSystem::AccessFile(cascade)) {
		LObj::ThrowFileException(LObj::FET_FileNotFound, cascade);
	}
	const LObj::CString cascadePath = LObj::Utf8FromUnicode(cascade);
	// The file exists at this point, so a failed load is reported as a generic file error and not
	// as a missing file.
	if (!classifier.Call([&](cvHelper::ICascadeClassifier& c) { return c.Load(cascadePath.Ptr()); })) {
		LObj::ThrowFileException(LObj::FET_Generic, cascade);
	}
	const cvHelper::CCascadeParams cascadeParams{
	    scaleFactor, minNeighbours, {minSize.cx, minSize.cy}, {maxSize.cx, maxSize.cy}};
	// Results are gathered in a separate list, so an error during detection leaves the caller's
	// list as it was.
	LObj::CArray<LObj::CRect> found;
	classifier.Call([&](cvHelper::ICascadeClassifier& c) {
		c.Detect(wrapper.GetImageView(), cascadeParams);
		for (int i = 0; i < c.GetResultCount(); i++) {
			const cvHelper::CCascadeRect face = c.GetResult(i);
			found.Add(LObj::CRect(face.x, face.y, face.x + face.width, face.y + face.height));
		}
	});
	LObj::doQuickSort(found.GetPtr(), found.Size(), CLargerArea());
	faces = std::move(found);
}

} // namespace Image
