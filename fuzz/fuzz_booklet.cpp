// The whole road: input bytes to a file, the page count, the booklet.
//
// Checks beyond "no crash, no leak": a failed call leaves a message and no
// output file (nor a temporary beside it); a document whose page count
// fails cannot make a booklet, and fails with the same message; the input
// file is never changed; a booklet starts like a PDF 1.4 file and has two
// sides for every four source pages; the kept content mode makes a booklet
// of every document the decoded one does, with the same page tree; the
// recover option still makes a booklet of every one of them; a file cut
// short that the original functions refuse for the objects it lost is made
// with recover, whose report counts as many lost objects as the refusal
// named (and none where they made the booklet); an input the
// original functions refuse as encrypted goes through the options (which
// decrypt it) and either makes a booklet or fails cleanly; a call that
// decodes object streams side by side on threads makes the booklet of the
// original function; the plan of a booklet made says its page count, and
// its dummy is made too (with no claim on what they say where they read a
// file through cross-reference data that may lie); the page list read
// through those data, on threads, is a sound record or a clean failure;
// the kept booklet with packed objects is a PDF 1.5 file that our reader
// reads back with as many pages.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_check.h"
#include "core/doc.h"
#include "reader/load.h"
#include "reader/object_streams.h"
#include "saddlix.h"

namespace {

std::size_t entries_in(const std::string &dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    n++;
  return n;
}

// An options object with one option set, kept for the whole run.
saddlix_options *options_of(const char *name, const char *value) {
  saddlix_options *o = saddlix_options_new();
  saddlix_options_set(o, name, value);
  return o;
}

// The sheet of the original functions' codes -1 to 2, by name.
constexpr const char *kSheetNames[] = {"auto", "a4", "letter", "a3"};

}  // namespace

static bool refused_as_encrypted(const std::string &msg) {
  return msg.rfind("encrypted PDFs are not supported: ", 0) == 0;
}

