// Turning an encrypted file into the plain file it stands for.
#pragma once

#include "core/doc.h"
#include "reader/security.h"

namespace sx {

// Replaces d.data by a copy of the file in which every string and stream
// of every object found by the scan (in d.objs) is decrypted with its
// object's key, each string written back as a hex string and each stream's
// /Length set to its plain length; the cross-reference stream, the object
// holding the /Encrypt dictionary and, with /EncryptMetadata false, the
// metadata streams are copied as they are. d.objs is emptied, to be filled
// again by a scan of the new bytes. False when memory ran out (d unchanged).
bool decrypt_objects(doc &d, const security &s) noexcept;

}  // namespace sx
