#pragma once
// A file for text logs too long to keep: it counts the lines written to it, keeps the first and the
// last, and hands every line (without its "\n") to an observer when one is given.

#include <LObj/File.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace TestSupport {

class CLineCountingFile : public LObj::CBaseFile
{
public:
	using TObserver = std::function<void(std::string_view line)>;

	explicit CLineCountingFile(TObserver observer = nullptr) : observer(std::move(observer)) {}

	int64_t LineCount() const { return lineCount; }
	const std::string& FirstLine() const { return firstLine; }
	const std::string& LastLine() const { return lastLine; }
	// What follows the last "\n".
	const std::string& Unfinished() const { return pending; }

	LObj::CUnicodeString GetFileName() const override { return L"lines.log"; }
	int Read(void*, int) override { return 0; }
	void Write(const void* buffer, int count) override
	{
		std::string_view text(static_cast<const char*>(buffer), count);
		length += count;
		for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
			if (pending.empty()) {
				finishLine(text.substr(0, end));
			} else {
				pending.append(text.substr(0, end));
				finishLine(pending);
				pending.clear();
			}
			text.remove_prefix(end + 1);
		}
		pending.append(text);
	}
	int64_t GetPosition() const override { return length; }
	int64_t Seek(int64_t, TSeekPosition) override { return length; }
	void SetLength(int64_t) override {}
	int64_t GetLength() const override { return length; }
	void Abort() override {}
	void Flush() override {}
	void Close() override {}

private:
	TObserver observer;
	int64_t lineCount = 0;
	int64_t length = 0;
	std::string firstLine;
	std::string lastLine;
	std::string pending;

	void finishLine(std::string_view line)
	{
		if (lineCount == 0) {
			firstLine = line;
		}
		lineCount++;
		if (observer) {
			observer(line);
		}
		lastLine = line;
	}
};

} // namespace TestSupport
