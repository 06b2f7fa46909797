// Booklets for the print shop through the options interface: the page box
// placed in each cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

std::string booklet(const std::string &in, const char *box) {
  const std::string out = ::testing::TempDir() + "/print-shop-out.pdf";
  saddlix_options *o = saddlix_options_new();
  if (box) {
    EXPECT_EQ(saddlix_options_set(o, "box", box), 1) << saddlix_last_error();
  }
  EXPECT_EQ(saddlix_create_with(in.c_str(), out.c_str(), o), 1) << saddlix_last_error();
  saddlix_options_free(o);
  std::string r = slurp(out);
  std::remove(out.c_str());
  return r;
}

TEST(PrintShop, TheBoxPlacedInEachCell) {
  const std::string in = ::testing::TempDir() + "/print-shop-boxes.pdf";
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
  const std::string orig = ::testing::TempDir() + "/print-shop-orig.pdf";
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

}  // namespace
