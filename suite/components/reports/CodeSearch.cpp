// The code search stand-ins.
#include "suite/components/reports/CodeSearch.h"
#include "suite/components/reports/RepositoryWalk.h"

#include "platform/automation/KsError.h"
#include "suite/services/FileServices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace suite::components {

using namespace platform::automation;
using suite::services::FileServices;
namespace fs = std::filesystem;

namespace {

// One row of a list file, with the fields in file order. The line number stays text because it is
// only copied or compared, and `id` joins type and object ID, as in `CL:7`.
struct Hit {
  std::string category, id, type, name, line, text;
};

// Runs of separators yield no empty words, so `CL, RPG` gives two entries. The `clear` after the
// move matters because a moved-from string has unspecified content.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!word.empty())
        out.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    out.push_back(std::move(word));
  return out;
}

// The star means every type only when it stands alone. In `CL *` it is compared like any other
// type name.
bool allTypes(const std::vector<std::string>& types) {
  return types.empty() || (types.size() == 1 && types[0] == "*");
}

bool typeIn(const std::vector<std::string>& types, std::string_view type) {
  return allTypes(types) || std::any_of(types.begin(), types.end(), [&](const std::string& t) {
           return equalsIgnoreCase(t, type);
         });
}

std::string workspaceDir(const DispatchPtr& workspace) {
  return getProperty(workspace, "WorkspaceDir").toText();
}

fs::path searchFolder(const DispatchPtr& workspace) {
  return fs::path(workspaceDir(workspace)) / "Search";
}

// The list file of a list name; a name that cannot be a file name is refused.
fs::path listFile(const DispatchPtr& workspace, const std::string& listName) {
  // The name is checked with its extension attached, so the test covers the file name really used.
  // Callers catch the exception and turn it into their message.
  if (!FileServices::IsValidFileName(listName + ".lst"))
    throw KsError(err::InvalidCall, SearchDaemon::ProgId,
                  "Incorrect list name: '" + listName + "'");
  return searchFolder(workspace) / (listName + ".lst");
}

// Tabs separate the fields of a list row and a line feed ends it, so either one inside a value
// would shift or split the row. Each is replaced by one space, leaving the length unchanged.
std::string clean(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n')
      c = ' ';
  return out;
}

// Reads back the rows that `ExecSearch` writes. A file that cannot be opened gives no hits.
std::vector<Hit> readList(const fs::path& file) {
  std::vector<Hit> hits;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t start = 0;
    // Only the first five tabs split the row. Everything after the fifth is the text, even if it
    // contains more tabs.
    for (int i = 0; i < 5; ++i) {
      size_t tab = line.find('\t', start);
      if (tab == std::string::npos)
        break;
      f.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    // A row with fewer than five tabs is skipped without failing the whole list.
    if (f.size() != 5)
      continue;
    hits.push_back({f[0], f[1], f[2], f[3], f[4], line.substr(start)});
  }
  return hits;
}

// `WriteFileWhole` reports failure as text and success as an empty string. This turns the text
// into an exception carrying the component's id.
void writeWhole(const fs::path& path, const std::string& bytes, const char* source) {
  std::string why = WriteFileWhole(path.string(), bytes);
  if (!why.empty())
    throw KsError(err::InvalidCall, source, why);
}

// Text without a comma, quote or line break passes unchanged. Otherwise it is wrapped in quotes
// and inner quotes are doubled: `A "B"` becomes `"A ""B"""`.
std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

