// The booklet carries what its pages print: annotation appearances drawn in
// the page's form, page groups, the catalog's optional-content properties;
// a document without them is written exactly as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "pdf_builder.h"
#include "writer/output_file.h"
#include "writer_fixture.h"

namespace {

std::string slurp(const std::string &path) {
  std::string s;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Two pages (objects 3 and 4) under node 2; page_extra goes into both
// pages' dictionaries (page 4 gets page4_extra instead when given).
sxt::pdf_builder marks_doc(const std::string &page_extra, const std::string &catalog_extra = "",
                           const char *page4_extra = nullptr) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> " + page_extra +
               " >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R " + std::string(page4_extra ? page4_extra : page_extra) +
               " >>");
  b.stream(5, "", "0 0 m 10 10 l S");
  b.obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Resources << /ExtGState << /G 21 0 R >> >>",
           "/G gs 0 0 100 50 re f");
  b.obj(21, "<< /Type /ExtGState /ca 0.5 >>");
  b.stream(22, "/BBox [0 0 10 10]", "0 0 10 10 re f");
  b.obj(30, "<< /Subtype /Square /Rect [30 300 130 350] /F 4 /P 3 0 R /AP << /N 20 0 R >> >>");
  b.obj(31, "<< /Subtype /Text /Rect [30 300 130 350] /F 0 /P 3 0 R /AP << /N 20 0 R >> >>");
  b.obj(32, "<< /Subtype /Link /Rect [30 300 130 350] /F 4 /P 3 0 R /AP << /N 22 0 R >> >>");
  b.obj(33, "<< /Subtype /Stamp /Rect [0 0 20 20] /F 4 /P 3 0 R /AP << /N 22 0 R >> >>");
  b.obj(40, "<< /Type /OCG /Name (draft) >>");
  b.obj(41, "<< /OCGs [40 0 R] /D << /OFF [40 0 R] /Order [40 0 R] >> >>");
  b.xref(sxt::with_root(1));
  return b;
}

std::string booklet_of(const sxt::pdf_builder &b, long catalog = 1,
                       const std::vector<sxt::fixture_page> &pages = {{3, 2}, {4, 2}}) {
  sx::doc d;
  sxt::fixture_doc(d, b, pages);
  d.catalog_num = catalog;
  char name[] = "/tmp/saddlix-marks-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  close(fd);
  std::string out;
  if (sx::booklet_doc(d, name, -1) == 1)
    out = slurp(name);
  else
    ADD_FAILURE() << sx::error_text();
  std::remove(name);
  return out;
}

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

TEST(PrintedMarks, WhatDrawsNothingChangesNothing) {
  // Non-printing annotations, links, groups of another kind: the output is
  // the booklet of the same document without them, byte for byte.
  const std::string plain = booklet_of(marks_doc(""));
  ASSERT_FALSE(plain.empty());
  struct row {
    const char *extra;
    const char *note;
  } rows[] = {
      {"/Annots [31 0 R 32 0 R]", "a comment without print flag and a link"},
      {"/Annots []", "an empty list"},
      {"/Group << /S /NotTransparency >>", "a group of another kind"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.note);
    EXPECT_EQ(booklet_of(marks_doc(r.extra)), plain);
  }
}

TEST(PrintedMarks, AnnotationsDrawnInTheirPageForm) {
  const std::string out = booklet_of(marks_doc("/Annots [31 0 R 30 0 R 33 0 R]"));
  ASSERT_FALSE(out.empty());
  // One sheet: objects 1-10, the copies from 11 (font 6, then the
  // appearances 20 and 22, then what 20 names, 21), then the two content
  // forms.
  EXPECT_TRUE(has(out, "11 0 obj\n<< /Type /Font")) << out;
  EXPECT_TRUE(has(out, "12 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Resources << /ExtGState << /G 14 0 R")) << out;
  // The copy of the bare appearance says it is a form.
  EXPECT_TRUE(has(out, "13 0 obj\n<< /Subtype /Form /BBox [0 0 10 10]")) << out;
  // The placed form draws the content form, then each printable appearance
  // fitted to its rectangle; the comment without print flag is left out.
  EXPECT_TRUE(has(out, "/Resources << /XObject << /Pg 15 0 R /An0 12 0 R /An1 13 0 R >> >> >> stream\n"
                       "q /Pg Do Q\nq 1 0 0 1 30 300 cm /An0 Do Q\nq 2 0 0 2 0 0 cm /An1 Do Q\n\nendstream"))
      << out;
  EXPECT_TRUE(has(out, "/Pg 16 0 R")) << out;
  // The content forms carry the page's content and resources.
  EXPECT_TRUE(has(out, "15 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Length 15 /Resources << /Font << /F1 11 0 R >> >> >> stream\n0 0 m 10 10 l S"))
      << out;
  EXPECT_TRUE(has(out, "trailer\n<< /Size 17 ")) << out;
  // The annotations themselves are not carried (their /P would pull in the
  // page tree), and the booklet's pages have no /Annots.
  EXPECT_FALSE(has(out, "/Annots")) << out;
  EXPECT_FALSE(has(out, "/Square")) << out;
}

