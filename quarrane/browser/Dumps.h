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

// One dump file: lines appended with CR LF, gathered in a block before each write.
class DumpWriter {
public:
  explicit DumpWriter(std::filesystem::path path);
  ~DumpWriter();
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;
  void line(std::string_view utf8);
  // Flushes and closes; false when a line could not be written.
  bool close();
  const std::filesystem::path& path() const { return path_; }

private:
  void flush();
  std::filesystem::path path_;
  FILE* file_ = nullptr;
  std::string buffer_;
  bool failed_ = false;
};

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
