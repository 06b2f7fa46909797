// Whole documents generated from the input bytes, every one of them sound:
// pages directly in the file or in object streams (plain or Flate), a flat
// or two-level tree, resources on the page, inherited or referenced,
// rotations and boxes, content as one stream, as an array of streams or
// written inside the page dictionary, encoded with any chain of the
// filters the library decodes (with PNG rows under Flate) or with one it
// carries, junk between objects and an update that redefines a page.
//
// Random bytes rarely make a valid zlib stream inside a valid PDF; this
// harness reaches the decoding and writing paths with inputs that must
// work, and checks the result: the booklet is made, and every page's
// decoded content (or, when carried, its encoded bytes and filter) is in
// it as written.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "hardening_inputs.h"
#include "saddlix.h"

namespace {

struct bytes_in {
  const std::uint8_t *p;
  std::size_t n;
  std::size_t at = 0;
  unsigned byte() { return at < n ? p[at++] : 0; }
  unsigned below(unsigned k) { return k ? byte() % k : 0; }
};

std::string hex_encode(const std::string &s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    if (out.size() % 61 == 0) out += '\n';
  }
  return out + ">";
}

std::string rl_encode(const std::string &s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = 1;
    while (i + run < s.size() && run < 128 && s[i + run] == s[i]) run++;
    if (run >= 3) {
      out += static_cast<char>(257 - run);
      out += s[i];
      i += run;
    } else {
      std::size_t k = s.size() - i < 128 ? s.size() - i : 128;
      out += static_cast<char>(k - 1);
      out.append(s, i, k);
      i += k;
    }
  }
  return out + static_cast<char>(128);
}

// An encoded stream: its dictionary entries, its data, and what a reader
// of the booklet must find (the decoded text, or the carried bytes).
struct encoded {
  std::string dict;
  std::string data;
  bool carried = false;
};

encoded encode(bytes_in &in, const std::string &plain) {
  encoded e;
  unsigned how = in.below(10);
  if (how == 0) {
    e.data = plain;
    return e;
  }
  if (how == 1) {
    // A filter the library does not decode: carried with its parameters.
    e.dict = "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>";
    e.data = plain;
    e.carried = true;
    return e;
  }
  if (how == 2) {
    // PNG rows (None and Up) under Flate.
    const std::size_t w = 1 + in.below(16);
    std::string padded = plain;
    while (padded.size() % w) padded += ' ';
    std::string rows;
    for (std::size_t r = 0; r * w < padded.size(); r++) {
      bool up = r > 0 && (in.byte() & 1);
      rows += up ? '\2' : '\0';
      for (std::size_t c = 0; c < w; c++) {
        unsigned char v = static_cast<unsigned char>(padded[r * w + c]);
        if (up) v = static_cast<unsigned char>(v - static_cast<unsigned char>(padded[(r - 1) * w + c]));
        rows += static_cast<char>(v);
      }
    }
    e.dict = "/Filter /FlateDecode /DecodeParms << /Predictor " + std::to_string(10 + in.below(6)) +
             " /Columns " + std::to_string(w) + " >>";
    e.data = in.byte() & 1 ? sxt::zlib_fixed(rows) : sxt::zlib_stored(rows);
    return e;
  }
  // A chain of one to three decodable filters; the data is encoded from
  // the last filter outwards.
  static const char *const kFull[] = {"FlateDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode"};
  static const char *const kShort[] = {"Fl", "AHx", "A85", "RL"};
  unsigned count = 1 + in.below(3);
  std::vector<unsigned> chain;
  for (unsigned i = 0; i < count; i++) chain.push_back(in.below(4));
  std::string data = plain;
  for (unsigned i = count; i-- > 0;) {
    switch (chain[i]) {
      case 0: data = in.byte() & 1 ? sxt::zlib_fixed(data) : sxt::zlib_stored(data); break;
      case 1: data = hex_encode(data); break;
      case 2: data = sxt::ascii85(data); break;
      default: data = rl_encode(data); break;
    }
  }
  std::string names;
  for (unsigned f : chain) names += std::string(names.empty() ? "/" : " /") + (in.byte() & 1 ? kShort[f] : kFull[f]);
  e.dict = count == 1 && (in.byte() & 1) ? "/Filter " + names : "/Filter [" + names + "]";
  e.data = data;
  return e;
}

