// Writes rendered identity card faces (the renderer's idface kind, seeds 770000 on) as the training
// data of train-id: FOLDER/<seed>.png for COUNT faces, FOLDER/layout.json (a card of one page with
// the fields "Header", the first line of the face, and "Value", the first value line below the
// header: the surname), FOLDER/markup.json (each face the whole page, each field the polygon of its
// line, and one more entry of the first face whose "Value" reaches past the page's right edge), and
// the next face as FOLDER/held-out.png with FOLDER/held-out-pages.txt, its corners as read-id's
// --pages takes them: WriteTrainIdTestData FOLDER COUNT.

#include <TextRenderer.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr int FirstSeed = 770000;

std::string polygon(const TextRender::CQuad& quad, double pushRight = 0)
{
	std::string result;
	for (size_t i = 0; i < quad.size(); i++) {
		const bool right = i == 1 || i == 2;
		result += (i > 0 ? ", " : "") + std::to_string(std::lround(quad[i].x + (right ? pushRight : 0))) +
		          ", " + std::to_string(std::lround(quad[i].y));
	}
	return "[" + result + "]";
}

// The header's line and the surname's value line: the second line below the header band.
std::pair<TextRender::CQuad, TextRender::CQuad> fieldLines(const TextRender::CSample& face)
{
	const double band = 0.25 * face.Image.rows;
	int below = 0;
	for (const TextRender::CTextLine& line : face.Lines) {
		const double centre = (line.Quad[0].y + line.Quad[2].y) / 2;
		if (centre > band && ++below == 2) {
			return {face.Lines.front().Quad, line.Quad};
		}
	}
	throw std::runtime_error("a face without a value line");
}

std::string markupEntry(const std::string& image, const TextRender::CSample& face, double pushRight = 0)
{
	const auto [header, value] = fieldLines(face);
	const int w = face.Image.cols;
	const int h = face.Image.rows;
	return "{\"image\": \"" + image + "\", \"pages\": [[0, 0, " + std::to_string(w) + ", 0, " +
	       std::to_string(w) + ", " + std::to_string(h) + ", 0, " + std::to_string(h) +
	       "]], \"fields\": [{\"name\": \"Header\", \"page\": 0, \"polygon\": " + polygon(header) +
	       "}, {\"name\": \"Value\", \"page\": 0, \"polygon\": " + polygon(value, pushRight) + "}]}";
}

void write(const std::string& file, const std::string& text)
{
	std::ofstream out(file);
	out << text;
	if (!out) {
		throw std::runtime_error("cannot write " + file);
	}
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: WriteTrainIdTestData FOLDER COUNT\n");
		return 2;
	}
	try {
		const std::string folder = argv[1];
		const int count = std::stoi(argv[2]);
		const TextRender::CTextRenderer renderer;
		std::string entries;
		TextRender::CSample first;
		for (int i = 0; i <= count; i++) {
			const TextRender::CSample face = renderer.Render(TextRender::TKind::IdFace, FirstSeed + i);
			const std::string name = i < count ? std::to_string(FirstSeed + i) + ".png" : "held-out.png";
			if (!cv::imwrite(folder + "/" + name, face.Image)) {
				throw std::runtime_error("cannot write " + folder + "/" + name);
			}
			if (i == count) {
				const std::string w = std::to_string(face.Image.cols);
				const std::string h = std::to_string(face.Image.rows);
				write(folder + "/held-out-pages.txt", "0,0," + w + ",0," + w + "," + h + ",0," + h + "\n");
				break;
			}
			entries += (i > 0 ? ",\n  " : "  ") + markupEntry(name, face);
			if (i == 0) {
				first = face;
			}
		}
		// Its value line moved a page width to the right, out of the page.
		entries += ",\n  " + markupEntry(std::to_string(FirstSeed) + ".png", first, first.Image.cols);
		write(folder + "/markup.json", "{\"images\": [\n" + entries + "\n]}\n");
		write(folder + "/layout.json",
		      "{\"name\": \"Face\", \"type\": \"card\", \"pages\": [{\"name\": \"front\", \"fields\": [\n"
		      "  {\"name\": \"Header\", \"multi_line\": false, \"multi_fragment\": true},\n"
		      "  {\"name\": \"Value\", \"multi_line\": false, \"multi_fragment\": true}]}]}\n");
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteTrainIdTestData: %s\n", error.what());
		return 1;
	}
	return 0;
}
