// Writes a trained network's neutral file as a ".cnnmodel":
//   export-cnn [--fold-batch-norm] MODEL.json OUT.cnnmodel
// Exit status: 0 written, 1 the neutral file is bad or cannot be written, 2 a wrong command line.

#include "CnnExporter.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
	const std::vector<std::string> arguments(argv + 1, argv + argc);
	CnnExport::CExportOptions options;
	std::vector<std::string> files;
	for (const std::string& argument : arguments) {
		if (argument == "--fold-batch-norm") {
			options.FoldBatchNorm = true;
		} else if (argument.starts_with("--")) {
			std::fprintf(stderr, "export-cnn: unknown option: %s\n", argument.c_str());
			return 2;
		} else {
			files.push_back(argument);
		}
	}
	if (files.size() != 2) {
		std::fprintf(stderr, "usage: export-cnn [--fold-batch-norm] MODEL.json OUT.cnnmodel\n");
		return 2;
	}
	try {
		CnnExport::ExportCnn(files[0], files[1], options);
	} catch (const std::exception& error) {
		std::fprintf(stderr, "export-cnn: %s\n", error.what());
		return 1;
	}
	return 0;
}
