// Searching one name in many regions of the file that may overlap.
#pragma once

#include <cstdint>

namespace sx {

// find_name over regions [start, end) of the file text t (len bytes), for a
// name whose last byte is a word byte and regions whose end is len or the
// position of a whole-word keyword (the keyword's first byte can then never
// follow a name that ends at the region's end, so the region end never cuts
// a match that the whole file would not have). Plain searches are made
// while their total length stays within the budget; beyond it, the file's
// occurrences are listed once and each search is a halving lookup. Damaged
// files with thousands of nested dictionaries thus cost no more than one
// pass.
class name_finder {
 public:
  name_finder(const std::uint8_t *t, std::int64_t len, const char *name, std::int64_t budget) noexcept;
  ~name_finder();
  name_finder(const name_finder &) = delete;
  name_finder &operator=(const name_finder &) = delete;

  // find_name(t, len, start, end, name).
  std::int64_t find(std::int64_t start, std::int64_t end) noexcept;

 private:
  const std::uint8_t *t_;
  std::int64_t len_;
  const char *name_;
  std::int64_t n_;
  std::int64_t budget_;
  bool listed_ = false;
  bool list_ok_ = false;
  std::int64_t *pos_ = nullptr;
  std::int64_t count_ = 0;
};

}  // namespace sx
