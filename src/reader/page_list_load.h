// Loading the page list alone, for the calls that read nothing else of the
// pages (the plan and the dummy): the catalog, the page-tree nodes, the
// pages and the objects their boxes and rotations name, found through the
// cross-reference data and checked where they stand, instead of the whole
// file scanned and every object stream decoded.
#pragma once

#include "core/doc.h"
#include "core/options.h"

namespace sx {

// Run by the loader once the file's bytes, its trailer values and the
// decoding budget are in d (the whole file ends as written). True: d holds
// the page list, the catalog number and the objects read, each the entry
// that the whole load would give its number, and at least one object-stream
// member when the whole index would hold one. False, declined, at any
// doubt: d is as it came (bytes and trailer values kept, nothing else) and
// the whole load must run. It declines for a cross-reference chain that
// does not read soundly, a hybrid or encrypted file, an object it needs
// that the chain does not list or that does not stand where the chain
// says, a definition that another one of the chain or of its object
// stream would override, an encryption dictionary in the body, a tree the
// walk cannot resolve, or memory and budget trouble; the whole load then
// gives the result or the message it always gives.
bool page_list_load(doc &d, const booklet_options &o) noexcept;

}  // namespace sx
