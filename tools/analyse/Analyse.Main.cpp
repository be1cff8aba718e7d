// The host tool: loads the module as the engine does and runs a verb on it.
//   analyse --list | --help | [options] VERB [ARGUMENTS…]
// Exit status: 0 success, 1 a failure while running, 2 a wrong command line (one line on stderr).

#include "Analyse.VerbHelp.h"
#include "Analyse.Verbs.h"

#include <ModelPackage.h>

#include <LObj/Errors.h>
#include <LObj/FileSystem.h>
#include <LObj/Module.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>
#include <LObj/Trace.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Turns the command line into one action: printing help, listing the module's registered class
// names or running a verb. The options before the verb are applied as they are read, and the
// module is loaded only once the verb and the module's path have been checked. Failures travel as
// exceptions to main, which prints them on standard error and chooses the exit status; otherwise
// the status is what the verb returns. The --patterns folder is kept outside run so that main can
// still name it after run has been left.
constexpr int usageStatus = 2;
// The file exception of a file to read that does not exist.
constexpr int fileNotFound = 2;

// The folder given by --patterns, searched before the package's models/.
std::string& patternsFolder()
{
	// Empty until run sees --patterns; missingFileText reads it later for its message.
	static std::string folder;
	return folder;
}

// A missing file in words. The files of the command line are checked before the run, so a relative
// name is trained data looked up in the patterns folders, which the text names.
std::string missingFileText(const std::string& name)
{
	if (name.starts_with("/")) {
		return "file not found: " + name;
	}
	// The folders are listed in search order, the one from --patterns first.
	std::string folders = LObj::Utf8FromUnicode(ModelPackage::Folder());
	if (!patternsFolder().empty()) {
		folders = patternsFolder() + ", " + folders;
	}
	return "model file " + name + " not found in the patterns folders: " + folders;
}

void printHelp()
{
	std::printf("Usage: analyse [options] VERB [ARGUMENTS...]\n"
	            "       analyse --list    every registered class name of the module, one a line, sorted\n"
	            "       analyse --help    this text\n"
	            "\nOptions:\n"
	            "  --module FILE      the module to load (default: libImageAnalysis.so beside the platform)\n"
	            "  --settings FILE    a settings file to fill the settings store with\n"
	            "  --patterns DIR     a folder of trained data, searched before the repository's models/\n"
	            "  --trace            print the platform's traces to standard error\n"
	            "\nVerbs:\n");
	// The list comes from the registered verbs, so a new verb appears here without a change to
	// this text.
	for (const Analyse::CVerb& verb : Analyse::Verbs()) {
		std::printf("  %s %s\n      %s\n", verb.Name, verb.Arguments, verb.Summary);
	}
	std::printf("\nanalyse VERB --help shows the verb's options and output fields.\n");
}

void printVerbHelp(const Analyse::CVerb& verb)
{
	std::printf("Usage: analyse [options] %s %s\n\n%s\n", verb.Name, verb.Arguments, verb.Summary);
	// A null help text leaves just the usage line and the summary.
	if (const char* help = Analyse::VerbHelp(verb.Name)) {
		std::printf("\n%s", help);
	}
}

// Loads the module for the lifetime of the object.
class CLoadedModule
{
public:
	explicit CLoadedModule(const LObj::CUnicodeString& path) : module(LObj::LoadModule(path)) {}
	~CLoadedModule() { LObj::UnloadModule(module); }
	// Not copyable, because two objects with the same handle would unload the module twice.
	CLoadedModule(const CLoadedModule&) = delete;
	CLoadedModule& operator=(const CLoadedModule&) = delete;

private:
	LObj::TModuleHandle module;
};