std::string stream_body(const encoded &e) {
  return "<< " + e.dict + " /Length " + std::to_string(e.data.size()) + " >>\nstream\n" + e.data + "\nendstream";
}

struct page_plan {
  long num = 0;
  std::vector<std::string> want;  // texts the booklet must hold
  bool refused = false;           // an array with a carried part: the page cannot be made
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string in_path = sxf::scratch_dir() + "/gen.pdf";
  static const std::string out_path = sxf::scratch_dir() + "/gen-out.pdf";
  bytes_in in{data, size};
  const unsigned npages = 1 + in.below(12);
  const unsigned flags = in.byte();
  const bool nested = flags & 1;
  const int objstm_mode = static_cast<int>((flags >> 1) & 3);  // 0 none, 1 plain, 2 Flate, 3 Flate (fixed code)
  const bool junk = flags & 8;
  const bool update = flags & 16;

  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::string members, member_hdr;
  long nmembers = 0;
  auto put = [&](long num, const std::string &body, bool may_pack) {
    if (may_pack && objstm_mode != 0) {
      member_hdr += std::to_string(num) + " " + std::to_string(members.size()) + " ";
      members += body + "\n";
      nmembers++;
      return;
    }
    file += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    if (junk) file += "% comment 9 0 obj\n";
  };

