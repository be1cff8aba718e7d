/*
 * Holds the help text of the tool's verbs and looks one up by name. The texts sit in a single
 * table, built on the first lookup and read-only after that, and VerbHelp hands out a pointer to
 * the stored text or null. Two macros keep the wording about coordinates the same in the entries
 * that use them. Nothing here ties a text to the code of its verb, so a changed option or output
 * field has to be changed in the table as well.
 */
#include "Analyse.VerbHelp.h"

#include <map>

namespace Analyse {

namespace {

// Shared wording: where coordinates are and what a quadrangle is.
#define PIXELS "pixels of the input image, origin at its top-left corner, x right and y down"
// Like PIXELS, this expands to a bare string literal, which the compiler joins with the literals
// on either side, so it can only stand between quoted pieces and adds no line end of its own. In
// crop-cards, "each " QUAD "\n" becomes one line of text. With y running down, the order it
// describes for an upright 100 by 60 rectangle at the origin is [0, 0], [100, 0], [100, 60], [0,
// 60]. Being macros, both names ignore the namespace around them and stay defined to the end of
// the source file.
#define QUAD "[[x, y] x 4] (the image's pixels, clockwise from the top-left)"

// Builds the table inside the function, so it exists from the first call on, even if that call
// came while other static objects were still being initialised; the language also makes this first
// construction happen once when several threads arrive together. The key is a std::string so that
// verbs compare by their characters, where a const char* key would compare addresses. The value
// can stay a bare const char* because string literals live as long as the program.
const std::map<std::string, const char*>& helpTexts()
{
	// One entry is a verb and its whole text. Adjacent literals are joined without anything
	// between them, so each printed line has to carry its own "\n"; leave one out and two lines
	// run together. The columns are made of spaces inside the quotes, and the indentation of the
	// source has no effect on them. The map sorts its keys, so the alphabetical order of the
	// entries only serves the reader. Two entries with the same verb would compile, and just one
	// of them would be kept, without a message.
	static const std::map<std::string, const char*> texts = {
	    {"build-etalon", "Options:\n"
	                     "  --out FILE   the etalon file to write\n"
	                     "Output (one JSON object):\n"
	                     "  etalon   the file written\n"
	                     "  width, height   the etalon page's size (pixels)\n"
	                     "  points   the feature points stored with it\n"},
	    {"build-logo",
	     "Options:\n"
	     "  --type brisk|sift   the feature points of the pattern\n"
	     "  --id NAME           the logo's name, reported by find-logo\n"
	     "  --out FILE          the pattern file to write\n"
	     "  IMAGE@L,T,R,B       the logo's rectangle on that image (pixels); the whole image without it\n"
	     "Output (one JSON object):\n"
	     "  id, type   as given\n"
	     "  points     the feature points of the pattern\n"
	     "  skipped    the images that gave no points\n"},
	    {"card-kinds",
	     "Options:\n"
	     "  --kind SAMPLE...   sample images of one kind of card (kinds are numbered from 0 in order)\n"
	     "  --save DIR | --load DIR   store the learnt kinds in DIR, or load them instead of learning\n"
	     "  --threshold T      the largest distance of a card to its kind (0 or more)\n"
	     "  --draw OUT.png     writes the one image with the card's quadrangle outlined\n"
	     "  --                 ends the options; the images follow\n"
	     "Output (one JSON object a line per image):\n"
	     "  image        the file\n"
	     "  cluster      the kind found, or -1 for none\n"
	     "  quadrangle   the card's corners, " QUAD "\n"
	     "  verified     whether the feature matching confirmed the kind\n"
	     "Progress on standard error when it is a terminal.\n"},
	    {"classify-thumbnail", "Options:\n"
	                           "  --pattern FILE   a thumbnail pattern (default: the shipped one)\n"
	                           "  --rotations      also try the page turned by 90, 180 and 270 degrees\n"
	                           "  --align 0|1|2    how the thumbnail is aligned before comparing\n"
	                           "  --legacy         the pattern is of the legacy kind (needs --pattern)\n"
	                           "Output (one JSON object a line per image):\n"
	                           "  image     the file\n"
	                           "  results   [{class, name, confidence}], most confident first; class is the\n"
	                           "            pattern's class id, confidence 0 ... 1\n"},
	    {"clean-stamps",
	     "Options:\n"
	     "  OUT             the cleaned image to write (PNG, JPEG, TIFF or BMP by its extension)\n"
	     "  --region L,T,R,B   clean only that rectangle (pixels)\n"
	     "Output (one JSON object):\n"
	     "  image, out   the files\n"
	     "  size         [width, height] of the written image (pixels)\n"},
	    {"create", "Output (one JSON object a line per class):\n"
	               "  class     the registered name\n"
	               "  created   whether the module made an object of it\n"},
	    {"crop-cards", "Options:\n"
	                   "  --all        the cards of each of the three cutting thresholds\n"
	                   "  --draw OUT.png   writes the image with the cards outlined\n"
	                   "Output (one JSON object a line per image):\n"
	                   "  image        the file\n"
	                   "  cards        the cards' quadrangles, each " QUAD "\n"
	                   "  thresholds   with --all: [{threshold, cards}] instead of cards\n"},
	    {"crop-id",
	     "Options:\n"
	     "  --perspective   prefer the quadrangle of the vanishing points\n"
	     "  --out CARD.png  writes the rectified card\n"
	     "  --draw OUT.png writes the image with the card outlined\n"
	     "Output (one JSON object):\n"
	     "  image             the file\n"
	     "  size              [width, height] of the rectified card (pixels)\n"
	     "  corners           the card's corners on the image, " QUAD "\n"
	     "  pixels_per_inch   [horizontal, vertical] resolution of the rectified card\n"
	     "  crop_status       0 crop_used, 1 crop_not_needed, 2 crop_rejected (whole image),\n"
	     "                    3 not_run; its name in crop_status_name\n"
	     "  verdict           the perspective: 0 no_perspective, 1 finite_point,\n"
	     "                    2 too_little_evidence, 3 no_usable_quadrangle; name in verdict_name\n"},
	    {"crop-passport",
	     "Options:\n"
	     "  --mode 0..4      the passport crop's mode (0 the keypoint network, 1 to 3 page segmentation)\n"
	     "  --verify         run the post-classifier (by default in mode 0 only): its type, and no pages\n"
	     "                   where it finds no passport\n"
	     "  --no-verify      the crop's own answer, without the post-classifier\n"
	     "  --out SPREAD.png writes the two pages upright, one under the other\n"
	     "  --draw OUT.png   writes the image with the first page outlined in red, the second in blue\n"
	     "Output (one JSON object):\n"
	     "  image         the file\n"
	     "  mode          as given, its name in mode_name (default, segmentation_auto, ...)\n"
	     "  type          where the post-classifier ran: its type (0, 1 passport, 2 no_passport),\n"
	     "                its name in type_name\n"
	     "  pages         two {corners " QUAD ", confidence 0 ... 1}\n"},
	    {"detect-text",
	     "Options:\n"
	     "  --source N       the image's source (0 camera photograph, 1 scan, 2 digital, 3 undecided);\n"
	     "                   default: the image source classifier's answer\n"
	     "  --content N      the page content flags handed to the detector builder (default 11)\n"
	     "  --text-size N    the expected text height (pixels; default: the builder's own)\n"
	     "  --detector craft|fast   choose the detector instead of the builder\n"
	     "  --evaluate-text-size    also estimate the page's text heights\n"
	     "  --draw OUT.png   writes the one image with the text objects outlined\n"
	     "  --detector seglinks [--net-type N] [--options N] [--search-mode N] [--omit-images]\n"
	     "      [--rectified DIR]   the SegLinks detector; --rectified writes each area's rectified image\n"
	     "Output (one JSON object a line per image):\n"
	     "  image      the file\n"
	     "  detector   {name, source, source_name, from}: the detector used, the source (code and\n"
	     "             name: camera_photo, scan, digital_born, undecided) and where it came from\n"
	     "  objects    the text objects: quadrangle " QUAD ", central polyline, upper and lower\n"
	     "             base segments (pixels), vertical (true, false or null), quality 0 ... 1\n"
	     "  text_size  with --evaluate-text-size: {main, lower, upper} heights (pixels)\n"
	     "  With seglinks: areas [{quadrangle, angle (degrees), width, height, segment_height (pixels)}]\n"},
	    {"duplicates",
	     "Options:\n"
	     "  --index tarf|gist|geomhash   the retrieval index (default tarf)\n"
	     "  --keep INDEXDIR   keep the index there; a later run adds only the new files\n"
	     "Output (one JSON object):\n"
	     "  index, images, added   the index kind, the images of the folder, those added this run\n"
	     "  cut         {min_score, min_points}: the least score and matched points of a pair\n"
	     "  skipped     [{image, message}]: files that could not be read, and why\n"
	     "  identical   groups of byte-identical files\n"
	     "  pairs       [{first, second, score, matched_points, transformation}]: matched images, the\n"
	     "              index's score, the matched points and, where known, {scale, angle (degrees),\n"
	     "              shift_x, shift_y (pixels)} of second onto first\n"
	     "  groups      the images linked by pairs, as groups of file names\n"
	     "Progress on standard error (done / total, rate, time left) when it is a terminal.\n"},
	    {"faces", "Options:\n"
	              "  --mode cascade|network   the detector (default cascade)\n"
	              "  --best        only the largest face\n"
	              "  --landmarks   the largest face's landmarks\n"
	              "  --draw OUT.png   writes the image with the faces outlined\n"
	              "Output (one JSON object a line per image):\n"
	              "  image, mode, count   the file, the detector and the faces found\n"
	              "  faces       [{left, top, right, bottom}] (pixels)\n"
	              "  landmarks   {face, points [[x, y]...]} (pixels), or null\n"},
	    {"features", "Options:\n"
	                 "  --kind orb|sift|akaze|kaze|brisk|fast|tarf|words   the feature points\n"
	                 "  --count N       at most N points\n"
	                 "  --descriptors   also each point's descriptor (hex bytes, or numbers)\n"
	                 "  --draw OUT.png  writes the image with the points drawn\n"
	                 "Output (one JSON object a line per image):\n"
	                 "  image, kind, count   the file, the kind and the number of points\n"
	                 "  descriptor   {binary, size}: the descriptor's kind and length (bytes or numbers)\n"
	                 "  points       [{x, y (" PIXELS "), size (pixels), angle (degrees, 0 ... 360;\n"
	                 "               null without one), octave, score, id}]\n"
	                 "  text_size    with words: the page's text height (pixels)\n"
	                 "  triplets     with tarf: [{blob, blob_id, blob_scale, corner1, corner1_id, corner2,\n"
	                 "               corner2_id}] instead of points\n"},
	    {"field-features", "Options:\n"
	                       "  --out FILE   the template features to write\n"
	                       "Output (one JSON object):\n"
	                       "  out, templates   the file and the number of templates\n"
	                       "  field_size   [width, height] of the field (pixels)\n"
	                       "  values   the number of feature values stored\n"},
	    {"filter-field",
	     "Options:\n"
	     "  --template TEMPLATE | --features FILE   a blank template image, or saved template features\n"
	     "  FIELD OUT    the filled field image and the image to write\n"
	     "Output (one JSON object):\n"
	     "  image, out      the filled field and the written image\n"
	     "  width, height   the written image's size (pixels)\n"},
	    {"filter-variations",
	     "Arguments: the target field, three other filled images of the field, the image to write.\n"
	     "Output (one JSON object):\n"
	     "  image, out      the target field and the written image\n"
	     "  width, height   the written image's size (pixels)\n"},
	    {"find-document", "Options:\n"
	                      "  --etalon FILE   an etalon made by build-etalon\n"
	                      "  --draw OUT.png  writes the image with the document outlined\n"
	                      "Output (one JSON object a line per image):\n"
	                      "  image, found   the file and whether the document is on it\n"
	                      "  corners        the document's corners, " QUAD "\n"
	                      "  confidence     0 ... 1\n"},
	    {"find-logo",
	     "Options:\n"
	     "  --pattern FILE...   patterns made by build-logo\n"
	     "  --min-matches N     the fewest matched points of a logo found\n"
	     "  --raster T          the least raster correlation (0 ... 1)\n"
	     "  --draw OUT.png      writes the image with the logos outlined\n"
	     "Output (one JSON object a line per image):\n"
	     "  image   the file\n"
	     "  logos   [{id, quadrangle " QUAD ", raster (correlation 0 ... 1), matches (points)}]\n"},
	    {"form-junctions", "Options:\n"
	                       "  --draw OUT.png   writes the one image with the junctions marked\n"
	                       "Output (one JSON object a line per image):\n"
	                       "  image, count   the file and the number of junctions\n"
	                       "  junctions      where the form's ruling lines meet or cross, " PIXELS "\n"},
	    {"glare-map", "Options:\n"
	                  "  --cnn           the CNN detector's map instead of the features detector's\n"
	                  "  --out MAP.png   writes the map, one pixel per cell, heat 0 ... 1 as gray 0 ... 255\n"
	                  "Output (one JSON object):\n"
	                  "  image, network   the file and the glare network used\n"
	                  "  columns, rows    the map's shape (cells)\n"
	                  "  threshold        the heat above which a cell is glare (0 ... 1)\n"
	                  "  glare            the cells above it\n"},
	    {"image-source",
	     "Options:\n"
	     "  --exif-only   only what the EXIF tags tell\n"
	     "Output (one JSON object a line per image):\n"
	     "  image         the file\n"
	     "  camera        whether the EXIF names a digital still camera\n"
	     "  categorical, exif   the EXIF features (flagged tags, categorical values, the vector)\n"
	     "  digital_born  {runs, largest_row_differences, largest_column_differences, probability}:\n"
	     "                run features, largest profile differences and the probability (0 ... 1)\n"
	     "                that the image was made digitally\n"
	     "  source        {source (0 camera_photo, 1 scan, 2 digital_born, 3 undecided), source_name,\n"
	     "                confidence 0 ... 1}\n"
	     "  A step whose model is missing shows {missing: the model's name}.\n"},
	    {"language-group", "Options:\n"
	                       "  --permitted G,G,...   the language groups allowed\n"
	                       "  --mobile [--crop]     a photographed document (--crop: cropped first)\n"
	                       "Output (one JSON object a line per image):\n"
	                       "  image   the file\n"
	                       "  decided, groups, probabilities (0 ... 1)   for a page\n"
	                       "  first, second   with --mobile: {group, confidence 0 ... 1}\n"},
	    {"lines", "Options:\n"
	              "  --detector craft|fast   the text detector (default: the builder's)\n"
	              "  --one-pass   one pass of the line builder\n"
	              "  --links      link segments between neighbours and a second clustering\n"
	              "  --draw OUT.png   writes the one image with each line's objects outlined and joined\n"
	              "Output (one JSON object a line per image):\n"
	              "  image   the file\n"
	              "  lines   [{objects (indexes of the text objects), quadrangles (" QUAD " each)}]\n"},
	    {"match",
	     "Options:\n"
	     "  --kind sift|brisk|orb|akaze   the feature points\n"
	     "  --lsh      match through an LSH index instead of brute force\n"
	     "  --model similarity|homography   the transformation that verifies the matches (default\n"
	     "             similarity; homography for two views of a plane in perspective)\n"
	     "  --draw OUT.png   writes A and B side by side, the matches joined (inliers in green)\n"
	     "Output (one JSON object):\n"
	     "  first, second   the two files, A and B\n"
	     "  kind, lsh, model   as given\n"
	     "  points      [points of A, points of B]\n"
	     "  matches     [{first, second (point indexes in A and B), from, to ([x, y] in A and B, pixels)}]\n"
	     "  inliers     the indexes of matches that fit the transformation\n"
	     "  transformation   {scale, angle (degrees), shift_x, shift_y (pixels)} of A onto B, or with\n"
	     "             homography {homography: 3 x 3 rows} taking A's pixels to B's; null when none fits\n"},
	    {"orientation", "Options:\n"
	                    "  --detector craft|fast     the text detector\n"
	                    "  --block L,T,R,B;...       the text lines of these rectangles only (pixels)\n"
	                    "Output (one JSON object a line per image):\n"
	                    "  image              the file\n"
	                    "  orientation        how the page is turned (name)\n"
	                    "  reading_direction  the reading direction (name)\n"},
	    {"quality",
	     "Options:\n"
	     "  --area L,T,R,B   judge that rectangle only (pixels)\n"
	     "  --blocks         list every block\n"
	     "  --glare          mark glare\n"
	     "  --cnn            add the CNN quality\n"
	     "Output (one JSON object a line per image):\n"
	     "  image, verdict   the file and the verdict's name\n"
	     "  quality          the page quality (0 ... 1)\n"
	     "  block_size       the side of a block (pixels)\n"
	     "  blocks           the blocks by kind: low_range, few_edges, dark, text, glare (counts)\n"
	     "  low_quality_text_blocks   text blocks of low quality (count)\n"
	     "  block_list       with --blocks: [{x, y (pixels), flags, quality 0 ... 1}]\n"
	     "  suitable         whether the verdict is good enough for recognition\n"
	     "  cnn              with --cnn: {quality, low_quality, patches [{rect, values, defective}]}\n"},
	    {"read-id", "Options:\n"
	                "  --model NAME   the document model IDReader/NAME.pat of the patterns folders\n"
	                "  --pages X0,Y0,...,X3,Y3[;...]   the pages by their corners (pixels), clockwise from "
	                "the top-left\n"
	                "  --crop id      the pages found by the identity-document pre-processor\n"
	                "  --draw OUT.png writes the reader's preview\n"
	                "Output (one JSON object a line per image):\n"
	                "  image, found   the file and whether a document was read\n"
	                "  document       the document's name\n"
	                "  status         ok | unsettled orientation | reserved\n"
	                "  fields         [{name, quadrangle " QUAD ", confidence 0 ... 1}]\n"},
	    {"remove-perspective", "Options:\n"
	                           "  --out OUT   the straightened image to write\n"
	                           "Output (one JSON object):\n"
	                           "  image, out      the files\n"
	                           "  kind, kind_name the vanishing point's kind: 0 point, 1 direction, 2 none\n"
	                           "  point           the vanishing point (pixels), for a finite one\n"
	                           "  angle           the lines' angle (degrees), for a point at infinity\n"
	                           "  unchanged       why the page was written unchanged, if it was\n"
	                           "  width, height   the written image's size (pixels)\n"},
	    {"segment-documents",
	     "Options:\n"
	     "  --draw OUT.png   writes the one image with the instances tinted and outlined\n"
	     "Output (one JSON object a line per image):\n"
	     "  image       the file\n"
	     "  instances   best first: [{polygon (the mask's outline, [x, y] pixels), box [left,\n"
	     "              top, right, bottom] (pixels, right and bottom exclusive), rotated_rect\n"
	     "              {center [x, y], size [width, height] (pixels), angle (degrees)}}]\n"
	     "Needs LanternDocumentSegmentation.cnnmodel in the patterns folders.\n"},
	    {"similarity", "Options:\n"
	                   "  --max-different P   stop once more than P percent of pixels differ\n"
	                   "Output (one JSON object):\n"
	                   "  first, second   the files\n"
	                   "  similarity      how alike they are pixel by pixel (0 ... 1)\n"},
	    {"text-on-photo",
	     "Options:\n"
	     "  --downscale N    reduce the photograph N times first\n"
	     "  --omit-images    leave the rectified images out\n"
	     "  --quick          only whether there is text around the centre\n"
	     "  --rectified DIR  writes each area's rectified image there\n"
	     "  --draw OUT.png   writes the one image with the areas outlined\n"
	     "Output (one JSON object a line per image):\n"
	     "  image      the file\n"
	     "  estimate   the letter size: 0 small, 1 medium, 2 unknown, 3 large; its name in\n"
	     "             estimate_name\n"
	     "  areas      [{quadrangle " QUAD ", lower_base_segment, upper_base_segment (pixels),\n"
	     "             direction, light_text, vertical, letter_height (pixels), transformation,\n"
	     "             inverse_transformation (3x3 to and from the rectified area), normalized_size}]\n"
	     "  text       with --quick: whether there is text\n"},
	    {"train-id",
	     "Options:\n"
	     "  --layout LAYOUT.json   the document's pages and fields (format in Analyse.TrainIdVerb.cpp)\n"
	     "  --markup MARKUP.json   the marked-up images: their pages' corners and fields' quadrangles\n"
	     "  --out MODEL.pat        the document model to write (read it with read-id --model)\n"
	     "  --classifier 0..5      0 gradient boosting, 1 one-versus-all boosting, 2 linear,\n"
	     "                         3 support vector machine, 4 heuristic, 5 naive\n"
	     "  --tune                 search the parameters of classifiers 0 and 1 first\n"
	     "  --log FILE             the training reports (default: standard error)\n"
	     "Output (one JSON object):\n"
	     "  used, refused   the images trained on and those refused\n"
	     "  quality         the classifier's training quality (0 ... 1)\n"},
	    {"train-thumbnails",
	     "Options:\n"
	     "  --class ID IMAGE...   the pages of one class\n"
	     "  --max N        at most N pages of a class\n"
	     "  --mode 0|1     0 fit the page into the thumbnail, 1 scale it to the resolution\n"
	     "  --legacy       a pattern of the legacy kind\n"
	     "  --out PATTERN  the pattern file to write\n"
	     "Output (one JSON object):\n"
	     "  pattern, classes, pages, max, mode, legacy   what was trained; mode_name\n"
	     "                 fit_size or scale_to_resolution\n"
	     "Progress on standard error when it is a terminal.\n"},
	    {"vanishing-points",
	     "Options:\n"
	     "  --no-text   from the line segments alone, no network\n"
	     "  --draw OUT.png   writes the one image with lines toward the points (horizontal red,\n"
	     "              vertical blue)\n"
	     "Output (one JSON object a line per image):\n"
	     "  image                  the file\n"
	     "  horizontal, vertical   {kind, kind_name (0 point, 1 direction, 2 none, 4 point_with_angle),\n"
	     "                         point [x, y] (pixels), value (the estimator's)}\n"
	     "  horizontal_angle       the horizontal lines' angle (degrees)\n"},
	    {"writing-type", "Options:\n"
	                     "  --detector craft|fast        the text detector\n"
	                     "  --allowed Arabic,Hebrew,...  the writing types allowed\n"
	                     "  --option Name=Value          a task option of the detector\n"
	                     "Output (one JSON object a line per image):\n"
	                     "  image         the file\n"
	                     "  writing_type  the writing type's name\n"
	                     "  objects       the text objects it was told from\n"},
	};
	// Returns a reference, so no lookup copies the table. The reference stays valid after the
	// return because the map is static, and its const type keeps callers from adding or changing
	// entries.
	return texts;
}

} // namespace

// Finds the text by an exact, case-sensitive match: "find-logo" gives its text, while "Find-Logo",
// "logo" and the empty string give null. The table is separate from the list that CVerbRegistrar
// fills, so a registered verb gets null here until an entry is added, and the caller has to test
// for null before printing. The pointer refers to a string literal: it stays valid for the rest of
// the run and must not be freed.
const char* VerbHelp(const std::string& verb)
{
	// Uses find because operator[] is not available on a const map, and on a mutable one it would
	// insert a null text for each unknown verb. The result is an iterator into the static table,
	// so it stays valid after this statement.
	const auto found = helpTexts().find(verb);
	// The second call of helpTexts returns the same map as the first, which is what makes
	// comparing the iterator with its end() valid; a function returning the map by value would
	// break this. The test has to come before the access to second, since the end iterator refers
	// to no entry.
	return found == helpTexts().end() ? nullptr : found->second;
}

} // namespace Analyse
