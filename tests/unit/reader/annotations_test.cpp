// What a page prints besides its content: which annotations print and the
// matrix that puts each appearance on its rectangle; page groups; the
// catalog's optional-content properties.
#include <gtest/gtest.h>

#include <string>

#include "core/doc.h"
#include "pdf_builder.h"
#include "reader/annotations.h"
#include "reader_fixture.h"

namespace {

// Object 3 is the page, 10 the annotation given by the case; 20 and 21 are
// appearance forms, 22 a dictionary of states, 30 an /AP dictionary, 40 the
// integer 4, 41 an /Annots array, 43 and 44 subtype names, 45 an
// annotation reached through object 10, 46 an annotation with a stream.
std::string annot_doc(const std::string &annot, const std::string &annots = "[10 0 R]") {
  // Builds a one-page file around the annotation under test. The /Annots value is pasted into the
  // page as given, so a case can pass an array, a reference to one, or references to numbers that
  // are not defined here, such as 12.
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots " + annots + " >>");
  b.obj(10, annot);
  // The box is 100 by 50, the same size as the rectangle [30 300 130 350] used in most cases, so
  // fitting it there is a plain move by 30 and 300.
  b.stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "1 0 0 rg 0 0 100 50 re f");
  // This /Matrix takes (x, y) to (-y, x), so the box [0 0 10 10] becomes -10 to 0 across and 0 to
  // 10 up. Putting that on [150 50 160 60] needs a move by 160 and 50, not by 150 and 50.
  b.stream(21, "/Subtype /Form /BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0]", "0 0 10 10 re f");
  b.obj(22, "<< /Yes 20 0 R /Off 21 0 R >>");
  b.obj(30, "<< /N 20 0 R >>");
  b.obj(40, "4");
  b.obj(41, "[10 0 R]");
  // A form dictionary without stream data: used as /N it is neither an appearance stream nor a
  // dictionary of states that /AS could choose from.
  b.obj(42, "<< /Subtype /Form /BBox [0 0 0 10] >>");
  b.obj(43, "/Square");
  b.obj(44, "/Link");
  b.obj(45, "<< /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>");
  b.stream(46, "/Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >>", "x");
  b.xref(sxt::with_root(1));
  return b.bytes();
}

// For rows with form 0 the matrix is not read and stays empty. rotate comes last because it has a
// default, so that rows for an unturned page can leave it out.
struct annot_case {
  const char *annot;
  const char *annots;        // the page's /Annots value
  long form;                 // 0: nothing printed
  double m[6];
  const char *note;
  std::int64_t rotate = 0;  // the page's rotation
};

