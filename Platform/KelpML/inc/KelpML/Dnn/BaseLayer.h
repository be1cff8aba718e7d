#pragma once
// The base of every network layer. A layer has a name, numbered inputs (each linked to an output
// of another layer by that layer's name) and numbered outputs. The network calls Reshape when its
// input shapes change (the layer fills outputDescs from inputDescs) and RunOnce on every run (the
// layer computes outputBlobs from inputBlobs). Networks run forward only: BackwardOnce and
// LearnOnce raise the internal error unless a layer overrides them.

#include <KelpML/Dnn/Blob.h>
#include <KelpML/Dnn/BlobDesc.h>
#include <KelpML/Dnn/MathEngine.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace LObj {
class CArchive;
}

namespace KelpML {

class CDnn;

class CBaseLayer : public virtual LObj::IObject
{
public:
	CBaseLayer(IMathEngine& engine, const char* name);
	~CBaseLayer() override;
	CBaseLayer(const CBaseLayer&) = delete;
	CBaseLayer& operator=(const CBaseLayer&) = delete;

	const LObj::CString& GetName() const { return name; }
	// A layer that belongs to a network keeps its name.
	void SetName(const char* newName);
	IMathEngine& MathEngine() const { return engine; }
	// The network the layer was added to, or null.
	CDnn* GetDnn() const { return dnn; }

	// Links input `inputNumber` to output `outputNumber` of the layer named `inputName`.
	void Connect(int inputNumber, const char* inputName, int outputNumber = 0);
	void Connect(int inputNumber, const CBaseLayer& layer, int outputNumber = 0);
	void Connect(const char* inputName) { Connect(0, inputName); }
	void Connect(const CBaseLayer& layer) { Connect(0, layer); }
	int GetInputCount() const { return inputLinks.Size(); }
	// The layer feeding input `number` and which of its outputs.
	const LObj::CString& GetInputName(int number) const { return inputLinks[number].Name; }
	int GetInputOutputNumber(int number) const { return inputLinks[number].OutputNumber; }
	// The number of outputs, known once the network is built: 1 for most layers.
	virtual int GetOutputCount() const { return 1; }
	// The multiply-adds of one run at the shapes of the last Reshape. Layers that do a few
	// operations per element answer 0: the bound on their outputs bounds their work too.
	virtual double GetMultiplyAdds() const { return 0; }

	bool IsLearningEnabled() const { return isLearningEnabled; }
	void EnableLearning() { isLearningEnabled = true; }
	void DisableLearning() { isLearningEnabled = false; }

	// Version and the learning flag; layers with parameters write their own part (with its own
	// version) after it. The name and the links are the network's: its archive holds them beside
	// each layer's own form, so that a layer whose form leaves this part out keeps them too.
	void Serialize(LObj::CArchive& archive) override;

	// The shapes and blobs of the last run (for inspection; the network owns them).
	const LObj::CArray<CBlobDesc>& GetInputDescs() const { return inputDescs; }
	const LObj::CArray<CBlobDesc>& GetOutputDescs() const { return outputDescs; }
	LObj::CPtr<CDnnBlob> GetOutputBlob(int number) const { return outputBlobs[number]; }

protected:
	// Shapes of the inputs; Reshape fills outputDescs (sized to the output count, float by default).
	LObj::CArray<CBlobDesc> inputDescs;
	LObj::CArray<CBlobDesc> outputDescs;
	// The blobs of the run; a layer may set an output blob in Reshape (it then keeps it), the network
	// creates the others from outputDescs.
	LObj::CArray<LObj::CPtr<CDnnBlob>> inputBlobs;
	LObj::CArray<LObj::CPtr<CDnnBlob>> outputBlobs;
	// Trained parameters (filters, weights, free terms), by index of the layer's own choosing.
	LObj::CArray<LObj::CPtr<CDnnBlob>> paramBlobs;

	virtual void Reshape() = 0;
	virtual void RunOnce() = 0;
	virtual void BackwardOnce();
	virtual void LearnOnce();

	// Makes the network reshape this layer before its next run.
	void ForceReshape() { isReshapeNeeded = true; }
	// Raises ERR_DNN_INCONSISTENT_SHAPES with this layer's name unless the condition holds.
	void CheckShape(bool condition, const wchar_t* what) const;
	void CheckInputCount(int count) const;
	// The float data of input or output blob `number` on the CPU engine.
	const float* inputData(int number) const;
	float* outputData(int number) const;
	// A parameter blob, or null when the index has none.
	LObj::CPtr<CDnnBlob> getParam(int index) const;
	void setParam(int index, const LObj::CPtr<CDnnBlob>& blob);

private:
	struct CInputLink
	{
		LObj::CString Name;
		int OutputNumber = 0;
	};

	IMathEngine& engine;
	LObj::CString name;
	CDnn* dnn = nullptr;
	LObj::CArray<CInputLink> inputLinks;
	bool isLearningEnabled = true;
	bool isReshapeNeeded = true;

	friend class CDnn;
};

} // namespace KelpML
