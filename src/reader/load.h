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

}  // namespace sx
