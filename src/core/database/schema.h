// The database file's schema, its version in the file's user version. Opening creates a new
// file's tables and upgrades an older file (version 1 to 4), in one exclusive transaction.
#pragma once

#include <memory>
#include <string>

namespace feldora {

namespace sql {
class Connection;
}

inline constexpr int kSchemaVersion = 5;

// Opens (creating when missing) the file at `path` with the connection settings every window
// uses, and brings its schema to kSchemaVersion. Throws sql::Error when the file cannot be opened,
// or, before anything is written to it, when it lacks one of our tables or columns (a version-0
// file that already holds our tables included): a refused file is left byte for byte as it was.
std::unique_ptr<sql::Connection> openDatabaseFile(const std::string& path);

} // namespace feldora