// Relative paths start from the workspace folder, absolute ones are used as they are. An
// unreadable file gives the same empty text as an empty one, so one missing source does not stop a
// search.
std::string readSource(const std::string& folder, const std::string& source) {
  fs::path path = source;
  if (path.is_relative())
    path = fs::path(folder) / path;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

// The caller owns the result. On failure it is null and `error` holds the reason, while on success
// `error` is left untouched.
std::unique_ptr<re2::RE2> CompileSearch(const std::string& pattern, std::string& error) {
  re2::RE2::Options options;
  // Latin-1 treats each byte as one character, so sources that are not valid UTF-8 can still be
  // searched.
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  // Keeps a match from consuming a line feed, which fits the line-by-line reporting in
  // `ForEachMatchingLine`.
  options.set_never_nl(true);
  options.set_log_errors(false);
  // 64 << 20 is 67,108,864 bytes, the memory budget for the compiled expression and its matching
  // caches.
  options.set_max_mem(64 << 20);
  // Checked as given first, so that the reason quotes the user's own text.
  auto checked = std::make_unique<re2::RE2>(pattern, options);
  if (!checked->ok()) {
    error = checked->error();
    return nullptr;
  }
  // The multi-line flag lets `^` and `$` match at the edges of each line. Without it `^PGM` would
  // match only at the start of the whole source.
  auto lines = std::make_unique<re2::RE2>("(?m)" + pattern, options);
  if (!lines->ok()) {
    error = lines->error();
    return nullptr;
  }
  return lines;
}

// Calls `hit` once per matching line, however many matches it holds, in ascending order with
// numbers from 1. The line passed is a view into `text`, so copy it if it must outlive that
// buffer.
void ForEachMatchingLine(const re2::RE2& expression, std::string_view text,
                         const std::function<void(int64_t, std::string_view)>& hit) {
  size_t pos = 0;
  int64_t lineNumber = 1;
  size_t counted = 0; // lines are counted up to here
  re2::StringPiece all(text.data(), text.size());
  re2::StringPiece match;
  while (pos <= text.size()) {
    if (!expression.Match(all, pos, text.size(), re2::RE2::UNANCHORED, &match, 1))
      break;
    size_t at = static_cast<size_t>(match.data() - text.data());
    // Looks for the line feed before the match, starting one character back so that an empty match
    // at a line's end belongs to that line. The zero check prevents `at - 1` from wrapping. For
    // `C` in `A\nBC\n`, `at` is 3, the line feed is at 1, and the line starts at 2.
    size_t lineStart = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    // Counts only the line feeds between the previous line start and this one, so numbering costs
    // a single pass over the text. It relies on matches moving forward.
    lineNumber += std::count(text.begin() + counted, text.begin() + lineStart, '\n');
    counted = lineStart;
    size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string_view::npos)
      lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    // Drops the carriage return of a CRLF line end from the reported text.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    // An empty match at the very end after a final line end is no line.
    if (!(lineStart == text.size() && !text.empty()))
      hit(lineNumber, line);
    // Continuing after the line end is what limits a line to one hit. For a last line without a
    // line feed this is one past the text size, which ends the loop.
    pos = lineEnd + 1;
  }
}

// Returns 0 with a summary in `message`, or -1 with the reason. Rows are gathered in memory and
// written once at the end, so a refusal or an exception during the queries leaves an existing list
// untouched.
int32_t SearchDaemon::ExecSearch(const std::string& criteria, const std::string& model,
                                 const std::string& listName, const std::string& category,
                                 bool accumulate, std::string& message) {
  // The workspace is null before `Start`, after `DeInit`, and after a `Start` without an argument.
  if (!workspace_) {
    message = "The search daemon has not been started";
    return -1;
  }
  std::string error;
  std::unique_ptr<re2::RE2> expression = CompileSearch(criteria, error);
  if (!expression) {
    message = "Incorrect search expression '" + criteria + "': " + error;
    return -1;
  }
  fs::path list;
  try {
    list = listFile(workspace_, listName);
  } catch (const KsError& e) {
    message = e.description();
    return -1;
  }
  DispatchPtr repository = getProperty(workspace_, "Repository").toObject();
  if (!repository) {
    message = "No workspace is open";
    return -1;
  }
  std::vector<std::string> types = words(model);
  // With no model or a lone star, the types come from the repository model, limited to those whose
  // flag bit 1 is set. Types named by the caller are used without that check.
  if (allTypes(types)) {
    types.clear();
    DispatchPtr entityTypes =
        getProperty(getProperty(repository, "Model").toObject(), "EntityTypes").toObject();
    int32_t count = getProperty(entityTypes, "Count").toInt32();
    // The collection is indexed from 1 to `Count` inclusive.
    for (int32_t i = 1; i <= count; ++i) {
      DispatchPtr type = callMethod(entityTypes, "Item", {Variant(i)}).toObject();
      if (getProperty(type, "Flags").toInt32() & 1) // legacy sources
        types.push_back(getProperty(type, "Name").toText());
    }
  }
  std::string project = getProperty(workspace_, "ProjectID").toText();
  std::string folder = workspaceDir(workspace_);
  std::string out;
  // The old rows are loaded first and the new ones appended, so the later whole-file write keeps
  // both. A list that does not exist yet contributes nothing.
  if (accumulate) {
    std::ifstream old(list, std::ios::binary);
    std::ostringstream text;
    text << old.rdbuf();
    out = text.str();
  }
  int64_t hits = 0, objects = 0;
  for (const std::string& type : types) {
    DispatchPtr q = callMethod(repository, "NewQuery").toObject();
    callMethod(q, "Clear");
    Variant o = callMethod(
        q, "Object",
        {Variant(!project.empty()), Variant(type), Variant("ID,Name,Source"), Variant()});
    callMethod(q, "AddObject", {o});
    callMethod(q, "Execute", {Variant(project)});
    auto field = [&](const char* name) {
      return getProperty(callMethod(q, "Fields", {Variant(name)}).toObject(), "Value").toText();
    };
    // `MoveNext` sits in the loop header so that the `continue` for an object without a source
    // still advances.
    for (; !getProperty(q, "EOF").toBool(); callMethod(q, "MoveNext")) {
      std::string source = field("Source");
      if (source.empty())
        continue;
      std::string text = readSource(folder, source);
      // Everything in a row except line number and text is the same for one object, so it is built
      // once. The type in the id keeps equal IDs of different types apart when `MetricsReport`
      // groups by it.
      std::string prefix = clean(category) + "\t" + type + ":" + field("ID") + "\t" + type + "\t" +
                           clean(field("Name")) + "\t";
      int64_t before = hits;
      ForEachMatchingLine(*expression, text, [&](int64_t number, std::string_view line) {
        out += prefix + std::to_string(number) + "\t" + clean(line) + "\n";
        ++hits;
      });
      // An object counts once, whatever its number of hits: 3 hits in one source and 1 in another
      // give `4 hits in 2 objects`.
      if (hits > before)
        ++objects;
    }
  }
  try {
    // The list's folder is created on demand, just before the first write that needs it.
    FileServices::CreateFolder(list.parent_path());
    writeWhole(list, out, ProgId);
  } catch (const std::exception& e) {
    message = e.what();
    return -1;
  }
  // The totals cover this run only, even when older rows were kept.
  message = std::to_string(hits) + " hits in " + std::to_string(objects) + " objects";
  return 0;
}

