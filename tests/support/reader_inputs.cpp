/*
 * Writes the headers of all the object streams first, leaving their dictionaries open, then closes
 * them in reverse order, each with its data.
 */
#include "reader_inputs.h"

namespace sxt {

std::string nested_object_streams(std::int64_t levels) {
  std::string s = "%PDF-1.5\n";
  auto data = [](std::int64_t level) { return "7 0 (L" + std::to_string(level) + ")"; };
  // The pair "7 0 " takes four bytes, hence /First 4; the text "(L1)" starts right after it.
  for (std::int64_t k = 1; k <= levels; k++)
    s += std::to_string(9 + k) + " 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length " +
         std::to_string(data(k).size()) + " ";
  // The innermost dictionary closes first.
  for (std::int64_t k = levels; k >= 1; k--) s += ">>\nstream\n" + data(k) + "\nendstream\nendobj\n";
  s += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  s += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
  s += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n";
  return s;
}

}  // namespace sxt
