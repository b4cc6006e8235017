// The XML dumps: the entities of the open table file with their attributes and relations, and
// eight tables of the side database. The files are text built line by line, so the characters
// written are the format. They are ISO-8859-1, as their declaration says; characters beyond it are
// written as character references.
#pragma once

#include "platform/db/Sqlite.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarrane::browser {

class Browser;

// Makes a text safe inside a double-quoted attribute: & < > " and CR, LF, TAB.
std::string EscapeXmlAttribute(std::string_view text);
// UTF-8 to ISO-8859-1; characters beyond it become "&#N;". Bytes that are not UTF-8 are kept.
std::string toLatin1(std::string_view utf8);

// One dump file: lines appended with CR LF, gathered in a block before each write. The lines go
// to a new file beside the dump, which takes the dump's place only when it is complete, so a
// dump that is killed or cannot be written leaves the earlier dump as it was.
class DumpWriter {
public:
  explicit DumpWriter(std::filesystem::path path);
  ~DumpWriter(); // without a successful close the new file is removed
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;
  void line(std::string_view utf8);
  // Flushes the lines and puts the file in place; raises when it could not be written, saying
  // whether an earlier dump stays.
  void close();
  const std::filesystem::path& path() const { return path_; }

private:
  void flush();
  void fail(int error);
  void discard();
  std::filesystem::path path_, temp_;
  FILE* file_ = nullptr;
  std::string buffer_;
  int error_ = 0; // the first write failure (errno)
  bool done_ = false;
};

// The text of a dump that could not be written: the file, the reason and, when an earlier dump
// of that name exists, that it is left from an earlier run.
std::string dumpFailure(const std::filesystem::path& path, const std::string& reason);

// Writes "<F>.xml" from every entity of the open table file (not only the rows loaded so far) and
// leaves the entity grid's selection on its last row. Raises when no file is open or the dump
// cannot be written.
void DumpEntities(Browser& browser, const std::string& tableFileName);
// Writes "<F>.<suffix>.xml" for each non-empty table of the side database "<F less .zjf>.mdb";
// nothing when the side database is missing.
void DumpMdb(const std::string& tableFileName);
void DumpTable(const std::string& table, const std::string& dumpFile, platform::db::Database& db,
               const std::string& orderBy);

} // namespace quarrane::browser
