// Loaded documents for the writer's tests, made without the loader: the
// object index is built straight from the offsets a pdf_builder recorded,
// and the page list is given by the test. A writer test then depends only
// on the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/doc.h"
#include "pdf_builder.h"

namespace sxt {

// A page of the list: its object, its /Pages parent, the rotation inherited
// from the ancestors and its box.
struct fixture_page {
  long obj = 0;
  long parent = -1;
  long inherited_rotate = 0;
  double llx = 0, lly = 0, urx = 595, ury = 842;
};

// Fills d (which must be empty) with the bytes of b, one index entry for
// each object b wrote (the newest definition of every number), and pages.
// Entries carry the header, dictionary, stream and endobj positions that
// the loader would find for such well-formed objects.
void fixture_doc(sx::doc &d, const pdf_builder &b, const std::vector<fixture_page> &pages);

// Adds an object-stream member: an entry whose text is a copy of body kept
// in the document's arena.
void fixture_member(sx::doc &d, long num, const std::string &body);

}  // namespace sxt