  // Numbers: 1 catalog, 2 root, 3 font, 4 shared resources, 10.. groups,
  // 100 + 10 i the pages, with their streams after them.
  std::vector<page_plan> pages(npages);
  std::vector<long> group_of(npages);
  const unsigned per_group = nested ? 3 : npages;
  const unsigned groups = (npages + per_group - 1) / per_group;
  for (unsigned i = 0; i < npages; i++) {
    page_plan &pp = pages[i];
    pp.num = 100 + 10 * static_cast<long>(i);
    group_of[i] = nested ? 10 + static_cast<long>(i / per_group) : 2;
    std::string marker = "(sxmark-" + std::to_string(i) + "-" + std::to_string(in.byte()) + ")";
    std::string plain = "BT /F1 12 Tf 72 700 Td " + marker + " Tj ET\n" + std::string(in.below(200), ' ') + "q Q\n";
    std::string dict = "<< /Type /Page /Parent " + std::to_string(group_of[i]) + " 0 R";
    switch (in.below(4)) {
      case 0: dict += " /Resources << /Font << /F1 3 0 R >> >>"; break;
      case 1: dict += " /Resources 4 0 R"; break;
      default: break;  // inherited, or none
    }
    if (in.byte() & 1) dict += " /Rotate " + std::to_string(90 * static_cast<int>(in.below(8)) - 360);
    if (in.byte() & 1) dict += " /MediaBox [0 0 " + std::to_string(100 + in.below(900)) + " " +
                              std::to_string(100 + in.below(900)) + "]";
    unsigned shape = in.below(4);
    if (shape == 0) {
      // An array of two streams; a carried part cannot be joined.
      encoded a = encode(in, plain);
      encoded b = encode(in, "0 0 m 10 10 l S\n");
      pp.refused = a.carried || b.carried;
      pp.want = {a.carried ? a.data : plain, b.carried ? b.data : "0 0 m 10 10 l S\n"};
      dict += " /Contents [" + std::to_string(pp.num + 1) + " 0 R " + std::to_string(pp.num + 2) + " 0 R] >>";
      put(pp.num, dict, true);
      put(pp.num + 1, stream_body(a), false);
      put(pp.num + 2, stream_body(b), false);
    } else if (shape == 1 && objstm_mode == 0) {
      // A stream written inside the page dictionary itself.
      encoded a = encode(in, plain);
      pp.want = {a.carried ? a.data : plain};
      dict += " /Contents " + stream_body(a) + " >>";
      put(pp.num, dict, false);
    } else {
      encoded a = encode(in, plain);
      pp.want = {a.carried ? a.data : plain};
      if (a.carried) pp.want.push_back("/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>");
      dict += " /Contents " + std::to_string(pp.num + 1) + " 0 R >>";
      put(pp.num, dict, true);
      put(pp.num + 1, stream_body(a), false);
    }
  }
  put(1, "<< /Type /Catalog /Pages 2 0 R >>", true);
  std::string kids;
  if (nested) {
    for (unsigned g = 0; g < groups; g++) {
      std::string gk;
      unsigned in_group = 0;
      for (unsigned i = 0; i < npages; i++)
        if (group_of[i] == 10 + static_cast<long>(g)) {
          gk += std::to_string(pages[i].num) + " 0 R ";
          in_group++;
        }
      put(10 + g, "<< /Type /Pages /Parent 2 0 R /Kids [" + gk + "] /Count " + std::to_string(in_group) + " >>", true);
      kids += std::to_string(10 + g) + " 0 R ";
    }
  } else {
    for (const page_plan &pp : pages) kids += std::to_string(pp.num) + " 0 R ";
  }
  put(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(npages) +
             " /Resources << /Font << /F1 3 0 R >> /ProcSet [/PDF /Text] >> >>",
      true);
  put(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", true);
  put(4, "<< /Font << /F1 3 0 R >> >>", true);
  if (nmembers > 0) {
    std::string body = member_hdr + "\n" + members;
    std::string dict = "/Type /ObjStm /N " + std::to_string(nmembers) + " /First " + std::to_string(member_hdr.size() + 1);
    if (objstm_mode >= 2) {
      dict += " /Filter /FlateDecode";
      body = objstm_mode == 2 ? sxt::zlib_stored(body) : sxt::zlib_fixed(body);
    }
    file += "900 0 obj\n<< " + dict + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
            "\nendstream\nendobj\n";
  }
  file += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  if (update) {
    // The newest definition of a page replaces the first page's content.
    std::string marker = "(sxnew-" + std::to_string(in.byte()) + ")";
    std::string plain = "BT /F1 9 Tf " + marker + " Tj ET\n";
    file += std::to_string(pages[0].num) + " 0 obj\n<< /Type /Page /Parent " + std::to_string(group_of[0]) +
            " 0 R /Contents 99 0 R >>\nendobj\n99 0 obj\n" + stream_body(encoded{"", plain, false}) +
            "\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    pages[0].want = {plain};
    pages[0].refused = false;
  }
  bool refused = false;
  for (const page_plan &pp : pages) refused = refused || pp.refused;

  FUZZ_CHECK(sxf::write_whole(in_path, file.data(), file.size()));
  const int ok = saddlix_create(in_path.c_str(), out_path.c_str());
  const std::string msg = saddlix_last_error();
  if (refused) {
    static const std::string kMixes = "array /Contents mixes an unsupported filter";
    FUZZ_CHECK(!ok);
    FUZZ_CHECK(msg.size() > kMixes.size() && msg.compare(msg.size() - kMixes.size(), kMixes.size(), kMixes) == 0);
    return 0;
  }
  if (!ok) {
    std::fprintf(stderr, "generated document refused: %s\n", msg.c_str());
    std::abort();
  }
  std::string got;
  FUZZ_CHECK(sxf::read_whole(out_path, &got));
  for (const page_plan &pp : pages)
    for (const std::string &w : pp.want)
      if (got.find(w) == std::string::npos) {
        std::fprintf(stderr, "page %ld: missing from the booklet:\n%s\n", pp.num, w.c_str());
        std::abort();
      }
  FUZZ_CHECK(saddlix_page_count(in_path.c_str()) == static_cast<int>(npages));
  return 0;
}