int run(const std::vector<std::string>& arguments)
{
	// The default path, which --module replaces; it is not checked until the options have been
	// read.
	LObj::CUnicodeString modulePath = LObj::FileSystem::BuildModulePath(L"ImageAnalysis");
	ModelPackage::UsePatterns();
	bool list = false;
	size_t next = 0;
	// Stops at the first argument without leading dashes, so later options belong to the verb: in
	// "--trace match --lsh A B" the loop ends at index 1, and match receives "--lsh A B".
	for (; next < arguments.size() && arguments[next].starts_with("--"); next++) {
		const std::string& option = arguments[next];
		// Advances next past the value, which the loop would otherwise take for the verb or
		// another option. With --patterns at index 0, the value is read at 1 and the loop goes on
		// at 2.
		const auto value = [&]() {
			if (next + 1 >= arguments.size()) {
				throw Analyse::CUsageError(option + " needs a value");
			}
			return arguments[++next];
		};
		if (option == "--help") {
			printHelp();
			// Returns at once: arguments after --help are not examined.
			return 0;
		} else if (option == "--list") {
			list = true;
		} else if (option == "--module") {
			modulePath = LObj::UnicodeFromUtf8(Analyse::RequireFile(value()));
		} else if (option == "--settings") {
			LObj::LoadSetupFile(LObj::UnicodeFromUtf8(Analyse::RequireFile(value())));
		} else if (option == "--patterns") {
			const std::string folder = value();
			if (!LObj::FileSystem::AccessDir(LObj::UnicodeFromUtf8(folder))) {
				throw Analyse::CUsageError("no such folder: " + folder);
			}
			ModelPackage::UsePatterns(LObj::UnicodeFromUtf8(folder));
			patternsFolder() = folder;
		} else if (option == "--trace") {
			LObj::SetTraceSink([](const LObj::CUnicodeString& line) {
				std::fprintf(stderr, "%s\n", LObj::Utf8FromUnicode(line).c_str());
			});
		} else {
			throw Analyse::CUsageError("unknown option: " + option);
		}
	}
	const Analyse::CVerb* verb = nullptr;
	if (!list) {
		if (next >= arguments.size()) {
			throw Analyse::CUsageError("no verb given (see analyse --help)");
		}
		verb = Analyse::FindVerb(arguments[next]);
		if (verb == nullptr) {
			throw Analyse::CUsageError("unknown verb: " + arguments[next]);
		}
		next++;
		// Searches everything after the verb, and does so before the module is loaded, so a verb's
		// help needs no module.
		if (std::find(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end(), "--help") !=
		    arguments.end()) {
			printVerbHelp(*verb);
			return 0;
		}
	} else if (next < arguments.size()) {
		throw Analyse::CUsageError("--list takes no verb");
	}
	// Checked here so that a wrong path counts as a command line mistake with status 2, before
	// loading is tried.
	if (!LObj::FileSystem::AccessFile(modulePath)) {
		throw Analyse::CUsageError("no such file: " + LObj::Utf8FromUnicode(modulePath));
	}

	// Must be a named local: it stays alive until the names are printed or the verb has returned
	// or thrown, and only then unloads the module.
	const CLoadedModule module(modulePath);
	if (list) {
		LObj::CArray<LObj::CUnicodeString> names;
		LObj::GetRegisteredObjectNames(names);
		for (const LObj::CUnicodeString& name : names) {
			std::printf("%s\n", LObj::Utf8FromUnicode(name).c_str());
		}
		return 0;
	}
	return verb->Run(
	    std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end()));
}

} // namespace

int main(int argc, char** argv)
{
	try {
		// Skips the program's name, so index 0 in run is the first real argument.
		return run(std::vector<std::string>(argv + 1, argv + argc));
	} catch (const Analyse::CUsageError& error) {
		std::fprintf(stderr, "analyse: %s\n", error.what());
		return usageStatus;
	} catch (const LObj::CFileException& error) {
		const std::string name = LObj::Utf8FromUnicode(error.FileName());
		// Only a file that was not found gets the longer text with the folders; other file errors
		// keep their own.
		std::fprintf(stderr, "analyse: %s\n",
		             error.Type() == fileNotFound ? missingFileText(name).c_str() : error.what());
		return 1;
	} catch (const std::exception& error) {
		std::fprintf(stderr, "analyse: %s\n", error.what());
		return 1;
	}
}
