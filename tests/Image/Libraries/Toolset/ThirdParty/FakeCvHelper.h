#pragma once
// What the fake helper library records of each call of its exports.

struct CFakeCall
{
	const char* Export;
	void* Object;  // created or released; null for the module hooks
	void* Manager; // the current memory manager during the call
};

using TFakeCallCount = int (*)();
using TFakeCall = CFakeCall (*)(int index);
using TFakeClearCalls = void (*)();
using TFakeThrowOnDeinitialize = void (*)(bool);
