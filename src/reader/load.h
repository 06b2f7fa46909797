// Loading a source document from a path.
#pragma once

#include "core/doc.h"
#include "core/options.h"

namespace sx {

// Fills d from the file at path. 0 on success; -1 on failure with a message
// recorded and d zeroed.
int doc_load(const char *path, doc &d) noexcept;

// doc_load as the options interface reads: with o.decrypt, an encrypted
// document is opened with o.password (or the empty user password) and
// decrypted as it loads; without it, it is refused as by doc_load.
// With o.recover, a page tree that cannot be read gives way to the pages a
// scan of the file finds (their number in d.recovered_pages); the tree's
// own message stays when the scan finds none.
int doc_load(const char *path, doc &d, const booklet_options &o) noexcept;

// doc_load for a call that reads the page list alone (the plan, the
// dummy): the same document as far as the page list, its pages' objects
// and the answers about the file go, read through the cross-reference data
// when they are sound (see page_list_load.h), else by doc_load itself.
// *fast, when given, tells which of the two it was.
int doc_load_page_list(const char *path, doc &d, const booklet_options &o, bool *fast = nullptr) noexcept;

// Steps of the loading that the page-list loader shares.
// The root of the page tree that the catalog names (the catalog itself
// when it is a page or a node), or -1.
std::int64_t page_tree_root(const doc &d, std::int64_t catalog) noexcept;
// Whether the object e is a dictionary outside object streams that reads
// as an encryption dictionary, which makes a file whose trailer has no
// /Encrypt be refused as encrypted all the same.
bool body_encrypt_entry(const doc &d, const obj_entry &e) noexcept;

}  // namespace sx
