// Writes small PDF files for tests and benchmarks: objects at exactly known
// byte offsets, streams with a right or a deliberately wrong /Length, and
// classic cross-reference sections with trailers, so that a fixture shows
// its structure in the test itself. No test framework dependency.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sxt {

struct trailer_opts {
  long root = -1;            // /Root N 0 R; -1 leaves /Root out
  std::string encrypt;       // text after /Encrypt (e.g. "9 0 R"); empty leaves it out
  bool prev = true;          // /Prev to the previous section, when there is one
  std::string extra;         // more trailer entries, verbatim
  bool wrong_offsets = false;  // every in-use entry points at offset 1
};

// The common trailer: just /Root (and /Prev when there is a previous section).
inline trailer_opts with_root(long root) {
  trailer_opts o;
  o.root = root;
  return o;
}

class pdf_builder {
 public:
  // The default header is "%PDF-1.4" and a binary comment line; pass "" for
  // a file without a header.
  pdf_builder();
  explicit pdf_builder(std::string_view header);

  // Appends bytes verbatim.
  pdf_builder &raw(std::string_view s);

  // "N G obj\n" body "\nendobj\n".
  pdf_builder &obj(long num, std::string_view body, int gen = 0);

  // A stream object with a correct /Length: "<< dict /Length n >>\nstream\n"
  // data "\nendstream". dict holds the other entries, without "<<" ">>".
  pdf_builder &stream(long num, std::string_view dict, std::string_view data);

  // As stream(), with the /Length value written as given ("7 0 R", "999");
  // an empty text leaves /Length out.
  pdf_builder &stream_len(long num, std::string_view dict, std::string_view data,
                          std::string_view length_text);

  // A classic cross-reference section for every object written since the
  // previous section, its trailer, "startxref" and "%%EOF". Returns the
  // offset of the "xref" keyword.
  std::int64_t xref(const trailer_opts &opts);

  // Offset of the last header written for num (its first digit), -1 if none.
  std::int64_t offset(long num) const;
  std::int64_t size() const { return static_cast<std::int64_t>(out_.size()); }
  const std::string &bytes() const { return out_; }

 private:
  std::string out_;
  std::map<long, std::int64_t> section_;  // objects of the open section
  std::map<long, std::int64_t> last_;     // newest offset of every object
  std::int64_t prev_xref_ = -1;
  long max_num_ = 0;
};

// A file in the temporary directory with a unique name, removed when the
// object goes away.
class temp_file {
 public:
  explicit temp_file(std::string_view bytes, std::string_view suffix = ".pdf");
  temp_file();  // a unique path with no file behind it
  ~temp_file();
  temp_file(const temp_file &) = delete;
  temp_file &operator=(const temp_file &) = delete;
  const std::string &path() const { return path_; }
  const char *c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Writes bytes to a fresh unique path in the temporary directory and returns
// the path; the caller removes the file.
std::string write_temp(std::string_view bytes, std::string_view suffix = ".pdf");

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string &path);

}  // namespace sxt
