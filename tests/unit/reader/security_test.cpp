// The standard security handler on documents encrypted by qpdf (the corpus
// files), each damaged in one place: every damage fails with its message
// and nothing is decrypted from it; the sound files open with the right
// password only. Also the string decoder the handler reads /O, /U and /ID
// with, and a sweep of failed allocations through a decrypting load.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "core/options.h"
#include "pdf_builder.h"
#include "reader/load.h"
#include "reader/security.h"
#include "reader/values.h"
#include "saddlix.h"

namespace {

std::string corpus(const char *name) { return std::string(SADDLIX_SOURCE_DIR) + "/tests/corpus/" + name; }

// Replaces the first match of pattern, padded with spaces to its length so
// that the startxref offset still leads to the trailer; the test fails when
// there is no match, so a regenerated corpus cannot turn a case into a no-op.
std::function<void(std::string &)> sub(const char *pattern, const char *with) {
  return [=](std::string &s) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, std::regex(pattern))) << pattern;
    std::string w = with;
    ASSERT_LE(w.size(), static_cast<std::size_t>(m.length(0))) << with;
    w.resize(static_cast<std::size_t>(m.length(0)), ' ');
    s.replace(static_cast<std::size_t>(m.position(0)), w.size(), w);
  };
}

// The startxref offset points nowhere, so the trailer is never reached.
void lose_startxref(std::string &s) {
  const std::size_t at = s.rfind("startxref");
  ASSERT_NE(at, std::string::npos);
  s = s.substr(0, at) + "startxref\n1\n%%EOF\n";
}

// Changes the first hex digit of the trailer's first /ID string.
void flip_id(std::string &s) {
  const std::size_t at = s.rfind("/ID [<");
  ASSERT_NE(at, std::string::npos);
  char &c = s[at + 6];
  c = c == '0' ? '1' : '0';
}

// Replaces the first match of pattern by with ($1 ... for its groups) and
// appends objects (groups alike) after the end of the file, where the
// object scan still finds them; the startxref offset follows a change of
// length before it, so the trailer is reached as before.
std::function<void(std::string &)> grow(const char *pattern, const char *with, const char *objects) {
  return [=](std::string &s) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, std::regex(pattern))) << pattern;
    const std::string w = m.format(with), tail = m.format(objects);
    const auto at = static_cast<std::size_t>(m.position(0));
    const auto delta = static_cast<long>(w.size()) - static_cast<long>(m.length(0));
    s.replace(at, static_cast<std::size_t>(m.length(0)), w);
    const std::size_t sx = s.rfind("startxref");
    ASSERT_NE(sx, std::string::npos);
    ASSERT_GT(sx, at);
    std::size_t digits = s.find_first_of("0123456789", sx);
    std::size_t digits_end = s.find_first_not_of("0123456789", digits);
    long off = std::stol(s.substr(digits, digits_end - digits));
    if (static_cast<long>(at) < off) off += delta;
    s.replace(digits, digits_end - digits, std::to_string(off));
    s += tail;
  };
}

// Both changes, one after the other.
std::function<void(std::string &)> both(std::function<void(std::string &)> a, std::function<void(std::string &)> b) {
  return [=](std::string &s) {
    a(s);
    if (!::testing::Test::HasFatalFailure()) b(s);
  };
}

int load(const std::string &path, const char *password, bool decrypt, std::string *msg) {
  sx::booklet_options o;
  o.decrypt = decrypt;
  if (password) o.password.assign(password, password + std::strlen(password) + 1);
  sx::doc d;
  sx::clear_error();
  int r = sx::doc_load(path.c_str(), d, o);
  *msg = sx::error_text();
  return r;
}

const char kNeedPw[] = "a password is needed to open %s: the password is missing or wrong";
const char kNoPrint[] = "printing is not allowed by the permissions of %s (the owner password lifts this)";
const char kEncrypted[] = "encrypted PDFs are not supported: %s";
const char kDamaged[] = "damaged encryption dictionary in %s: ";
const char kUnsupported[] = "unsupported encryption in %s: ";

