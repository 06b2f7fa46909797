/*
 * Assembles a PDF as one growing string, so the length of out_ before an append is the offset of
 * whatever comes next; objects and tables get their positions that way. obj() records each offset
 * twice: in section_, which xref() turns into a table and empties, and in last_, which stays for
 * offset(). Writing more objects and calling xref() again thus makes an incremental update. The
 * temporary-file helpers abort when a file cannot be created or written.
 */
#include "pdf_builder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace sxt {

pdf_builder::pdf_builder() : pdf_builder("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") {}

pdf_builder::pdf_builder(std::string_view header) : out_(header) {}

pdf_builder &pdf_builder::raw(std::string_view s) {
  out_.append(s);
  return *this;
}

pdf_builder &pdf_builder::obj(long num, std::string_view body, int gen) {
  auto at = static_cast<std::int64_t>(out_.size());
  section_[num] = at;
  last_[num] = at;
  if (num > max_num_) max_num_ = num;
  out_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n";
  out_.append(body);
  out_ += "\nendobj\n";
  return *this;
}

pdf_builder &pdf_builder::stream(long num, std::string_view dict, std::string_view data) {
  return stream_len(num, dict, data, std::to_string(data.size()));
}

pdf_builder &pdf_builder::stream_len(long num, std::string_view dict, std::string_view data,
                                     std::string_view length_text) {
  std::string body = "<<";
  if (!dict.empty()) {
    body += " ";
    body.append(dict);
  }
  if (!length_text.empty()) {
    body += " /Length ";
    body.append(length_text);
  }
  body += " >>\nstream\n";
  body.append(data);
  body += "\nendstream";
  return obj(num, body);
}

std::int64_t pdf_builder::xref(const trailer_opts &opts) {
  auto at = static_cast<std::int64_t>(out_.size());
  out_ += "xref\n";
  char line[32];
  bool first = prev_xref_ < 0;
  // Subsections of consecutive numbers; the first section also lists the
  // head of the free list.
  std::vector<std::pair<long, std::int64_t>> rows;
  // The offset -1 marks the free entry of object 0, which only the first section gets.
  if (first) rows.emplace_back(0, -1);
  for (const auto &kv : section_) rows.emplace_back(kv.first, kv.second);
  std::size_t i = 0;
  // Objects 1, 2 and 5 in a first section make the rows 0, 1, 2, 5 and so the subsections "0 3"
  // and "5 1".
  while (i < rows.size()) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j].first == rows[j - 1].first + 1) j++;
    out_ += std::to_string(rows[i].first) + " " + std::to_string(j - i) + "\n";
    for (std::size_t k = i; k < j; k++) {
      // Both formats give 20 bytes per entry, line end included, the fixed width that lets a
      // reader seek straight to an entry.
      if (rows[k].second < 0)
        std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, 65535);
      else
        std::snprintf(line, sizeof line, "%010lld %05d n\r\n",
                      opts.wrong_offsets ? 1LL : static_cast<long long>(rows[k].second), 0);
      out_ += line;
    }
    i = j;
  }
  // max_num_ is kept across sections, so a later /Size still covers objects written only in
  // earlier ones.
  out_ += "trailer\n<< /Size " + std::to_string(max_num_ + 1);
  if (opts.root >= 0) out_ += " /Root " + std::to_string(opts.root) + " 0 R";
  if (!opts.encrypt.empty()) out_ += " /Encrypt " + opts.encrypt;
  if (opts.prev && prev_xref_ >= 0) out_ += " /Prev " + std::to_string(prev_xref_);
  if (!opts.extra.empty()) out_ += " " + opts.extra;
  out_ += " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  // Set only after the trailer, whose /Prev needs the offset of the section before this one.
  prev_xref_ = at;
  section_.clear();
  return at;
}

std::int64_t pdf_builder::offset(long num) const {
  auto it = last_.find(num);
  return it == last_.end() ? -1 : it->second;
}

namespace {

std::string unique_path(std::string_view suffix) {
  std::string templ = (std::filesystem::temp_directory_path() / "saddlix-test-XXXXXX").string();
  templ.append(suffix);
  // mkstemps needs the suffix length to find the X's it replaces; it also creates the file, which
  // reserves the name.
  int fd = mkstemps(templ.data(), static_cast<int>(suffix.size()));
  if (fd < 0) std::abort();
  close(fd);
  return templ;
}

}  // namespace

std::string write_temp(std::string_view bytes, std::string_view suffix) {
  std::string path = unique_path(suffix);
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return path;
}

std::string read_file(const std::string &path) {
  std::string s;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) s.append(chunk, n);
  std::fclose(f);
  return s;
}

temp_file::temp_file(std::string_view bytes, std::string_view suffix) : path_(write_temp(bytes, suffix)) {}

// Takes a unique name and deletes the empty file created with it, so that nothing exists at the
// path.
temp_file::temp_file() : path_(unique_path(".pdf")) { std::remove(path_.c_str()); }

temp_file::~temp_file() { std::remove(path_.c_str()); }

}  // namespace sxt