// The table is static, so it is built on the first call and shared by all instances. The instance
// arrives as a lambda parameter and must not be captured.
Variant SearchDaemon::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<SearchDaemon>;
  using A = T::Args;
  static const T table = T().method("Start", 0, 1,
                                    [](SearchDaemon& d, A a) {
                                      d.workspace_ = a.empty() ? nullptr : a[0].toObject();
                                      return Variant();
                                    })
                             .method("DeInit", 0, 0,
                                     [](SearchDaemon& d, A) {
                                       d.workspace_.reset();
                                       return Variant();
                                     })
                             .method("ExecSearch", 6, 6, [](SearchDaemon& d, A a) {
                               std::string message;
                               int32_t rc =
                                   d.ExecSearch(a[0].toText(), a[1].toText(), a[2].toText(),
                                                a[3].toText(), a[4].toBool(), message);
                               // The sixth argument is an output: the message goes back to the
                               // caller through its slot, while the status is the return value.
                               a[5] = Variant(message);
                               return Variant(rc);
                             });
  return table.invoke(*this, member, kind, args);
}

namespace {

// The positions are the column numbers used in `DetailsReport`. The `values` array there must keep
// this order, or data would appear under the wrong heading.
const char* const kDetailColumns[] = {"Category", "Type", "Object", "Line", "Text"};

int32_t refuse(std::string& message, const std::string& text) {
  message = text;
  return -1;
}

} // namespace