struct load_case {
  const char *file;
  std::function<void(std::string &)> damage;  // null: the file as it is
  const char *password;
  const char *message;  // null: loads; otherwise the message, or its start when it ends with ": "
  const char *note;
};

TEST(Security, PasswordsAndDamagedDictionaries) {
  const load_case kCases[] = {
      {"e-r3-rc4-128-user.pdf", nullptr, "user", nullptr, "the user password"},
      {"e-r3-rc4-128-user.pdf", nullptr, "owner", nullptr, "the owner password"},
      {"e-r3-rc4-128-user.pdf", nullptr, nullptr, kNeedPw, "no password"},
      {"e-r3-rc4-128-user.pdf", nullptr, "userx", kNeedPw, "a longer password"},
      {"e-r3-rc4-128-user.pdf", nullptr, "", kNeedPw, "the empty password given"},
      {"e-r2-rc4-40.pdf", nullptr, nullptr, nullptr, "revision 2, empty user password"},
      {"e-r2-rc4-40.pdf", nullptr, "owner", nullptr, "revision 2, owner password"},
      {"e-r4-aes.pdf", nullptr, "owner", nullptr, "AES-128, owner password"},
      {"e-r6-user.pdf", nullptr, "user", nullptr, "AES-256, user password"},
      {"e-r6-user.pdf", nullptr, "owner", nullptr, "AES-256, owner password"},
      {"e-r6-user.pdf", nullptr, "owne", kNeedPw, "AES-256, a prefix of the owner password"},
      {"e-r6-no-print.pdf", nullptr, nullptr, kNoPrint, "printing forbidden, user password"},
      {"e-r6-no-print.pdf", nullptr, "owner", nullptr, "printing forbidden, owner password"},
      {"e-r3-no-print.pdf", nullptr, "user", kNoPrint, "printing forbidden, RC4"},
      {"e-r3-rc4-128-user.pdf", flip_id, "user", kNeedPw, "another /ID gives another key"},
      {"e-r3-rc4-128-user.pdf", sub("/O <[0-9a-f]+>", ""), "user", kDamaged, "no /O"},
      {"e-r3-rc4-128-user.pdf", sub("/U <[0-9a-f]+>", "/U <0102>"), "user", kDamaged, "/U too short"},
      {"e-r3-rc4-128-user.pdf", sub("/U <[0-9a-f]+>", "/U 5"), "user", kDamaged, "/U not a string"},
      {"e-r3-rc4-128-user.pdf", sub("/P -4", ""), "user", kDamaged, "no /P"},
      {"e-r3-rc4-128-user.pdf", sub("/R 3", ""), "user", kDamaged, "no /R"},
      {"e-r3-rc4-128-user.pdf", sub("/Length 128", "/Length 129"), "user", kDamaged, "a key length off bytes"},
      {"e-r3-rc4-128-user.pdf", sub("/Length 128", "/Length 256"), "user", kDamaged, "a key length too long"},
      {"e-r3-rc4-128-user.pdf", sub("/Filter /Standard", "/Filter /PubSec"), "user", kUnsupported,
       "another security handler"},
      {"e-r3-rc4-128-user.pdf", sub("/Filter /Standard", ""), "user", kDamaged, "no /Filter"},
      {"e-r3-rc4-128-user.pdf", sub("/R 3", "/R 7"), "user", kUnsupported, "a revision from the future"},
      {"e-r3-rc4-128-user.pdf", sub("/R 3", "/R 1"), "user", kUnsupported, "revision 1"},
      {"e-r3-rc4-128-user.pdf", sub("/Encrypt [0-9]+ 0 R", "/Encrypt 99 0 R"), "user", kDamaged,
       "/Encrypt names a missing object"},
      {"e-r4-aes.pdf", sub("/CFM /AESV2", "/CFM /AESV9"), nullptr, kUnsupported, "an unknown crypt method"},
      {"e-r4-aes.pdf", sub("/StmF /StdCF", "/StmF /OthCF"), nullptr, kUnsupported, "a crypt filter not in /CF"},
      {"e-r4-aes.pdf", sub("/CFM /AESV2", "/CFM /AESV3"), nullptr, kUnsupported, "AES-256 at revision 4"},
      {"e-r6-user.pdf", sub("/UE <[0-9a-f]+>", ""), "user", kDamaged, "no /UE"},
      {"e-r6-user.pdf", sub("/O <[0-9a-f]+>", "/O <00>"), "user", kDamaged, "/O too short for revision 6"},
      {"e-r6-user.pdf", sub("/CFM /AESV3", "/CFM /V2"), "user", kUnsupported, "RC4 at revision 6"},
      // Values of the encryption dictionary given by reference are read
      // through the objects they name (the key only opens when all are).
      {"e-r3-rc4-128-user.pdf",
       both(grow("/Length 128 /O (<[0-9a-f]+>) /P -4 /R 3 ", "/Length 90 0 R /O 91 0 R /P 92 0 R /R 93 0 R ",
                 "90 0 obj\n128\nendobj\n91 0 obj\n$1\nendobj\n92 0 obj\n-4\nendobj\n93 0 obj\n3\nendobj\n"),
            grow("/U (<[0-9a-f]+>) /V 2", "/U 94 0 R /V 95 0 R", "94 0 obj\n$1\nendobj\n95 0 obj 2 endobj\n")),
       "user", nullptr, "/Length, /O, /P, /R, /U and /V by reference"},
      {"e-r4-aes.pdf",
       grow("/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >>", "/CF 90 0 R",
            "90 0 obj << /StdCF 91 0 R >> endobj\n91 0 obj << /CFM 92 0 R >> endobj\n92 0 obj /AESV2 endobj\n"),
       nullptr, nullptr, "/CF, its filter and the filter's /CFM by reference"},
      {"e-r4-aes.pdf", grow("/CFM /AESV2", "/CFM 90 0 R", "90 0 obj /AESV9 endobj\n"), nullptr, kUnsupported,
       "an unknown crypt method by reference"},
      {"e-r4-aes.pdf", grow("/StmF /StdCF /StrF /StdCF", "/StmF 90 0 R /StrF 90 0 R", "90 0 obj /OthCF endobj\n"),
       nullptr, kUnsupported, "/StmF and /StrF by reference, naming a filter not in /CF"},
      {"e-r4-aes-cleartext-metadata.pdf",
       grow("/EncryptMetadata false", "/EncryptMetadata 90 0 R", "90 0 obj false endobj\n"), nullptr, nullptr,
       "/EncryptMetadata by reference (the key differs when it is false)"},
      {"e-r6-user.pdf",
       grow("/OE (<[0-9a-f]+>)", "/OE % the owner key\n 90 0 R", "90 0 obj\n$1\nendobj\n"), "owner", nullptr,
       "/OE by reference after a comment"},
      {"e-r6-user.pdf", grow("/UE (<[0-9a-f]+>)", "/UE 90 0 R", "90 0 obj\n$1\nendobj\n"), "user", nullptr,
       "/UE by reference"},
      {"e-r3-rc4-128-user.pdf", grow("/ID \\[<", "/ID % the file's identifiers\n[ % first\n<", ""), "user", nullptr,
       "comments in the trailer's /ID"},
      // The trailer lost: the /Encrypt dictionary in the body still says
      // what the file is, and scrambled content is not imposed.
      {"e-r4-aes.pdf", sub("/Encrypt [0-9]+ 0 R", ""), nullptr, kEncrypted, "no /Encrypt in the trailer"},
      {"e-r6-user.pdf", lose_startxref, "user", kEncrypted, "a startxref that leads nowhere"},
      {"e-r3-rc4-128-user.pdf", [](std::string &s) { sub("/O <[0-9a-f]+>", "")(s); lose_startxref(s); }, "user",
       kEncrypted, "no trailer, and a dictionary without /O"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.note);
    std::string bytes = sxt::read_file(corpus(c.file));
    ASSERT_FALSE(bytes.empty());
    if (c.damage) c.damage(bytes);
    if (::testing::Test::HasFatalFailure()) return;
    sxt::temp_file f(bytes);
    std::string msg;
    const int r = load(f.path(), c.password, true, &msg);
    if (!c.message) {
      EXPECT_EQ(r, 0) << msg;
    } else {
      EXPECT_EQ(r, -1);
      std::string want = std::regex_replace(c.message, std::regex("%s"), f.path());
      if (want.size() >= 2 && want.compare(want.size() - 2, 2, ": ") == 0)
        EXPECT_EQ(msg.compare(0, want.size(), want), 0) << msg;
      else
        EXPECT_EQ(msg, want);
    }
    // The original road refuses the files with a trailer /Encrypt whatever the password.
    if (c.message != kEncrypted) {
      EXPECT_EQ(load(f.path(), c.password, false, &msg), -1);
      EXPECT_EQ(msg, "encrypted PDFs are not supported: " + f.path());
    }
  }
}

