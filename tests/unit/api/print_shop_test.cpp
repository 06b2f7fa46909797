// Booklets for the print shop through the options interface: the page box
// placed in each cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "saddlix.h"

#include "api/options.h"
#include "pdf_builder.h"

namespace {

std::string slurp(const std::string &path) {
  std::string s;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char b[65536];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

void spit(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Two pages with every box: the first its own, the second inherited from
// the /Pages node (the trim box by reference).
std::string boxed_document() {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 500 700] /TrimBox 6 0 R "
           "/BleedBox [10 10 490 690] /ArtBox [100 100 400 600] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 600] /CropBox [5 5 395 595] "
           "/TrimBox [20 20 380 580] /BleedBox [11 11 389 589] /ArtBox [50 50 350 550] /Contents 5 0 R >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
  b.stream(5, "", "0 0 m 400 600 l S");
  b.obj(6, "[30 30 470 670]");
  b.xref(sxt::with_root(1));
  return b.bytes();
}

// The /BBox arrays of the booklet's forms, in the order they are written.
std::string bboxes(const std::string &pdf) {
  std::string all;
  for (std::size_t at = pdf.find("/Subtype /Form /BBox ["); at != std::string::npos;
       at = pdf.find("/Subtype /Form /BBox [", at + 1)) {
    std::size_t s = at + 21, e = pdf.find(']', s);
    all += pdf.substr(s, e - s + 1) + ";";
  }
  return all;
}

// A scratch file of the running test's own: ctest runs the tests of this
// file side by side, and the library maps its input, so a file that
// another test rewrites while it is read would end the reader with SIGBUS.
std::string scratch(const char *name) {
  const auto *t = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / (std::string("print-shop-") + t->name());
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The booklet made with the options given as name, value, ...; empty with
// the message in *error when it is refused.
std::string made(const std::string &in, std::initializer_list<const char *> options, std::string *error = nullptr) {
  const std::string out = scratch("print-shop-out.pdf");
  saddlix_options *o = saddlix_options_new();
  for (auto it = options.begin(); it != options.end(); it += 2)
    EXPECT_EQ(saddlix_options_set(o, it[0], it[1]), 1) << saddlix_last_error();
  const int ok = saddlix_create_with(in.c_str(), out.c_str(), o);
  saddlix_options_free(o);
  if (error) *error = ok ? "" : saddlix_last_error();
  if (!error) {
    EXPECT_EQ(ok, 1) << saddlix_last_error();
  }
  std::string r = ok ? slurp(out) : "";
  std::remove(out.c_str());
  return r;
}

std::string booklet(const std::string &in, const char *box) {
  return box ? made(in, {"box", box}) : made(in, {});
}

// The text of every object "N 0 obj" that starts with head, joined.
std::vector<std::string> objects_with(const std::string &pdf, const std::string &head) {
  std::vector<std::string> out;
  for (std::size_t at = pdf.find(" 0 obj\n" + head); at != std::string::npos;
       at = pdf.find(" 0 obj\n" + head, at + 1)) {
    std::size_t s = at + 7, e = pdf.find("\nendobj\n", s);
    out.push_back(pdf.substr(s, e - s));
  }
  return out;
}

// The content streams of the sides (objects whose dictionary is only a
// /Length), in order.
std::vector<std::string> side_contents(const std::string &pdf) {
  std::vector<std::string> out;
  for (const std::string &o : objects_with(pdf, "<< /Length ")) {
    std::size_t s = o.find(">>\nstream\n");
    if (s == std::string::npos) continue;
    s += 10;
    out.push_back(o.substr(s, o.rfind("endstream") - s));
  }
  return out;
}

TEST(PrintShop, TheBoxPlacedInEachCell) {
  const std::string in = scratch("print-shop-boxes.pdf");
  spit(in, boxed_document());
  const struct {
    const char *box;
    const char *bboxes;  // page 1's form, then page 2's
  } kCases[] = {
      {"crop", "[5 5 395 595];[0 0 500 700];"},
      {"media", "[0 0 400 600];[0 0 500 700];"},
      {"trim", "[20 20 380 580];[30 30 470 670];"},
      {"bleed", "[11 11 389 589];[10 10 490 690];"},
      {"art", "[50 50 350 550];[100 100 400 600];"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(bboxes(booklet(in, c.box)), c.bboxes);
  }
  // The default box is the crop box, with the original functions' bytes.
  const std::string orig = scratch("print-shop-orig.pdf");
  ASSERT_EQ(saddlix_create(in.c_str(), orig.c_str()), 1) << saddlix_last_error();
  EXPECT_EQ(booklet(in, "crop"), slurp(orig));
  EXPECT_EQ(booklet(in, nullptr), slurp(orig));
  std::remove(orig.c_str());
  std::remove(in.c_str());
}

TEST(PrintShop, BoxValues) {
  sx::booklet_options o;
  EXPECT_EQ(o.box, sx::page_box::crop);
  const struct {
    const char *text;
    sx::page_box box;
  } kAccepted[] = {{"media", sx::page_box::media}, {"TRIM", sx::page_box::trim}, {" bleed ", sx::page_box::bleed},
                   {"art", sx::page_box::art},     {"crop", sx::page_box::crop}};
  for (const auto &c : kAccepted) {
    EXPECT_EQ(sx::options_set(o, "box", c.text), 1) << c.text;
    EXPECT_EQ(o.box, c.box) << c.text;
  }
  for (const char *bad : {"", "trimbox", "cropbox", "paper"}) {
    SCOPED_TRACE(bad);
    o.box = sx::page_box::trim;
    EXPECT_EQ(sx::options_set(o, "box", bad), 0);
    EXPECT_EQ(std::string(saddlix_last_error()),
              std::string("bad value for option 'box': '") + bad + "' (expected media, crop, trim, bleed or art)");
    EXPECT_EQ(o.box, sx::page_box::trim);
  }
}

// Four A5 pages with trim boxes on media 10 pt larger all round, and a
// 3 pt bleed box.
std::string bleed_document() {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 439.53 615.28] "
           "/TrimBox [10 10 429.53 605.28] /BleedBox [7 7 432.53 608.28] >>");
  for (int k = 3; k <= 6; ++k) b.obj(k, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>");
  b.stream(7, "", "0 0 439.53 615.28 re f");
  b.xref(sxt::with_root(1));
  return b.bytes();
}

TEST(PrintShop, Refusals) {
  const std::string in = scratch("print-shop-bleed.pdf");
  spit(in, bleed_document());
  const struct {
    std::initializer_list<const char *> options;
    const char *message;
  } kCases[] = {
      {{"bleed", "3mm", "margin", "5mm"}, "bad value for option 'bleed': 8.5 pt (3 mm) needs box trim (the box is crop)"},
      {{"bleed", "3mm", "box", "art", "margin", "5mm"},
       "bad value for option 'bleed': 8.5 pt (3 mm) needs box trim (the box is art)"},
      {{"bleed", "3mm", "box", "trim"},
       "bad value for option 'bleed': 8.5 pt (3 mm) needs a margin at least as wide (the margin is 0 pt (0 mm))"},
      {{"bleed", "3mm", "box", "trim", "margin", "2mm"},
       "bad value for option 'bleed': 8.5 pt (3 mm) needs a margin at least as wide (the margin is 5.67 pt (2 mm))"},
      {{"box", "trim", "marks", "crop", "sheet", "a4"},
       "bad value for option 'marks': they need 22.68 pt (8 mm) outside the trim, but the sheet leaves 0 pt "
       "(0 mm) (choose a larger sheet, a margin, or sheet auto, which grows the page to hold them)"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.message);
    std::string error;
    EXPECT_EQ(made(in, c.options, &error), "");
    EXPECT_EQ(error, c.message);
  }
  // A named sheet that has the room takes the marks as it is.
  const std::string roomy = made(in, {"box", "trim", "marks", "all", "sheet", "a3", "scale", "none"});
  EXPECT_NE(roomy.find("/MediaBox [0 0 1190.55 841.89] /TrimBox ["), std::string::npos);
  std::remove(in.c_str());
}

TEST(PrintShop, BoxesBleedAndMarksOnTheSides) {
  const std::string in = scratch("print-shop-bleed.pdf");
  spit(in, bleed_document());
  // The A5 trims fill the A4 sheet's halves but for 0.71 pt at each side.
  const std::string trim = made(in, {"box", "trim"});
  const std::string head =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 841.89 595.28] /TrimBox [0.7075 0 841.1825 595.28] /BleedBox [";
  EXPECT_EQ(objects_with(trim, "<< /Type /Page ")[0].substr(0, head.size()), head);
  EXPECT_EQ(bboxes(trim), "[10 10 429.5300 605.2800];[10 10 429.5300 605.2800];"
                          "[10 10 429.5300 605.2800];[10 10 429.5300 605.2800];");

  // Bleed: the forms show the bleed box, each clipped to its trim grown on
  // the outer edges only (the spine side stays at the trim).
  const std::string bled = made(in, {"box", "trim", "bleed", "3pt", "margin", "3pt"});
  EXPECT_EQ(bboxes(bled), "[7 7 432.53 608.28];[7 7 432.53 608.28];[7 7 432.53 608.28];[7 7 432.53 608.28];");
  const std::vector<std::string> contents = side_contents(bled);
  ASSERT_EQ(contents.size(), 2u);
  double x, y, w, h, s, tx, ty;
  ASSERT_EQ(std::sscanf(contents[0].c_str(), "q %lf %lf %lf %lf re W n %lf 0 0 %*f %lf %lf cm /FmL Do Q", &x, &y,
                        &w, &h, &s, &tx, &ty),
            7)
      << contents[0];
  // The scale prints with four decimals: the trim found from it is good
  // to a few hundredths.
  const double trim_x = tx + 10 * s, trim_y = ty + 10 * s, trim_w = 419.53 * s, trim_h = 595.28 * s;
  EXPECT_NEAR(x, trim_x - 3, 0.05) << "fore-edge bleed";
  EXPECT_NEAR(x + w, trim_x + trim_w, 0.05) << "none across the spine";
  EXPECT_NEAR(y, trim_y - 3, 0.05);
  EXPECT_NEAR(y + h, trim_y + trim_h + 3, 0.05);
  EXPECT_NE(objects_with(bled, "<< /Type /Page ")[0].find("/BleedBox ["), std::string::npos);

  // Marks change nothing of the pages: the same placing lines, then the
  // marks; the page grows around the sheet to hold them.
  const std::string marked = made(in, {"box", "trim", "bleed", "3pt", "margin", "3pt", "marks", "all"});
  const std::vector<std::string> with = side_contents(marked);
  ASSERT_EQ(with.size(), contents.size());
  for (std::size_t i = 0; i < with.size(); ++i) {
    EXPECT_EQ(with[i].substr(0, contents[i].size()), contents[i]);
    EXPECT_NE(with[i].find("/SxReg CS 1 SCN", contents[i].size()), std::string::npos);
  }
  EXPECT_EQ(bboxes(marked), bboxes(bled));
  const std::string page = objects_with(marked, "<< /Type /Page ")[0];
  EXPECT_EQ(page.find("/MediaBox [0 0 841.89 595.28]"), std::string::npos) << page;
  EXPECT_NE(page.find("/MediaBox [-"), std::string::npos) << page;
  EXPECT_NE(page.find("/ColorSpace << /SxReg "), std::string::npos) << page;
  EXPECT_NE(page.find("/Font << /SxSlug "), std::string::npos) << page;
  EXPECT_NE(marked.find("[/Separation /All /DeviceGray << /FunctionType 2"), std::string::npos);
  EXPECT_NE(marked.find("print-shop-bleed.pdf \xb7 signature 1 \xb7 sheet 1 of 1 \xb7 front"), std::string::npos);
  std::remove(in.c_str());
}

TEST(PrintShop, BleedAndMarksValues) {
  sx::booklet_options o;
  EXPECT_EQ(sx::options_set(o, "bleed", "3mm"), 1);
  EXPECT_NEAR(o.bleed, 3 * 72 / 25.4, 1e-9);
  const struct {
    const char *text;
    unsigned marks;
  } kAccepted[] = {{"none", 0},
                   {"crop", sx::kMarkCrop},
                   {"crop,fold", sx::kMarkCrop | sx::kMarkFold},
                   {" Slug , collation ", sx::kMarkSlug | sx::kMarkCollation},
                   {"all", sx::kMarkCrop | sx::kMarkFold | sx::kMarkCollation | sx::kMarkSlug},
                   {"crop,crop", sx::kMarkCrop}};
  for (const auto &c : kAccepted) {
    EXPECT_EQ(sx::options_set(o, "marks", c.text), 1) << c.text;
    EXPECT_EQ(o.marks, c.marks) << c.text;
  }
  for (const char *bad : {"", "crop,", "registration", "crop,none", "all,crop"}) {
    SCOPED_TRACE(bad);
    o.marks = sx::kMarkFold;
    EXPECT_EQ(sx::options_set(o, "marks", bad), 0);
    EXPECT_EQ(std::string(saddlix_last_error()),
              std::string("bad value for option 'marks': '") + bad +
                  "' (expected none, all, or a list of crop, fold, collation and slug such as crop,fold)");
    EXPECT_EQ(o.marks, sx::kMarkFold);
  }
  EXPECT_EQ(sx::options_set(o, "bleed", "-1mm"), 0);
}

}  // namespace