// Turns one search list into a CSV file. Every check runs before the output is written, so a
// refused call leaves an existing report alone.
int32_t MoltraneEngine::DetailsReport(const DispatchPtr& workspace, const std::string& model,
                                      const std::string& listName, const std::string& category,
                                      const std::string& fileName, const std::string& attrs,
                                      std::string& message) {
  fs::path list;
  try {
    list = listFile(workspace, listName);
  } catch (const KsError& e) {
    return refuse(message, e.description());
  }
  // A missing list is an error here, because `readList` alone would make it look like a search
  // without hits.
  if (!fs::exists(list))
    return refuse(message, "There is no search list '" + listName + "'");
  std::vector<int> columns;
  // The caller's order and repeats are kept: `Line,Object` gives columns 3 and 2. Names match
  // without case, and the header uses the table's spelling.
  for (const std::string& attr : words(attrs)) {
    auto it = std::find_if(std::begin(kDetailColumns), std::end(kDetailColumns),
                           [&](const char* c) { return equalsIgnoreCase(c, attr); });
    if (it == std::end(kDetailColumns))
      return refuse(message, "Unknown attribute '" + attr + "'");
    columns.push_back(static_cast<int>(it - std::begin(kDetailColumns)));
  }
  if (columns.empty())
    columns = {0, 1, 2, 3, 4};
  std::vector<std::string> types = words(model);
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i)
    out += (i ? "," : "") + std::string(kDetailColumns[columns[i]]);
  out += "\r\n";
  for (const Hit& hit : readList(list)) {
    // Types compare without case, the category exactly. An empty category lets every row through.
    if (!typeIn(types, hit.type) || (!category.empty() && hit.category != category))
      continue;
    // These point into the current hit and are valid for this iteration only.
    const std::string* values[] = {&hit.category, &hit.type, &hit.name, &hit.line, &hit.text};
    for (size_t i = 0; i < columns.size(); ++i)
      out += (i ? "," : "") + csvField(*values[columns[i]]);
    out += "\r\n";
  }
  try {
    writeWhole(fileName, out, ProgId);
  } catch (const KsError& e) {
    return refuse(message, e.description());
  }
  message.clear();
  return 0;
}

// Adds up hits per object over all list files in the search folder, not just one list, and writes
// one CSV row per object.
int32_t MoltraneEngine::MetricsReport(const DispatchPtr& workspace, const std::string& model,
                                      const std::string& category, const std::string& fileName,
                                      std::string& message) {
  std::vector<std::string> types = words(model);
  struct Count {
    std::string type, name;
    int64_t hits = 0;
    std::set<std::string> lines;
  };
  // Keyed by the id, so objects of different types with the same name stay separate. Rows come out
  // in text order of the id, with `CL:10` before `CL:2`.
  std::map<std::string, Count> byObject;
  std::error_code ec;
  fs::path folder = searchFolder(workspace);
  std::vector<fs::path> lists;
  // The error-code form does not throw when the folder is missing. No lists are found then, and
  // the report holds only its header.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".lst" && it->is_regular_file())
      lists.push_back(it->path());
  // Directory order is unspecified. Sorting fixes which list is read last, and that one supplies
  // the type and name kept for an object.
  std::sort(lists.begin(), lists.end());
  for (const fs::path& list : lists)
    for (const Hit& hit : readList(list)) {
      if (!typeIn(types, hit.type) || (!category.empty() && hit.category != category))
        continue;
      Count& c = byObject[hit.id];
      c.type = hit.type;
      c.name = hit.name;
      ++c.hits;
      c.lines.insert(hit.line);
    }
  std::string out = "Type,Object,Hits,Lines\r\n";
  for (const auto& [id, c] : byObject)
    out += csvField(c.type) + "," + csvField(c.name) + "," + std::to_string(c.hits) + "," +
           std::to_string(c.lines.size()) + "\r\n";
  try {
    writeWhole(fileName, out, ProgId);
  } catch (const KsError& e) {
    return refuse(message, e.description());
  }
  message.clear();
  return 0;
}

// As in the search component, the last argument of each method is the output slot for the message:
// index 6 for the details, index 4 for the metrics.
Variant MoltraneEngine::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<MoltraneEngine>;
  using A = T::Args;
  static const T table = T().method("DetailsReport", 7, 7,
                                    [](MoltraneEngine& e, A a) {
                                      std::string message;
                                      int32_t rc = e.DetailsReport(
                                          a[0].toObject(), a[1].toText(), a[2].toText(),
                                          a[3].toText(), a[4].toText(), a[5].toText(), message);
                                      a[6] = Variant(message);
                                      return Variant(rc);
                                    })
                             .method("MetricsReport", 5, 5, [](MoltraneEngine& e, A a) {
                               std::string message;
                               int32_t rc = e.MetricsReport(a[0].toObject(), a[1].toText(),
                                                            a[2].toText(), a[3].toText(), message);
                               a[4] = Variant(message);
                               return Variant(rc);
                             });
  return table.invoke(*this, member, kind, args);
}

// Each factory call makes a new object, so a workspace given to one `SearchDaemon` through `Start`
// is unknown to the next.
void registerCodeSearch(ComponentRegistry& registry) {
  registry.registerBuiltin(SearchDaemon::ProgId, [] { return std::make_shared<SearchDaemon>(); });
  registry.registerBuiltin(MoltraneEngine::ProgId,
                           [] { return std::make_shared<MoltraneEngine>(); });
}

} // namespace suite::components