// A stream whose first filter is /Crypt keeps its data as written (its own
// crypt filter, /Identity in practice, decides), also when /Filter or the
// array's first element is given by reference; other streams are decrypted.
TEST(Security, StreamsOfTheCryptFilterKeepTheirData) {
  struct crypt_case {
    const char *filter;
    bool kept;
    const char *note;
  } const kCases[] = {
      {"/Crypt", true, "the /Crypt filter"},
      {"[/Crypt /FlateDecode]", true, "first in an array"},
      {"91 0 R", true, "/Filter by reference"},
      {"[92 0 R]", true, "the first element by reference"},
      {"/FlateDecode", false, "another filter: decrypted"},
      {"[/FlateDecode /Crypt]", false, "/Crypt not first"},
  };
  const std::string data(48, 'k');  // three AES blocks: decryption would change them
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    std::string bytes = sxt::read_file(corpus("e-r4-aes.pdf"));
    ASSERT_FALSE(bytes.empty());
    bytes += "90 0 obj\n<< /Length 48 /Filter " + std::string(c.filter) + " >>\nstream\n" + data +
             "\nendstream\nendobj\n91 0 obj\n[/Crypt]\nendobj\n92 0 obj\n/Crypt\nendobj\n";
    sxt::temp_file f(bytes);
    sx::booklet_options o;
    o.decrypt = true;
    sx::doc d;
    ASSERT_EQ(sx::doc_load(f.path().c_str(), d, o), 0) << sx::error_text();
    const sx::obj_entry *e = sx::doc_find(d, 90);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->has_stream);
    const std::string got(reinterpret_cast<const char *>(d.data + e->data_start),
                          static_cast<std::size_t>(e->data_end - e->data_start));
    EXPECT_EQ(got == data, c.kept) << got.size();
  }
}

