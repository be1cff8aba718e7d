#pragma once
// What a classifier is trained on: per training image the hypotheses the generators made, each
// labelled with its true class (-1 until set), with the reader context that keeps their pages alive;
// the dump of all images; and the training data of one run (the dump, the trainer's log streams and
// its settings). None of these is stored.

#include <FieldHypotheses.h>
#include <IDReaderContext.h>

#include <Image/IDReader.h>

#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/TextStream.h>

namespace Image::IDReader {

class CImageHypothesesDump : public virtual LObj::IObject
{
public:
	// Every hypothesis unlabelled (-1).
	CImageHypothesesDump(const CFieldHypotheses& hypotheses, const CContext* context);

	int GetHypothesesCount() const { return hypotheses.Size(); }
	// Index i of [0, GetHypothesesCount()) in all three; any class value is accepted.
	const IFieldHypothesis* GetHypothesis(int index) const;
	int GetClass(int index) const;
	void SetClass(int index, int classIndex);
	const CContext* GetContext() const { return context.Ptr(); }

private:
	CFieldHypotheses hypotheses;
	LObj::CArray<int> classes;
	LObj::CPtr<const CContext> context;

	int checked(int index) const;
};

class CHypothesesDump : public virtual LObj::IObject
{
public:
	// Appends a reference; the dump must be given.
	void AddInformation(const CImageHypothesesDump* dump);
	int GetImagesCount() const { return imageDumps.Size(); }
	LObj::CPtr<const CImageHypothesesDump> operator[](int index) const;

	// The image dumps [Begin, End), shared: an empty interval gives an empty dump wherever it lies,
	// another must satisfy 0 <= Begin <= End <= GetImagesCount().
	LObj::CPtr<CHypothesesDump> CreateSubdump(const LObj::CInterval<int>& interval) const;
	// The image dumps whose index is in the set, in increasing order; every index must be below
	// GetImagesCount().
	LObj::CPtr<CHypothesesDump> CreateSubdump(const LObj::CDynamicBitSet<>& indices) const;

private:
	LObj::CArray<LObj::CPtr<const CImageHypothesesDump>> imageDumps;
};

class CClassifierTrainingData
{
public:
	// The dump and the main log must be given; the verbose log may be null. The streams are not owned.
	CClassifierTrainingData(const CHypothesesDump* dump, LObj::CTextStream* mainLog,
	                        LObj::CTextStream* verboseLog, THypothesesClassifier classifierKind,
	                        bool tuneParameters);

	const CHypothesesDump* GetDump() const { return dump.Ptr(); }
	LObj::CTextStream* GetMainLog() const { return mainLog; }
	LObj::CTextStream* GetVerboseLog() const { return verboseLog; }
	THypothesesClassifier GetClassifierKind() const { return classifierKind; }
	bool ShouldTuneParameters() const { return tuneParameters; }

private:
	LObj::CPtr<const CHypothesesDump> dump;
	LObj::CTextStream* mainLog;
	LObj::CTextStream* verboseLog;
	THypothesesClassifier classifierKind;
	bool tuneParameters;
};

} // namespace Image::IDReader
