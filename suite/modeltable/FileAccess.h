// How the model-table library and its callers touch files that belong to the user: databases are
// read without leaving files beside them, and a file is replaced by a new one written beside it
// that takes over the old one's mode and owner before the rename.
#pragma once

#include "platform/db/Sqlite.h"

#include <filesystem>

namespace suite::modeltable {

// Opens a database read-only and creates no file beside it. A file in WAL mode without a WAL
// file (another tool switched it and closed it) is complete in itself and is read as it stands;
// a WAL file that is there belongs to the tool that writes it and is read and left as found.
platform::db::Database openForReading(const std::filesystem::path& path);

// A name in the target's folder that no other writer uses: "." + the target's name + a suffix.
std::filesystem::path siblingTempPath(const std::filesystem::path& target);

// Gives the replacement the permission bits and, where the process may, the owner and group of
// the target; nothing when there is no target yet (the replacement keeps what it was made with).
void keepModeAndOwner(const std::filesystem::path& target,
                      const std::filesystem::path& replacement);

// Flushes a written file to the disk before it is renamed into place.
void syncFile(const std::filesystem::path& path);

} // namespace suite::modeltable