TEST(Security, PageCountAndOriginalCreateRefuse) {
  const std::string in = corpus("q-encrypted.pdf");
  sxt::temp_file out;
  EXPECT_EQ(saddlix_page_count(in.c_str()), -1);
  EXPECT_EQ(std::string(saddlix_last_error()), "encrypted PDFs are not supported: " + in);
  EXPECT_EQ(saddlix_create(in.c_str(), out.c_str()), 0);
  EXPECT_EQ(std::string(saddlix_last_error()), "encrypted PDFs are not supported: " + in);
  EXPECT_EQ(saddlix_create_with(in.c_str(), out.c_str(), nullptr), 1) << saddlix_last_error();
}

struct string_case {
  const char *in;
  std::int64_t len;      // decoded length, -1 for no string
  const char *out;       // decoded bytes (len of them)
  std::int64_t next;     // position after the string
  const char *note;
};

TEST(Security, StringDecoding) {
  const string_case kCases[] = {
      {"(abc)", 3, "abc", 5, "plain"},
      {"(a(b)c)", 5, "a(b)c", 7, "balanced parentheses"},
      {"(a\\)b)", 3, "a)b", 6, "escaped parenthesis"},
      {"(\\n\\r\\t\\b\\f\\\\)", 6, "\n\r\t\b\f\\", 14, "named escapes"},
      {"(\\101\\0612\\7)", 4, "A12\x07", 13, "octal escapes of one to three digits"},
      {"(a\\\r\nb)", 2, "ab", 7, "backslash before CR LF continues the line"},
      {"(a\\\nb)", 2, "ab", 6, "backslash before LF"},
      {"(a\r\nb\rc)", 5, "a\nb\nc", 8, "bare ends of line become LF"},
      {"(\\q)", 1, "q", 4, "unknown escape keeps the byte"},
      {"<41 42\n43>", 3, "ABC", 10, "hex with white space"},
      {"<414>", 2, "A@", 5, "odd digit count pads with 0"},
      {"<>", 0, "", 2, "empty hex"},
      {"(abc", -1, "", 0, "literal not closed"},
      {"<4142", -1, "", 0, "hex not closed"},
      {"abc", -1, "", 0, "no string"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    const std::string in = c.in;
    const auto *t = reinterpret_cast<const std::uint8_t *>(in.data());
    std::int64_t pos = 0;
    std::uint8_t out[64];
    const std::int64_t n = sx::pdf_string_decode(t, static_cast<std::int64_t>(in.size()), &pos, out, 64);
    ASSERT_EQ(n, c.len);
    if (n < 0) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), static_cast<std::size_t>(n)),
              std::string(c.out, static_cast<std::size_t>(c.len)));
    EXPECT_EQ(pos, c.next);
  }
  // Beyond the room given, bytes are counted and not written.
  const std::string in = "(abcdef)";
  std::uint8_t out[4] = {0, 0, 0, 0xEE};
  std::int64_t pos = 0;
  EXPECT_EQ(sx::pdf_string_decode(reinterpret_cast<const std::uint8_t *>(in.data()), 8, &pos, out, 3), 6);
  EXPECT_EQ(out[3], 0xEE);
}

