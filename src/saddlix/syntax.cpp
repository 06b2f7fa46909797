#include "syntax.h"

// Placeholder definitions; the scanning primitives replace these.
