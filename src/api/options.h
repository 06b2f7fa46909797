// The options object behind saddlix_options: a validated booklet_options
// record, and the parser that turns one name/value pair into it.
#pragma once

#include "core/options.h"

struct saddlix_options {
  sx::booklet_options v;
  // Calls with options open encrypted documents and give the system's
  // reason for a file they cannot open or write; the original six do not.
  saddlix_options() {
    v.decrypt = true;
    v.reasons = true;
  }
};

namespace sx {

// Parses value for the option called name into o. 1 on success; 0 with a
// message naming the option and the value, o unchanged.
int options_set(booklet_options &o, const char *name, const char *value);

// Overwrites the password's characters before the record lets them go.
void options_wipe(booklet_options &o) noexcept;

}  // namespace sx