TEST(Security, Utf8PasswordsInPdfDocEncoding) {
  struct row {
    const char *in;
    const char *out;  // null: no conversion
    const char *note;
  };
  const row kCases[] = {
      {"p\xC3\xA4ss", "p\xE4ss", "Latin-1 letter"},
      {"\xE2\x82\xAC" "5", "\xA0" "5", "euro sign"},
      {"\xE2\x80\x94\xC5\x81", "\x84\x95", "em dash and L with stroke"},
      {"plain", nullptr, "ASCII needs nothing"},
      {"\xC2\xAD", nullptr, "soft hyphen has no place"},
      {"\xE4\xB8\xAD", nullptr, "a character outside the encoding"},
      {"\xC3", nullptr, "a sequence cut short"},
      {"\xA4x", nullptr, "not UTF-8"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    const std::string in = c.in;
    std::uint8_t out[32];
    const std::int64_t n =
        sx::utf8_to_pdfdoc(reinterpret_cast<const std::uint8_t *>(in.data()), static_cast<std::int64_t>(in.size()), out);
    if (!c.out) {
      EXPECT_EQ(n, -1);
    } else {
      ASSERT_GE(n, 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), static_cast<std::size_t>(n)), c.out);
    }
  }
}

// A failed allocation anywhere in a decrypting load fails the call with a
// known message, or gives a booklet; it never leaks or crashes.
TEST(Security, AllocationFailuresWhileDecrypting) {
  const std::string in = corpus("e-r4-aes.pdf");
  sxt::temp_file out;
  saddlix_options *o = saddlix_options_new();
  ASSERT_NE(o, nullptr);
  sx::alloc_fail_reset();
  ASSERT_EQ(saddlix_create_with(in.c_str(), out.c_str(), o), 1) << saddlix_last_error();
  const std::int64_t total = sx::alloc_count();
  const std::regex kAllowed(
      "out of memory|read error on .*|no PDF objects found .*|catalog \\(obj [0-9]+\\) has no /Pages reference"
      "|could not resolve the page tree .*|document has no pages|failed to build output.*|cannot write .*"
      "|page [0-9]+: content stream cannot be carried \\(unsupported /Filter\\)");
  for (std::int64_t k = 1; k <= total; k++) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
    sx::alloc_fail_after(k);
    const int ok = saddlix_create_with(in.c_str(), out.c_str(), o);
    sx::alloc_fail_reset();
    if (!ok) {
      EXPECT_TRUE(std::regex_match(std::string(saddlix_last_error()), kAllowed)) << saddlix_last_error();
    }
    if (HasFailure()) break;
  }
  saddlix_options_free(o);
}

}  // namespace