// The objects a "seems cut short" refusal names ("1,412 objects that its
// pages use"), or -1 for any other message.
static long lost_in(const std::string &msg) {
  static const std::string kMark = " seems cut short: ";
  const std::size_t at = msg.find(kMark);
  if (at == std::string::npos) return -1;
  long n = 0;
  for (std::size_t i = at + kMark.size(); i < msg.size() && msg[i] != ' '; i++)
    if (msg[i] != ',') n = n * 10 + (msg[i] - '0');
  return n;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string in = sxf::scratch_dir() + "/in.pdf";
  static const std::string out = sxf::scratch_dir() + "/out.pdf";
  if (!sxf::write_whole(in, data, size)) return 0;

  int pages = saddlix_page_count(in.c_str());
  std::string count_msg = saddlix_last_error();
  FUZZ_CHECK(pages == -1 || pages >= 1);
  FUZZ_CHECK((pages == -1) == !count_msg.empty());

  // The page list read through the cross-reference data, its object
  // streams decoded side by side: whatever the file says, a sound record
  // or a clean failure.
  {
    sx::booklet_options o;
    o.decrypt = true;
    o.threads = 3;
    sx::objstm_set_decode_ahead(0);
    sx::doc d;
    bool fast = false;
    const int rc = sx::doc_load_page_list(in.c_str(), d, o, &fast);
    sx::objstm_set_decode_ahead(sx::kDecodeAheadDefault);
    FUZZ_CHECK(rc == 0 ? d.pages.count >= 1 : !fast && d.objs.items == nullptr);
    for (std::int32_t i = 0; rc == 0 && i < d.pages.count; i++) {
      const sx::pageinfo &p = d.pages.items[i];
      FUZZ_CHECK(p.urx > p.llx && p.ury > p.lly && p.inherited_rotate >= 0 && p.inherited_rotate < 360);
      FUZZ_CHECK(sx::doc_find(d, p.obj_num) != nullptr);
    }
  }

  // The sheet size follows from the length, so every code (and the one
  // invalid code 3) is tried on every shape of input.
  const int sheet = static_cast<int>(size % 5) - 1;
  int ok = saddlix_create_sized(in.c_str(), out.c_str(), sheet);
  std::string msg = saddlix_last_error();
  std::error_code ec;
  bool exists = std::filesystem::exists(out, ec);
  if (ok == 1) {
    FUZZ_CHECK(msg.empty());
    FUZZ_CHECK(pages >= 1);
    std::string got;
    FUZZ_CHECK(sxf::read_whole(out, &got));
    // With threads, object streams are decoded side by side (here however
    // little data they hold); the booklet stays the same.
    if (std::string_view(reinterpret_cast<const char *>(data), size).find("ObjStm") != std::string_view::npos) {
      static saddlix_options *const threaded = options_of("threads", "3");
      FUZZ_CHECK(saddlix_options_set(threaded, "sheet", kSheetNames[sheet + 1]) == 1);
      sx::objstm_set_decode_ahead(0);
      const int side_by_side = saddlix_create_with(in.c_str(), out.c_str(), threaded);
      sx::objstm_set_decode_ahead(sx::kDecodeAheadDefault);
      if (side_by_side == 1) {
        std::string again;
        FUZZ_CHECK(sxf::read_whole(out, &again));
        FUZZ_CHECK(again == got);
      } else {
        // The one refusal the options interface adds (see below); the
        // booklet made before stays as it was.
        FUZZ_CHECK(refused_as_encrypted(saddlix_last_error()));
      }
    }
    FUZZ_CHECK(got.compare(0, 8, "%PDF-1.4") == 0);
    // Two sides per sheet, four source pages per sheet.
    const std::string count = "2 0 obj\n<< /Type /Pages /Count " + std::to_string(2 * ((pages + 3) / 4)) + " ";
    FUZZ_CHECK(got.find(count) != std::string::npos);
    FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 2);

    // The plan of that booklet says as many output pages, and its dummy is
    // made (it reads less of the document than the booklet did) with as
    // many, when they read the document as the booklet did. Read through
    // its cross-reference data (see page_list_load.h), a file whose data
    // lie may give another page list: then they are made, or refused as
    // the booklet is not, without a claim on what they say.
    bool through_chain = false;
    {
      sx::booklet_options o;
      o.decrypt = true;
      sx::doc d;
      sx::doc_load_page_list(in.c_str(), d, o, &through_chain);
    }
    static saddlix_options *const planned = options_of("content", "decoded");
    FUZZ_CHECK(saddlix_options_set(planned, "sheet", kSheetNames[sheet + 1]) == 1);
    char *plan = nullptr;
    if (saddlix_plan_json(in.c_str(), planned, &plan) == 1) {
      const std::string pages_said = "\"output_pages\": " + (through_chain ? "" : std::to_string(2 * ((pages + 3) / 4)) + ",");
      FUZZ_CHECK(plan && std::strstr(plan, pages_said.c_str()) != nullptr);
      std::free(plan);
    } else {
      FUZZ_CHECK(plan == nullptr && (through_chain || refused_as_encrypted(saddlix_last_error())));
    }
    static saddlix_options *const dummy = options_of("dummy", "on");
    FUZZ_CHECK(saddlix_options_set(dummy, "sheet", kSheetNames[sheet + 1]) == 1);
    if (saddlix_create_with(in.c_str(), out.c_str(), dummy) == 1) {
      std::string d;
      FUZZ_CHECK(sxf::read_whole(out, &d));
      FUZZ_CHECK(through_chain || d.find(count) != std::string::npos);
    } else {
      FUZZ_CHECK(through_chain || refused_as_encrypted(saddlix_last_error()));
    }
    FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 2);

    static saddlix_options *const kept = options_of("content", "kept");
    FUZZ_CHECK(saddlix_options_set(kept, "sheet", kSheetNames[sheet + 1]) == 1);
    const int kept_ok = saddlix_create_with(in.c_str(), out.c_str(), kept);
    // The options interface reads encryption where the original functions
    // do not look for it: an encryption dictionary left in the body of a
    // file whose trailer does not name it is refused there, the one way
    // in which it may fail where they succeeded.
    // The kept forms carry their streams' filter entries, whose references
    // a file cut short may have lost where the decoded forms need none.
    if (kept_ok == 0) {
      FUZZ_CHECK(refused_as_encrypted(saddlix_last_error()) || lost_in(saddlix_last_error()) > 0);
      FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 2);
      std::filesystem::remove(out, ec);
      return 0;
    }
    std::string kept_out;
    FUZZ_CHECK(sxf::read_whole(out, &kept_out));
    FUZZ_CHECK(kept_out.compare(0, 8, "%PDF-1.4") == 0);
    FUZZ_CHECK(kept_out.find(count) != std::string::npos);
    FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 2);

    // Packed: the same booklet with its objects in object streams, which
    // our own reader reads back with as many pages.
    static saddlix_options *const packed = [] {
      saddlix_options *o = options_of("content", "kept");
      saddlix_options_set(o, "objects", "packed");
      return o;
    }();
    FUZZ_CHECK(saddlix_options_set(packed, "sheet", kSheetNames[sheet + 1]) == 1);
    FUZZ_CHECK(saddlix_create_with(in.c_str(), out.c_str(), packed) == 1);
    std::string packed_out;
    FUZZ_CHECK(sxf::read_whole(out, &packed_out));
    FUZZ_CHECK(packed_out.compare(0, 8, "%PDF-1.5") == 0);
    FUZZ_CHECK(saddlix_page_count(out.c_str()) == 2 * ((pages + 3) / 4));
    FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 2);

    // For the print shop: placed by whatever trim boxes the file has, with
    // bleed and every mark, on the sheet the page grows around. The same
    // sheets; every side carries its trim box.
    static saddlix_options *const print = [] {
      saddlix_options *o = options_of("box", "trim");
      saddlix_options_set(o, "bleed", "3mm");
      saddlix_options_set(o, "margin", "3mm");
      saddlix_options_set(o, "marks", "all");
      return o;
    }();
    FUZZ_CHECK(saddlix_create_with(in.c_str(), out.c_str(), print) == 1);
    std::string print_out;
    FUZZ_CHECK(sxf::read_whole(out, &print_out));
    FUZZ_CHECK(print_out.find(count) != std::string::npos);
    FUZZ_CHECK(print_out.find("/TrimBox [") != std::string::npos);
    FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 2);
  } else {
    FUZZ_CHECK(ok == 0);
    FUZZ_CHECK(!msg.empty());
    FUZZ_CHECK(!exists);
    FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 1);
    if (pages == -1) FUZZ_CHECK(msg == count_msg);
    if (pages >= 1 && sheet == 3) FUZZ_CHECK(msg == "sheet_size must be 0 (A4), 1 (Letter) or 2 (A3) (got 3)");
    if (msg.compare(0, 34, "encrypted PDFs are not supported: ") == 0) {
      // Half the inputs try the owner password of the seeds, half none.
      static saddlix_options *const plain = saddlix_options_new();
      static saddlix_options *const owner = options_of("password", "owner");
      int dec = saddlix_create_with(in.c_str(), out.c_str(), size % 2 ? owner : plain);
      std::string dmsg = saddlix_last_error();
      if (dec == 1) {
        FUZZ_CHECK(dmsg.empty());
        std::string got;
        FUZZ_CHECK(sxf::read_whole(out, &got));
        FUZZ_CHECK(got.compare(0, 8, "%PDF-1.4") == 0);
        FUZZ_CHECK(got.find("/Encrypt", got.rfind("trailer")) == std::string::npos);  // written in clear
        FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 2);
        std::filesystem::remove(out, ec);
      } else {
        FUZZ_CHECK(dec == 0);
        FUZZ_CHECK(!dmsg.empty());
        FUZZ_CHECK(!std::filesystem::exists(out, ec));
        FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 1);
      }
    }
  }

  // Recovery only adds: a document the tree makes a booklet of still makes
  // one with recover on; any other one gives a booklet or fails as cleanly
  // as without it.
  static saddlix_options *const rec = options_of("recover", "on");
  if (sheet < 3) {
    FUZZ_CHECK(saddlix_options_set(rec, "sheet", kSheetNames[sheet + 1]) == 1);
    saddlix_report report{};
    report.size = sizeof report;
    int rok = saddlix_create_report(in.c_str(), out.c_str(), rec, &report);
    std::string rmsg = saddlix_last_error();
    if (rok == 1) {
      FUZZ_CHECK(rmsg.empty());
      FUZZ_CHECK(report.missing_objects >= 0);
      FUZZ_CHECK(report.missing_objects > 0 || report.missing_kinds == 0);
      // The same pages as without recover: as many objects lost as the
      // refusal named, none where the booklet was made.
      if (report.recovered_pages == 0) {
        if (ok == 1) FUZZ_CHECK(report.missing_objects == 0);
        if (ok == 0 && lost_in(msg) >= 0) FUZZ_CHECK(report.missing_objects == lost_in(msg));
      }
      std::string got;
      FUZZ_CHECK(sxf::read_whole(out, &got));
      FUZZ_CHECK(got.compare(0, 8, "%PDF-1.4") == 0);
      FUZZ_CHECK(entries_in(sxf::scratch_dir()) == 2);
    } else {
      FUZZ_CHECK(rok == 0 && !rmsg.empty());
      // Where no trailer names the catalog, the guess of object 1 may be a
      // page; recovery then takes every page the scan finds, and one of
      // those may be a page that cannot be placed.
      FUZZ_CHECK(ok == 0 || refused_as_encrypted(rmsg) || rmsg.rfind("page ", 0) == 0);
      // What refused the booklet for lost objects is what recover is for.
      FUZZ_CHECK(lost_in(msg) < 0 || rmsg.rfind("page ", 0) == 0 || lost_in(rmsg) < 0);
      FUZZ_CHECK(lost_in(rmsg) < 0);
      // The failed call left the earlier booklet, if any, as it was.
      FUZZ_CHECK(entries_in(sxf::scratch_dir()) == (ok == 1 ? 2 : 1));
    }
  }

  std::string back;
  FUZZ_CHECK(sxf::read_whole(in, &back));
  FUZZ_CHECK(back.size() == size && (size == 0 || std::memcmp(back.data(), data, size) == 0));
  std::filesystem::remove(out, ec);
  return 0;
}
