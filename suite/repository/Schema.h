// The tables of a repository file. The model tables hold the workspace's copy of the model; the
// data tables hold objects (numeric id, type, name), attribute values (one row per set value) and
// relations (definition, side-0 object, side-1 object). The indexes serve the object loops (by
// type, in id order), name lookups, and relation walks from either side.
#pragma once

#include "platform/automation/Variant.h"
#include "platform/db/Sqlite.h"
#include "suite/repository/RepositoryModel.h"

#include <string>

namespace suite::repository {

// The version the workspace upgrade compares; stored in meta under "schema_version".
// Version 2 adds the SLICE entity type and its IsSliceOf relation to the model.
constexpr int kSchemaVersion = 2;

// The SQL that takes a repository from the version to the next one ("" when there is none).
std::string schemaMigration(int fromVersion);

void createSchema(platform::db::Database& db);
// True when the database holds a repository of a version this code reads.
bool isRepositorySchema(platform::db::Database& db, std::string& reason);

// The value of a stored attribute column, as its type reads it back (Null for no value).
platform::automation::Variant columnValue(const platform::db::Statement& st, int col,
                                          AttributeType type);

} // namespace suite::repository
