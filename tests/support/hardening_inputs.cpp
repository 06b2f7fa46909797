/*
 * Builds whole PDF files in strings, from ordinary ones to cyclic, unclosed or hugely expanding
 * ones, along with the encoders for their streams. A document is kHeader, then objects from obj
 * and stream_obj, then the trailer from tail; several hostile ones append further objects to the
 * result of doc_simple instead. No cross-reference table is written, so a reader has to find
 * objects by scanning for their headers. Object numbers are worked out by hand, so kids_list and
 * the loop that writes the pages must use the same start and step.
 */
#include "hardening_inputs.h"

#include <string>

namespace sxt {

namespace {

// Bits of a DEFLATE stream, first bit lowest (RFC 1951, 3.1.1).
struct bit_writer {
  std::string out;
  // Pending bits, n of them; n is 0 to 7 between calls and the next bit goes to position n.
  std::uint32_t acc = 0;
  int n = 0;
  void put(std::uint32_t v, int bits) {
    for (int i = 0; i < bits; i++) {
      acc |= ((v >> i) & 1u) << n;
      if (++n == 8) flush_byte();
    }
  }
  // Huffman codes go out most significant bit first.
  void code(std::uint32_t c, int len) {
    // The reverse of put's order: code(2, 2) sends 1 then 0, while put(2, 2) sends 0 then 1.
    for (int i = len - 1; i >= 0; i--) put((c >> i) & 1u, 1);
  }
  void flush_byte() {
    out.push_back(static_cast<char>(acc));
    acc = 0;
    n = 0;
  }
  // Fills the open byte with zero bits and adds nothing on a byte boundary. Needed before out is
  // appended to directly, or the pending bits would land after those bytes.
  void align() {
    if (n) flush_byte();
  }
};

struct adler32 {
  std::uint32_t a = 1, b = 0;
  void bytes(const std::string &s) {
    for (unsigned char c : s) {
      a = (a + c) % 65521;
      b = (b + a) % 65521;
    }
  }
  // A zero byte leaves a alone and adds it to b, so n zeros add n * a in one step, however large n
  // is. Reducing n first keeps the product within 64 bits.
  void zeros(std::uint64_t n) { b = static_cast<std::uint32_t>((b + (n % 65521) * a) % 65521); }
  std::string big_endian() const {
    std::uint32_t v = b << 16 | a;
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
  }
};

// Splits data into blocks of at most 65535 bytes, the most a 16-bit length can give: 70000 bytes
// become 65535 and 4465. The loop body runs at least once, so empty data still gets a block to
// carry the final flag. With final false, another block must follow.
void stored_blocks(bit_writer &w, const std::string &data, bool final) {
  std::size_t at = 0;
  do {
    std::size_t k = data.size() - at < 65535 ? data.size() - at : 65535;
    bool last = final && at + k == data.size();
    w.put(last ? 1 : 0, 1);
    w.put(0, 2);
    // The length fields start on a byte boundary. Both are 16 bits, so acc is empty again when the
    // raw bytes are appended to out.
    w.align();
    w.put(static_cast<std::uint32_t>(k), 16);
    w.put(static_cast<std::uint32_t>(~k & 0xFFFF), 16);
    w.out.append(data, at, k);
    at += k;
  } while (at < data.size());
}

// One final dynamic block of n zeros. Literal/length code: 285 (length 258)
// has the one-bit code 0, literal 0 is 10 and end-of-block 11; the distance
// code is the single one-bit code for distance 1. The code-length code
// sends those lengths with 18 (a run of zeros) as 0, length 1 as 10 and
// length 2 as 11.
void zero_block(bit_writer &w, std::uint64_t n) {
  // A match turns two bits into 258 bytes, so the data shrinks about 1032 to 1: 64 MiB of zeros
  // take some 65 KB.
  w.put(1, 1);   // BFINAL
  w.put(2, 2);   // dynamic
  w.put(29, 5);  // HLIT: 286 lengths
  w.put(0, 5);   // HDIST: 1 length
  w.put(14, 4);  // HCLEN: 18 code-length lengths
  // In the transmission order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
  static const int kClLens[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  for (int l : kClLens) w.put(static_cast<std::uint32_t>(l), 3);
  auto len2 = [&] { w.code(3, 2); };
  auto len1 = [&] { w.code(2, 2); };
  auto zeros = [&](int k) {  // k from 11 to 138
    w.code(0, 1);
    w.put(static_cast<std::uint32_t>(k - 11), 7);
  };
  // The lengths must come to 286 + 1: 1 + 138 + 117 + 1 + 28 + 1 for literals and lengths, then 1
  // for the distance.
  len2();      // literal 0
  zeros(138);  // 1..138
  zeros(117);  // 139..255
  len2();      // 256
  zeros(28);   // 257..284
  len1();      // 285
  len1();      // distance code 0
  if (n > 0) {
    // A match at distance 1 copies the byte before it, so one literal has to come first. For n =
    // 600, 599 are left: two matches cover 516 and 83 literals the rest.
    w.code(2, 2);  // the first zero, as a literal
    std::uint64_t left = n - 1;
    for (; left >= 258; left -= 258) {
      w.code(0, 1);  // length 258
      w.code(0, 1);  // distance 1
    }
    for (; left > 0; left--) w.code(2, 2);
  }
  w.code(3, 2);  // end of block
  w.align();
}

std::string obj(long num, const std::string &body) {
  return std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
}

std::string stream_obj(long num, const std::string &dict, const std::string &data) {
  return obj(num, "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                      "\nendstream");
}

std::string page_text(int i, int tag) {
  return "BT /F1 18 Tf 72 720 Td (page " + std::to_string(i + 1) + " of document " + std::to_string(tag) +
         ") Tj ET\n0.5 g 72 72 " + std::to_string(100 + i % 50) + " 50 re f\n";
}

// kids_list(4, 2, 3) gives 4 0 R 6 0 R 8 0 R. A step of 2 fits documents that number each page and
// its content in turn.
std::string kids_list(long first, long step, int count) {
  std::string k;
  for (int i = 0; i < count; i++) k += (i ? " " : "") + std::to_string(first + step * i) + " 0 R";
  return k;
}

const char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
const char kFont[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A trailer naming the root, behind a table that the loader does not need.
std::string tail(long root) {
  return "trailer\n<< /Root " + std::to_string(root) + " 0 R >>\n%%EOF\n";
}

}  // namespace

std::string zlib_stored(const std::string &data) {
  bit_writer w;
  w.out = "\x78\x01";
  stored_blocks(w, data, true);
  adler32 ad;
  ad.bytes(data);
  return w.out + ad.big_endian();
}

std::string zlib_fixed(const std::string &data) {
  bit_writer w;
  w.out = "\x78\x01";
  w.put(1, 1);  // BFINAL
  w.put(1, 2);  // fixed code
  for (unsigned char c : data) {
    // Each byte goes out as a literal, without matches. Those below 144 take 8 bits from 0x30 up,
    // the others 9 bits from 0x190 up: 'B' (0x42) is sent as 0x72, byte 255 as 0x1FF.
    if (c < 144)
      w.code(0x30u + c, 8);
    else
      w.code(0x190u + (c - 144u), 9);
  }
  w.code(0, 7);  // end of block
  w.align();
  adler32 ad;
  ad.bytes(data);
  return w.out + ad.big_endian();
}

std::string zlib_zeros(std::uint64_t n) {
  bit_writer w;
  w.out = "\x78\x9c";
  zero_block(w, n);
  adler32 ad;
  ad.zeros(n);
  return w.out + ad.big_endian();
}

namespace {
// A stored prefix, then n zeros: an object stream whose members come
// first and whose decoded size is whatever the zeros make it.
std::string zlib_prefix_zeros(const std::string &prefix, std::uint64_t n) {
  bit_writer w;
  w.out = "\x78\x9c";
  // Not final, so the zero block after it ends the stream; the checksum runs over both parts in
  // the same order.
  stored_blocks(w, prefix, false);
  zero_block(w, n);
  adler32 ad;
  ad.bytes(prefix);
  ad.zeros(n);
  return w.out + ad.big_endian();
}
}  // namespace

// Writes four bytes, read as one big-endian number, as five base-85 digits, or as z when they are
// zero. A tail of r bytes is padded with zeros and cut to r + 1 digits, never z: the single byte
// 'A' gives 5l.
std::string ascii85(const std::string &data) {
  std::string out;
  std::size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; k++) v = v << 8 | static_cast<unsigned char>(data[i + k]);
    if (v == 0) {
      out += 'z';
      continue;
    }
    char g[5];
    for (int k = 4; k >= 0; k--) {
      g[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.append(g, 5);
  }
  if (i < data.size()) {
    std::size_t rest = data.size() - i;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; k++) v = v << 8 | (k < rest ? static_cast<unsigned char>(data[i + k]) : 0);
    char g[5];
    for (int k = 4; k >= 0; k--) {
      g[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.append(g, rest + 1);
  }
  return out + "~>";
}

// Page i is object 4 + 2i and its content 5 + 2i. With one page the numbers end at 5, well below
// the 100 from which the hostile builders number what they append.
std::string doc_simple(int pages, int tag) {
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Kids [" + kids_list(4, 2, pages) + "] /Count " + std::to_string(pages) + " >>");
  s += obj(3, kFont);
  for (int i = 0; i < pages; i++) {
    s += obj(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                        ">> /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    s += stream_obj(5 + 2 * i, "", page_text(i, tag));
  }
  return s + tail(1);
}

// Crosses two rotations with three choices of page group, so six pages show each pairing. The page
// text sits in layer 6, which the default configuration turns off. Object 90 is both a form field
// and an annotation on each page; page numbers stay clear of it up to 40 pages, the last taking 88
// and 89.
std::string doc_printed_marks(int pages, int tag) {
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >> "
              "/AcroForm << /Fields [90 0 R] /NeedAppearances true /DA (0 g /F1 0 Tf) /DR << /Font << /F1 3 0 R >> >> >> >>");
  s += obj(90, "<< /Subtype /Widget /FT /Tx /V <FEFF00660069> /Rect [300 600 500 620] /F 4 /AP << /N 5 0 R >> >>");
  s += obj(2, "<< /Type /Pages /Kids [" + kids_list(10, 2, pages) + "] /Count " + std::to_string(pages) + " >>");
  s += obj(3, kFont);
  // The matrix turns the 100 by 50 box a quarter, so it covers 50 by 100 before an annotation fits
  // it to its rectangle.
  s += stream_obj(4, "/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0] "
                     "/Resources << /Font << /F1 3 0 R >> >>", "BT /F1 12 Tf 2 2 Td (field) Tj ET");
  s += stream_obj(5, "/BBox [0 0 20 20]", "0 0 m 20 20 l S");
  s += obj(6, "<< /Type /OCG /Name (layer) >>");
  s += obj(7, "<< /Subtype /Widget /Rect [40 100 80 140] /F 4 /AS /On /AP << /N << /On 5 0 R /Off 4 0 R >> >> >>");
  s += obj(8, "<< /Subtype /Square /Rect [30 300 130 350] /F 4 /AP << /N 4 0 R >> >>");
  s += obj(9, "<< /Subtype /Link /Rect [0 0 10 10] /F 4 /AP << /N 5 0 R >> >>");
  for (int i = 0; i < pages; i++) {
    const char *group = i % 3 == 0 ? "/Group << /S /Transparency /CS /DeviceRGB >> "
                                   : i % 3 == 1 ? "/Group << /S /Transparency /CS /DeviceCMYK /K true >> " : "";
    s += obj(10 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(90 * (i % 2)) +
                             " " + group + "/Annots [7 0 R 8 0 R 9 0 R 90 0 R] /Resources << /Font << /F1 3 0 R >> "
                             "/Properties << /L 6 0 R >> >> /Contents " + std::to_string(11 + 2 * i) + " 0 R >>");
    s += stream_obj(11 + 2 * i, "", "/OC /L BDC " + page_text(i, tag) + " EMC");
  }
  return s + tail(1);
}

std::string doc_object_streams(int pages, int tag) {
  // Members: the tree root, the font and every page; the content streams
  // stay outside, as streams must.
  std::string hdr, texts;
  int members = 0;
  auto member = [&](long num, const std::string &t) {
    // The offset is taken before the text is added, so it is where this member begins.
    hdr += std::to_string(num) + " " + std::to_string(texts.size()) + " ";
    texts += t + "\n";
    members++;
  };
  member(2, "<< /Type /Pages /Kids [" + kids_list(4, 2, pages) + "] /Count " + std::to_string(pages) + " >>");
  member(3, kFont);
  for (int i = 0; i < pages; i++)
    member(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate " + std::to_string(90 * (i % 4)) +
                          " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) +
                          " 0 R >>");
  std::string data = hdr + "\n" + texts;
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  for (int i = 0; i < pages; i++) s += stream_obj(5 + 2 * i, "", page_text(i, tag));
  long os = 5 + 2 * pages;
  // /First skips the number pairs and the line break joined after them, hence the + 1; the
  // members' offsets count from there.
  s += stream_obj(os, "/Type /ObjStm /N " + std::to_string(members) + " /First " + std::to_string(hdr.size() + 1) +
                          " /Filter /FlateDecode",
                  zlib_stored(data));
  return s + tail(1);
}

std::string doc_content_filters(int tag) {
  std::string s = kHeader;
  const int pages = 6;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Kids [" + kids_list(4, 2, pages) + "] /Count " + std::to_string(pages) + " >>");
  s += obj(3, kFont);
  for (int i = 0; i < pages; i++)
    s += obj(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                            std::to_string(5 + 2 * i) + " 0 R >>");
  std::string hex;
  for (unsigned char c : page_text(2, tag)) {
    static const char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  std::string rl;
  std::string t3 = page_text(3, tag);
  // In run-length data a byte L below 128 copies the next L + 1 bytes, so a chunk of 100 is led by
  // 99. Above 128 the next byte is repeated 257 - L times: 0xFD is 253, hence four.
  for (std::size_t i = 0; i < t3.size(); i += 100) {
    std::string part = t3.substr(i, 100);
    rl += static_cast<char>(part.size() - 1);
    rl += part;
  }
  rl += static_cast<char>(0xFD);  // four spaces
  rl += ' ';
  rl += static_cast<char>(0x80);
  // Up predictor rows of 8 bytes under Flate.
  std::string t4 = page_text(4, tag);
  while (t4.size() % 8) t4 += ' ';
  std::string rows;
  for (std::size_t i = 0; i < t4.size(); i += 8) {
    // Each row opens with its own filter byte, here 0, which leaves the eight bytes as they are.
    // The spaces added above make the last row full.
    rows += '\0';
    rows += t4.substr(i, 8);
  }
  s += stream_obj(5, "/Filter /FlateDecode", zlib_fixed(page_text(0, tag)));
  s += stream_obj(7, "/Filter [/ASCII85Decode /FlateDecode]", ascii85(zlib_stored(page_text(1, tag))));
  s += stream_obj(9, "/Filter /AHx", hex + ">");
  s += stream_obj(11, "/Filter /RunLengthDecode", rl);
  s += stream_obj(13, "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >>", zlib_stored(rows));
  s += stream_obj(15, "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01");
  return s + tail(1);
}

// Resources and page box sit two levels above the pages and the rotation one level above, so a
// reader has to climb /Parent for them. Pages 0, 3, 6 and so on replace the inherited resources as
// a whole, so these have no /ProcSet.
std::string doc_shared_resources(int pages, int tag) {
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Two levels: the root holds the resources, an inner node the pages.
  s += obj(2, "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(pages) +
                  " /Resources << /Font << /F1 4 0 R >> /XObject << /X1 5 0 R >> /ProcSet [/PDF /Text] >> "
                  "/MediaBox [0 0 595 842] >>");
  s += obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [" + kids_list(10, 2, pages) + "] /Count " +
                  std::to_string(pages) + " /Rotate 90 >>");
  s += obj(4, kFont);
  s += stream_obj(5, "/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Font << /F1 4 0 R >> >>",
                  "BT /F1 9 Tf (logo) Tj ET");
  for (int i = 0; i < pages; i++) {
    // Every third page has its own resources naming the same objects.
    std::string own = i % 3 == 0 ? " /Resources << /Font << /F1 4 0 R >> /XObject << /X1 5 0 R >> >>" : "";
    s += obj(10 + 2 * i, "<< /Type /Page /Parent 3 0 R" + own + " /Contents " + std::to_string(11 + 2 * i) + " 0 R >>");
    s += stream_obj(11 + 2 * i, "", "q /X1 Do Q\n" + page_text(i, tag));
  }
  return s + tail(1);
}

// Appends objects behind a complete document until the size is reached, so the result may run over
// by part of an object. No endobj follows any of them: a scanner that looked for one from each
// header would read to the end every time, which is quadratic work.
std::string hostile_headers_no_endobj(std::int64_t bytes) {
  std::string s = doc_simple(1);
  for (long k = 100; static_cast<std::int64_t>(s.size()) < bytes; k++) {
    switch (k % 3) {
      case 0: s += std::to_string(k) + " 0 obj\n"; break;
      case 1: s += std::to_string(k) + " 0 obj\n<< /Type /Page /K " + std::to_string(k) + " >>\n"; break;
      default: s += std::to_string(k) + " 0 obj\n<< /A [1 2 3]\n"; break;
    }
  }
  return s;
}

// Each object opens three dictionaries and closes none, so parsing one runs into the headers that
// follow and the nesting deepens with each.
std::string hostile_open_dicts(std::int64_t bytes) {
  std::string s = doc_simple(1);
  for (long k = 100; static_cast<std::int64_t>(s.size()) < bytes; k++)
    s += std::to_string(k) + " 0 obj\n<< /K << /L << /M " + std::to_string(k) + "\n";
  return s;
}

// Odd numbers open a literal string, even ones a hex string. Nothing appended holds a closing
// parenthesis or angle bracket, so each string runs on to the end of the data.
std::string hostile_open_strings(std::int64_t bytes) {
  std::string s = doc_simple(1);
  for (long k = 100; static_cast<std::int64_t>(s.size()) < bytes; k++)
    s += std::to_string(k) + (k % 2 ? " 0 obj\n<< /S (open ( nested " : " 0 obj\n<< /H <4142 ") + "\n";
  return s;
}

// Each stream claims a million bytes or more, holds six and has no endstream, so neither the
// length nor a search finds its real end.
std::string hostile_open_streams(std::int64_t count) {
  std::string s = doc_simple(1);
  for (std::int64_t k = 0; k < count; k++)
    s += std::to_string(100 + k) + " 0 obj\n<< /Length " + std::to_string(1000000 + k) + " >>\nstream\nBT ET\n";
  return s;
}

// A chain with one kid per node: for levels = 3, objects 2, 3 and 4 lead to page 5. A recursive
// walk goes one call deeper per level. With levels = 0 the catalog names the page itself.
std::string hostile_deep_tree(std::int64_t levels) {
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  for (std::int64_t k = 0; k < levels; k++)
    s += obj(2 + k, "<< /Type /Pages /Kids [" + std::to_string(3 + k) + " 0 R] /Count 1 >>");
  s += obj(2 + levels, "<< /Type /Page /MediaBox [0 0 200 200] >>");
  return s + tail(1);
}

std::string hostile_kids_cycle(std::int64_t nodes) {
  // Node k lists a page and node k + 1; the last node lists the root again.
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const long page = 2 + nodes;
  for (std::int64_t k = 0; k < nodes; k++) {
    // For three nodes: 2 lists 5 and 3, 3 lists 5 and 4, 4 lists 5 and 2. A walk that kept no
    // record of visited nodes would not end.
    long next = k + 1 < nodes ? 3 + k : 2;
    s += obj(2 + k, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R " + std::to_string(next) + " 0 R] >>");
  }
  s += obj(page, "<< /Type /Page >>");
  return s + tail(1);
}

std::string hostile_parent_cycle(std::int64_t pages) {
  // The root's /Parent leads through a ring of /Pages nodes back to it, and
  // no page has resources of its own, so every page's resource lookup
  // climbs the ring.
  std::string s = kHeader;
  // The ring is objects 3 to 18, and 18 points back to the root, so a climb comes round after 17
  // nodes; pages start at 19.
  const long ring = 16;
  const long first_page = 3 + ring;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Parent 3 0 R /Kids [" + kids_list(first_page, 1, static_cast<int>(pages)) +
                  "] /Count " + std::to_string(pages) + " >>");
  for (long r = 0; r < ring; r++)
    s += obj(3 + r, "<< /Type /Pages /Parent " + std::to_string(r + 1 < ring ? 4 + r : 2) + " 0 R /Kids [] >>");
  for (std::int64_t i = 0; i < pages; i++)
    s += obj(first_page + i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(first_page + pages) + " 0 R >>");
  s += stream_obj(first_page + pages, "", "0 0 m 100 100 l S");
  return s + tail(1);
}

// /N promises 100000 members while the data has two pairs, and the second offset, 9, lies beyond
// the four bytes that follow. A reader that sized its table by /N would pay for it in each stream.
std::string hostile_objstm_huge_n(std::int64_t count) {
  std::string s = doc_simple(1);
  for (std::int64_t k = 0; k < count; k++)
    s += stream_obj(100 + k, "/Type /ObjStm /N 100000 /First 8", "1 0 2 9\n<<>>");
  return s;
}

// The single content stream decodes to out_bytes zeros from a far smaller body, so a limit has to
// act on the decoded size, not on /Length.
std::string hostile_content_bomb(std::uint64_t out_bytes) {
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  s += obj(3, "<< /Type /Page /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  s += stream_obj(4, "/Filter /FlateDecode", zlib_zeros(out_bytes));
  return s + tail(1);
}

std::string hostile_objstm_bomb(std::uint64_t out_bytes) {
  // The zeros end the last member, which is then too long to be one; the
  // two before it are the tree.
  std::string hdr = "2 0 3 48 4 96 ";
  std::string texts = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // Pads the member so the next begins at the offset given in hdr. Both dictionaries must fit in
  // their 48 bytes, as resize would cut a longer one.
  texts.resize(48, ' ');
  texts += "<< /Type /Page /MediaBox [0 0 612 792] >>";
  texts.resize(96, ' ');
  texts += "null";
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += stream_obj(5, "/Type /ObjStm /N 3 /First " + std::to_string(hdr.size()) + " /Filter /FlateDecode",
                  zlib_prefix_zeros(hdr + texts, out_bytes));
  return s + tail(1);
}

std::string hostile_objstm_bombs(std::int64_t count) {
  std::string s = doc_simple(1);
  // One small member, then one that the zeros make too long to be kept.
  for (std::int64_t k = 0; k < count; k++) {
    // Offsets 0 and 24 match the padded member below. The small members number from 100 and the
    // streams from 1000, so they stay apart for up to 900 streams. Each stream adds 64 MiB of
    // zeros, so the decoded total grows with count.
    std::string hdr = std::to_string(100 + k) + " 0 " + std::to_string(100000 + k) + " 24 ";
    std::string member = "<< /K " + std::to_string(k) + " >>";
    member.resize(24, ' ');
    s += stream_obj(1000 + k, "/Type /ObjStm /N 2 /First " + std::to_string(hdr.size()) + " /Filter /FlateDecode",
                    zlib_prefix_zeros(hdr + member, 64ull << 20));
  }
  return s;
}

std::string hostile_rl_chain() {
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  s += obj(3, "<< /Type /Page /Contents 4 0 R >>");
  // The pair 0x81 0x81 means 257 - 129 = 128 copies of 0x81, which the next stage reads as 64 such
  // pairs. Each of the eight stages thus multiplies by 64, from 2 bytes to 2^49.
  s += stream_obj(4, "/Filter [/RL /RL /RL /RL /RL /RL /RL /RL]", "\x81\x81");
  return s + tail(1);
}

std::string hostile_rl_pages(std::int64_t pages) {
  std::string s = kHeader;
  const long first = 3;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Kids [" + kids_list(first, 2, static_cast<int>(pages)) + "] /Count " +
                  std::to_string(pages) + " >>");
  // Eight runs of 128 bytes of 0x81 and the end mark: each stage makes the
  // next one's runs, 64 times its size (17 bytes, 1 KiB, ... 4 GiB).
  const std::string data = std::string(16, '\x81') + "\x80";
  // Every page has a content stream of its own, so the expansion is met again on each page and a
  // limit per stream alone would not bound the total.
  for (std::int64_t i = 0; i < pages; i++) {
    const long page = first + 2 * static_cast<long>(i);
    s += obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                       " 0 R >>");
    s += stream_obj(page + 1, "/Filter [/RL /RL /RL /RL /RL /RL]", data);
  }
  return s + tail(1);
}

// Seven objects, six of them numbered around 8388607, so a table indexed by object number would be
// nearly empty. One font reference has twenty digits and overflows 64 bits, and the second page's
// /X leads back to the page tree.
std::string hostile_high_number() {
  std::string s = kHeader;
  s += obj(1, "<< /Type /Catalog /Pages 8388607 0 R >>");
  s += obj(8388607, "<< /Type /Pages /Kids [8388606 0 R 8388605 0 R] /Count 2 >>");
  s += obj(8388606, "<< /Type /Page /Resources << /Font << /F1 8388604 0 R /F2 8388608 0 R "
                    "/F3 99999999999999999999 0 R >> >> /Contents 8388603 0 R >>");
  s += obj(8388605, "<< /Type /Page /Resources << /XObject << /X 8388607 0 R >> >> >>");
  s += obj(8388604, kFont);
  s += obj(8388608, kFont);
  s += stream_obj(8388603, "", "BT /F1 12 Tf (high) Tj ET");
  return s + tail(1);
}

// One font and one content stream serve all pages, each page through a resource dictionary of its
// own, so a copy per page would multiply them.
std::string hostile_shared_font(std::int64_t pages) {
  std::string s = kHeader;
  const long first = 5;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Kids [" + kids_list(first, 1, static_cast<int>(pages)) + "] /Count " +
                  std::to_string(pages) + " >>");
  s += obj(3, kFont);
  s += stream_obj(4, "", "BT /F1 12 Tf 72 720 Td (shared) Tj ET");
  for (std::int64_t i = 0; i < pages; i++)
    s += obj(first + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                        "/ProcSet [/PDF /Text] >> /Contents 4 0 R >>");
  return s + tail(1);
}

// Like hostile_shared_font, but the resources and the box stand on the root alone, so each page's
// lookup goes to the same parent.
std::string hostile_inherited_flat(std::int64_t pages) {
  std::string s = kHeader;
  const long first = 5;
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Kids [" + kids_list(first, 1, static_cast<int>(pages)) + "] /Count " +
                  std::to_string(pages) + " /Resources << /Font << /F1 3 0 R >> >> /MediaBox [0 0 612 792] >>");
  s += obj(3, kFont);
  s += stream_obj(4, "", "BT /F1 12 Tf 72 720 Td (inherited) Tj ET");
  for (std::int64_t i = 0; i < pages; i++) s += obj(first + i, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  return s + tail(1);
}

std::string hostile_shared_content(std::int64_t n) {
  // Every page's form holds its own copy of the decoded content, so the
  // booklet grows with pages times content: quadratically in n.
  std::string s = kHeader;
  const long first = 5;
  // Grows by lines of 18 bytes to at least 16 * n: for n = 1000 that is 889 lines or 16002 bytes,
  // and a copy per page makes 16 MB.
  std::string content;
  while (static_cast<std::int64_t>(content.size()) < 16 * n) content += "0 0 m 100 100 l S\n";
  s += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  s += obj(2, "<< /Type /Pages /Kids [" + kids_list(first, 1, static_cast<int>(n)) + "] /Count " + std::to_string(n) +
                  " >>");
  s += stream_obj(4, "", content);
  for (std::int64_t i = 0; i < n; i++) s += obj(first + i, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  return s + tail(1);
}

std::string hostile_bad_objstms(std::int64_t count) {
  std::string s = doc_simple(1);
  // The first 60 bytes of a stream for 1 MiB: the code tables fit and about 46000 zeros come out,
  // but the end code and checksum are missing.
  const std::string cut = zlib_zeros(1 << 20).substr(0, 60);
  for (std::int64_t k = 0; k < count; k++) {
    std::string data;
    switch (k % 4) {
      case 0: data = "\x78\x9c\xff\xff\xff\xff garbage"; break;  // invalid block type
      case 1: data = ""; break;                                   // nothing to decode
      case 2: data = cut; break;                                  // cut off after much output
      default: data = zlib_stored("no numbers here"); break;      // decodes, holds no header
    }
    s += stream_obj(100 + k, "/Type /ObjStm /N 5 /First 10 /Filter /FlateDecode", data);
  }
  return s;
}

}  // namespace sxt