// A matrix a b c d e f takes (x, y) to (ax + cy + e, bx + dy + f). Flags add up: 1 invisible, 2
// hidden, 4 print, 16 NoRotate, so 6 is hidden and print, and 20 is NoRotate and print. In the
// turned cases the form's upper-left corner (0, 50) must stay on the rectangle's, (50, 350): for
// 90 degrees, -50 + 100 = 50 and 0 + 350 = 350. The matrices for 180 and 270 keep the same point.
const annot_case kCases[] = {
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {1, 0, 0, 1, 30, 300}, "print flag, appearance stream: drawn at its rectangle"},
    {"<< /Subtype /Square /Rect [130 350 30 300] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {1, 0, 0, 1, 30, 300}, "a rectangle given upper corner first is the same rectangle"},
    {"<< /Subtype /Square /Rect [0 0 200 25] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {2, 0, 0, 0.5, 0, 0}, "the box is stretched onto the rectangle in each direction"},
    {"<< /Subtype /FreeText /Rect [150 50 160 60] /F 4 /AP << /N 21 0 R >> >>", "[10 0 R]", 21,
     {1, 0, 0, 1, 160, 50}, "the box turned by the form's /Matrix is what is fitted"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 0 /AP << /N 20 0 R >> >>", "[10 0 R]", 0, {},
     "no print flag: a viewer shows it, a printer does not"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /AP << /N 20 0 R >> >>", "[10 0 R]", 0, {},
     "no /F at all: no flags, so no print flag"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 6 /AP << /N 20 0 R >> >>", "[10 0 R]", 0, {},
     "hidden wins over print"},
    {"<< /Subtype /Link /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 0, {},
     "links never print"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 4 >>", "[10 0 R]", 0, {}, "no appearance"},
    {"<< /Subtype /Widget /Rect [30 300 130 350] /F 4 /AS /Yes /AP << /N 22 0 R >> >>", "[10 0 R]", 20,
     {1, 0, 0, 1, 30, 300}, "/AS picks the state of /N"},
    {"<< /Subtype /Widget /Rect [150 50 160 60] /F 4 /AS /Off /AP << /N << /Yes 20 0 R /Off 21 0 R >> >> >>",
     "[10 0 R]", 21, {1, 0, 0, 1, 160, 50}, "a direct dictionary of states"},
    {"<< /Subtype /Widget /Rect [30 300 130 350] /F 4 /AP << /N 22 0 R >> >>", "[10 0 R]", 0, {},
     "states without /AS: no state is chosen"},
    {"<< /Subtype /Widget /Rect [30 300 130 350] /F 4 /AS /Maybe /AP << /N 22 0 R >> >>", "[10 0 R]", 0, {},
     "/AS naming no state"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 40 0 R /AP 30 0 R >>", "41 0 R", 20, {1, 0, 0, 1, 30, 300},
     "flags, /AP and /Annots given by reference"},
    {"<< /Subtype /Square /Rect [30 300 30 350] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 0, {},
     "a rectangle without width shows nothing"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 42 0 R >> >>", "[10 0 R]", 0, {},
     "an appearance that is no stream"},
    {"<< /Subtype /Private /Rect [30 300 130 350] /F 5 /AP << /N 20 0 R >> >>", "[10 0 R]", 0, {},
     "invisible flag on a type a viewer does not know"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 5 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {1, 0, 0, 1, 30, 300}, "the invisible flag does not hide a standard type"},
    {"<< /Subtype /Square /Rect [30 300 130] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 0, {},
     "a rectangle of three numbers"},
    {"<< /Subtype /Text /Rect [50 300 150 350] /F 20 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {0, 1, -1, 0, 100, 350}, "NoRotate on a page turned by 90: turned back about the upper-left corner", 90},
    {"<< /Subtype /Text /Rect [50 300 150 350] /F 20 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {-1, 0, 0, -1, 50, 400}, "NoRotate on a page turned by 180", 180},
    {"<< /Subtype /Text /Rect [50 300 150 350] /F 20 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {0, -1, 1, 0, 0, 350}, "NoRotate on a page turned by 270", 270},
    {"<< /Subtype /Text /Rect [50 300 150 350] /F 20 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {1, 0, 0, 1, 50, 300}, "NoRotate on an unturned page changes nothing"},
    {"<< /Subtype /Text /Rect [50 300 150 350] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {1, 0, 0, 1, 50, 300}, "without NoRotate the annotation turns with the page", 90},
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>", "[<< /Subtype /Link >> 10 0 R]",
     20, {1, 0, 0, 1, 30, 300}, "a direct dictionary in /Annots before the reference"},
    {"<< /Subtype 43 0 R /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {1, 0, 0, 1, 30, 300}, "a subtype given by reference"},
    {"<< /Subtype 44 0 R /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>", "[10 0 R]", 0, {},
     "a link given by reference is still a link"},
    {"45 0 R", "[10 0 R]", 20, {1, 0, 0, 1, 30, 300}, "an annotation object that refers on to the dictionary"},
    {"<< >>", "[46 0 R]", 20, {1, 0, 0, 1, 30, 300}, "an annotation object with a stream"},
    {"<< /A << /Subtype /Link /F 0 >> /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>",
     "[10 0 R]", 20, {1, 0, 0, 1, 30, 300}, "the keys of a nested dictionary are not the annotation's"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /AP << /N 20 0 R /F 4 >> >>", "[10 0 R]", 0, {},
     "a print flag inside a nested dictionary is not the annotation's"},
    {"<< /Subtype /Square /F 4 /F 0 /Rect [30 300 130 350] /AP << /N 20 0 R >> >>", "[10 0 R]", 20,
     {1, 0, 0, 1, 30, 300}, "a repeated key: the first one counts"},
    {"<< /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>", "[12 0 R 10 0 R]", 20,
     {1, 0, 0, 1, 30, 300}, "a reference to a missing object is passed over"},
};

TEST(PagePrintedAnnots, Cases) {
  for (const annot_case &c : kCases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    sxt::index_bytes(d, annot_doc(c.annot, c.annots));
    const sx::obj_entry *page = sx::doc_find(d, 3);
    ASSERT_NE(page, nullptr);
    sx::annot_draw got[4];
    // The rotation is handed over as an argument; the page built above has no /Rotate of its own,
    // so the matrix depends on this value alone.
    std::int64_t n = sx::page_printed_annots(d, *page, c.rotate, got, 4);
    // With nothing printed there is no entry in got to compare, so the row ends here. The count
    // must be exactly 0: an annotation that is passed over is not counted either.
    if (c.form == 0) {
      EXPECT_EQ(n, 0);
      continue;
    }
    // The count is asserted, not just expected, because got[0] has been filled in only when an
    // annotation was printed.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(got[0].form_num, c.form);
    for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(got[0].m[i], c.m[i]) << "matrix entry " << i;
  }
}

TEST(PagePrintedAnnots, CountsBeyondTheRoomGiven) {
  sx::doc d;
  const char *a = "<< /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 20 0 R >> >>";
  sxt::index_bytes(d, annot_doc(a, "[10 0 R 10 0 R 10 0 R]"));
  sx::annot_draw one[1];
  // A null array with room for 0 just counts, so a caller can ask for the number first and then
  // provide the room. With room for one, the result is still 3 and the first annotation is stored.
  // The same object listed three times counts three times.
  EXPECT_EQ(sx::page_printed_annots(d, *sx::doc_find(d, 3), 0, nullptr, 0), 3);
  EXPECT_EQ(sx::page_printed_annots(d, *sx::doc_find(d, 3), 0, one, 1), 3);
  EXPECT_EQ(one[0].form_num, 20);
}

std::string text_of(const sx::value &v) {
  return v.present() ? std::string(reinterpret_cast<const char *>(v.text + v.start),
                                   static_cast<std::size_t>(v.end - v.start))
                     : "<none>";
}

// The expected strings are the values exactly as they are spelled in the file. A reference
// therefore comes back as a reference, 8 0 R, and not as the dictionary it leads to.
TEST(PageGroupAndOcProperties, Cases) {
  struct row {
    const char *page_extra;
    const char *catalog_extra;
    const char *group;
    const char *oc;
    const char *note;
  } rows[] = {
      {"/Group << /S /Transparency /CS /DeviceRGB /I true >>", "", "<< /S /Transparency /CS /DeviceRGB /I true >>",
       "<none>", "a direct group, as written"},
      {"/Group 8 0 R", "/OCProperties 9 0 R", "8 0 R", "9 0 R", "group and properties by reference"},
      {"/Group << /S /Other >>", "/OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >>", "<none>",
       "<< /OCGs [7 0 R] /D << /OFF [7 0 R] >> >>", "a group of another kind is none"},
      {"/Resources << /Group << /S /Transparency >> >>", "/OCProperties /None", "<none>", "<none>",
       "a /Group nested in another dictionary is not the page's; properties that are no dictionary"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.note);
    sxt::pdf_builder b;
    // The extra text goes inside the catalog's own brackets, and the page's extra text likewise
    // below, so a row controls which keys sit at the top level and which are nested deeper. An
    // empty string leaves the key out.
    b.obj(1, std::string("<< /Type /Catalog /Pages 2 0 R ") + r.catalog_extra + " >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, std::string("<< /Type /Page /Parent 2 0 R ") + r.page_extra + " >>");
    b.obj(7, "<< /Type /OCG /Name (hidden) >>");
    b.obj(8, "<< /Type /Group /S /Transparency /CS /DeviceCMYK >>");
    b.obj(9, "<< /OCGs [7 0 R] /D << /ON [] /OFF [7 0 R] >> >>");
    b.xref(sxt::with_root(1));
    sx::doc d;
    sxt::index_bytes(d, b.bytes());
    EXPECT_EQ(text_of(sx::page_group(d, *sx::doc_find(d, 3))), r.group);
    // The 1 is the object number of the catalog built above, the one that the trailer names as
    // root.
    EXPECT_EQ(text_of(sx::catalog_oc_properties(d, 1)), r.oc);
  }
}

}  // namespace