TEST(PrintedMarks, AppearanceWithoutResourcesGetsTheFormDefaults) {
  // A form field's appearance without /Resources draws with the form's
  // /DR; the copy names them itself (here the font dictionary, object 6,
  // copied as 11), and one with resources of its own is left alone.
  const std::string out =
      booklet_of(marks_doc("/Annots [30 0 R 33 0 R]", "/AcroForm << /Fields [] /DR << /Font << /F1 6 0 R >> >> >>"));
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(has(out, "13 0 obj\n<< /Subtype /Form /Resources << /Font << /F1 11 0 R >> >> /BBox [0 0 10 10]")) << out;
  EXPECT_TRUE(has(out, "12 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Resources << /ExtGState")) << out;
  // Without /DR nothing is invented.
  const std::string bare = booklet_of(marks_doc("/Annots [30 0 R 33 0 R]"));
  EXPECT_TRUE(has(bare, "13 0 obj\n<< /Subtype /Form /BBox [0 0 10 10]")) << bare;
}

TEST(PrintedMarks, TextFieldsLeftToTheReaderAreBuilt) {
  // /NeedAppearances: a filled text field's appearance is built from its
  // value and default appearance, with the form's default resources; its
  // empty appearance as written is not drawn.
  struct row {
    const char *field;   // object 34, the widget (35 is a parent field)
    const char *acroform;
    const char *want;    // in the booklet, or empty when nothing is built
    const char *note;
  } rows[] = {
      {"<< /Subtype /Widget /FT /Tx /V (a \\(b\\) c) /DA (0 g /He 10 Tf) /Rect [100 700 300 720] /F 4 "
       "/AP << /N 22 0 R >> >>",
       "/NeedAppearances true /DR << /Font << /He 6 0 R >> >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /He 11 0 R >> >> /Length 81 >>\n"
       "stream\n/Tx BMC\nq 1 1 198 18 re W n\nBT\n0 g /He 10 Tf\n2 7.4500 Td\n(a \\(b\\) c) Tj\nET\nQ\nEMC\n\nendstream",
       "a literal value with escaped brackets"},
      {"<< /Subtype /Widget /Parent 35 0 R /Rect [100 700 300 720] /F 4 /AP << /N 22 0 R >> >>",
       "/NeedAppearances true /DA (/He 0 Tf) /DR << /Font << /He 6 0 R >> >>",
       "BT\n/He 0 Tf\n/He 12 Tf\n2 6.9400 Td\n(fi?) Tj",
       "type and UTF-16 value from the parent, the form's /DA, size 0 fitted to the height"},
      {"<< /Subtype /Widget /FT /Tx /V (x) /DA (/He 10 Tf) /Rect [100 700 300 720] /F 4 /AP << /N 22 0 R >> >>",
       "/DR << /Font << /He 6 0 R >> >>", "", "without /NeedAppearances the appearance is drawn as written"},
      {"<< /Subtype /Widget /FT /Tx /V () /DA (/He 10 Tf) /Rect [100 700 300 720] /F 4 /AP << /N 22 0 R >> >>",
       "/NeedAppearances true", "", "an empty value leaves the appearance as written"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.note);
    sxt::pdf_builder b = marks_doc("/Annots [34 0 R]", std::string("/AcroForm << /Fields [34 0 R] ") + r.acroform + " >>");
    b.obj(34, r.field);
    b.obj(35, "<< /FT /Tx /V <FEFF006600690416> >>");
    b.xref(sxt::with_root(1));
    const std::string out = booklet_of(b);
    ASSERT_FALSE(out.empty());
    if (*r.want) {
      EXPECT_TRUE(has(out, r.want)) << out;
      EXPECT_FALSE(has(out, "/An0 12 0 R")) << out;  // the written appearance (22, copied as 12) is not drawn
    } else {
      EXPECT_FALSE(has(out, "/Tx BMC")) << out;
    }
  }
}

