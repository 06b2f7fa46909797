// Files cut short: a booklet whose pages use objects that the file lost is
// refused, or made with recover and the loss reported; a whole file whose
// references name no object (null by the format's rules) is made as ever.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "saddlix.h"

#include "pdf_builder.h"

namespace {

// One page drawing text in font 4 and image 5; the file ends as tail says.
std::string two_pages(const std::string &tail, bool with_font, bool with_image) {
  std::string s = "%PDF-1.4\n";
  s += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  s += "2 0 obj\n<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>\nendobj\n";
  s += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
       "/Resources << /Font << /F1 4 0 R >> /XObject << /Im1 5 0 R >> >> >>\nendobj\n";
  s += "6 0 obj\n<< /Length 40 >>\nstream\nBT /F1 12 Tf 10 10 Td (x) Tj ET /Im1 Do\n\nendstream\nendobj\n";
  s += "7 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R >>\nendobj\n";
  s += "8 0 obj\n<< /Length 12 >>\nstream\n0 0 10 10 re\nendstream\nendobj\n";
  if (with_font) s += "4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
  if (with_image)
    s += "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
         "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream\nendobj\n";
  return s + tail;
}

const char kWhole[] = "trailer\n<< /Root 1 0 R >>\nstartxref\n0\n%%EOF\n";

struct cut_case {
  const char *name;
  std::string bytes;
  int missing;     // objects lost (0: the booklet is made without recover)
  int kinds;       // SADDLIX_MISSING_* bits with recover
  const char *message;  // the refusal without recover, after the path
};

TEST(CutShort, RefusedOrMadeWithTheLossReported) {
  const cut_case cases[] = {
      {"whole file, every object there", two_pages(kWhole, true, true), 0, 0, nullptr},
      {"whole file naming a missing font: null, not a loss", two_pages(kWhole, false, true), 0, 0, nullptr},
      {"whole file ending with a trailer alone", two_pages("trailer << /Root 1 0 R >>\n", false, true), 0, 0,
       nullptr},
      {"cut before the trailer, nothing used lost", two_pages("", true, true), 0, 0, nullptr},
      {"cut before the trailer, the font lost", two_pages("", false, true), 1, SADDLIX_MISSING_FONTS,
       " seems cut short: 1 object that its pages use is missing (fonts); --recover makes the booklet anyway"},
      {"cut before the trailer, font and image lost", two_pages("", false, false), 2,
       SADDLIX_MISSING_FONTS | SADDLIX_MISSING_IMAGES,
       " seems cut short: 2 objects that its pages use are missing (fonts, images); --recover makes the booklet "
       "anyway"},
      {"cut inside the startxref line", two_pages("trailer\n<< /Root 1 0 R >>\nstartx", false, true), 1,
       SADDLIX_MISSING_FONTS,
       " seems cut short: 1 object that its pages use is missing (fonts); --recover makes the booklet anyway"},
      // The trailer text survives inside the stream that the cut left open.
      {"last object cut off", two_pages(std::string("9 0 obj\n<< /Length 99 >>\nstream\nab") + kWhole, false, true),
       1, SADDLIX_MISSING_FONTS,
       " seems cut short: 1 object that its pages use is missing (fonts); --recover makes the booklet anyway"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sxt::temp_file in(c.bytes);
    sxt::temp_file out;
    const std::string message = c.message ? in.path() + c.message : "";
    // The original function and the options interface's defaults alike.
    EXPECT_EQ(saddlix_create(in.c_str(), out.c_str()), c.missing == 0 ? 1 : 0);
    EXPECT_EQ(saddlix_last_error(), message);
    EXPECT_EQ(saddlix_create_with(in.c_str(), out.c_str(), nullptr), c.missing == 0 ? 1 : 0);
    EXPECT_EQ(saddlix_last_error(), message);
    if (c.missing > 0) {
      EXPECT_TRUE(sxt::read_file(out.path()).empty()) << "a refused call wrote a file";
    }

    saddlix_options *o = saddlix_options_new();
    ASSERT_EQ(saddlix_options_set(o, "recover", "on"), 1);
    saddlix_report r{};
    r.size = sizeof r;
    ASSERT_EQ(saddlix_create_report(in.c_str(), out.c_str(), o, &r), 1) << saddlix_last_error();
    saddlix_options_free(o);
    EXPECT_EQ(r.input_pages, 2);
    EXPECT_EQ(r.missing_objects, c.missing);
    EXPECT_EQ(r.missing_kinds, c.kinds);
  }
}

// A page whose content stream the cut took prints blank: that is a loss
// too, named as such; the page that kept its content does not count.
TEST(CutShort, LostContentCounts) {
  std::string s = two_pages("", true, true);
  const std::size_t at = s.find("8 0 obj");
  s.erase(at, s.find("endobj\n", at) + 7 - at);
  sxt::temp_file in(s);
  sxt::temp_file out;
  EXPECT_EQ(saddlix_create(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(saddlix_last_error(), in.path() + " seems cut short: 1 object that its pages use is missing (page "
                                              "content); --recover makes the booklet anyway");
}

// A host built against the record without the counts keeps working: the
// library writes no byte past the size it was given.
TEST(CutShort, ShorterReportIsFilledOnlyAsFarAsItReaches) {
  sxt::temp_file in(two_pages("", false, true));
  sxt::temp_file out;
  saddlix_options *o = saddlix_options_new();
  ASSERT_EQ(saddlix_options_set(o, "recover", "on"), 1);
  saddlix_report r;
  std::memset(&r, 0x5a, sizeof r);
  r.size = offsetof(saddlix_report, missing_objects);
  ASSERT_EQ(saddlix_create_report(in.c_str(), out.c_str(), o, &r), 1) << saddlix_last_error();
  saddlix_options_free(o);
  EXPECT_EQ(r.input_pages, 2);
  EXPECT_EQ(r.missing_objects, 0x5a5a5a5a);
  EXPECT_EQ(r.missing_kinds, 0x5a5a5a5a);
}

}  // namespace