TEST(PrintedMarks, RotatedPageTurnsContentAndAnnotationsTogether) {
  const std::string out = booklet_of(marks_doc("/Rotate 90 /Annots [30 0 R]"));
  ASSERT_FALSE(out.empty());
  // The placed form turns; the content form does not.
  EXPECT_TRUE(has(out, "/BBox [0 0 595 842] /Matrix [0 -1 1 0 0 595] /Length 41 /Resources << /XObject << /Pg")) << out;
  EXPECT_TRUE(has(out, "<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Length 15 /Resources")) << out;
}

TEST(PrintedMarks, OptionalContentPropertiesInTheCatalog) {
  const std::string out = booklet_of(marks_doc("", "/OCProperties 41 0 R"));
  ASSERT_FALSE(out.empty());
  // Properties by reference: the reference is renumbered and the object
  // copied with its groups.
  EXPECT_TRUE(has(out, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /OCProperties 12 0 R >>\nendobj\n")) << out;
  EXPECT_TRUE(has(out, "12 0 obj\n<< /OCGs [13 0 R] /D << /OFF [13 0 R] /Order [13 0 R] >> >>")) << out;
  EXPECT_TRUE(has(out, "13 0 obj\n<< /Type /OCG /Name (draft) >>")) << out;

  const std::string direct = booklet_of(marks_doc("", "/OCProperties << /OCGs [40 0 R] /D << /OFF [40 0 R] >> >>"));
  EXPECT_TRUE(has(direct, "/OCProperties << /OCGs [12 0 R] /D << /OFF [12 0 R] >> >> >>")) << direct;
  // Without a chosen catalog nothing is carried.
  EXPECT_FALSE(has(booklet_of(marks_doc("", "/OCProperties 41 0 R"), -1), "/OCProperties"));
}

TEST(PrintedMarks, PageGroupGoesToTheSideOrToTheForms) {
  // Four pages of the two objects: the front of the sheet holds object 4
  // on the left and object 3 on the right.
  const std::vector<sxt::fixture_page> four = {{3, 2}, {4, 2}, {3, 2}, {4, 2}};
  const std::string g = "/Group << /S /Transparency /CS /DeviceRGB /I true >>";
  const std::string same = booklet_of(marks_doc(g), 1, four);
  ASSERT_FALSE(same.empty());
  EXPECT_TRUE(has(same, "/FmL 4 0 R/FmR 5 0 R>> >> /Group << /S /Transparency /CS /DeviceRGB /I true >> >>\nendobj"))
      << same;
  EXPECT_FALSE(has(same, "/Length 15 /Resources << /Font << /F1 11 0 R >> >> /Group")) << same;

  // A page without a group beside one with a group: the side takes it.
  const std::string one = booklet_of(marks_doc(g, "", ""), 1, four);
  EXPECT_TRUE(has(one, "/FmR 5 0 R>> >> /Group << /S /Transparency /CS /DeviceRGB /I true >> >>\nendobj")) << one;

  // Halves that disagree keep their groups on their forms.
  const std::string other =
      booklet_of(marks_doc(g, "", "/Group << /S /Transparency /CS /DeviceCMYK >>"), 1, four);
  EXPECT_TRUE(has(other, "/Length 15 /Resources << /Font << /F1 11 0 R >> >> /Group << /S /Transparency /CS /DeviceRGB /I true >> >> stream"))
      << other;
  EXPECT_TRUE(has(other, "/Length 15 /Group << /S /Transparency /CS /DeviceCMYK >> >> stream")) << other;
  EXPECT_TRUE(has(other, "/FmR 5 0 R>> >> >>\nendobj")) << other;
}

}  // namespace
