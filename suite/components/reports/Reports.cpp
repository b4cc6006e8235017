// The report component stand-in.
#include "suite/components/reports/Reports.h"

#include "platform/automation/KsError.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace suite::components {

using namespace platform::automation;
namespace repo = suite::repository;

namespace {

// Writes the objects of an entity type as a table whose columns come from a global option.
// Reports::invoke unpacks the arguments for ObjectTable, which checks format, repository, entity
// type and columns before it reads an object, then sorts the rows, builds the text and saves it
// through writeFile. Failures are thrown, and ObjectTable turns them into -1 and a message.
std::string lowerExtension(const std::string& path) {
  std::string ext;
  suite::services::FileServices::SplitPath(path, nullptr, nullptr, &ext);
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// XML escaping is enough because the result is placed only between tags, not inside an attribute.
std::string htmlEscape(std::string_view text) {
  return suite::services::StringUtility::XmlEscape(text);
}

// A cell such as A,B is wrapped in quotes and inner quotes are doubled; a cell without special
// characters stays bare.
std::string csvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string out = "\"";
  for (char c : text)
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string textCell(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n')
      c = ' ';
  return text;
}

// The error number comes back as the result, so errno is not consulted.
void writeFile(const std::string& path, const std::string& bytes) {
  if (int code = suite::services::FileServices::WriteFileReplacing(path, bytes))
    throw std::runtime_error("Cannot write '" + path + "': " + std::strerror(code));
}

// Splits at runs of whitespace, so a blank option gives an empty list and not one empty name.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

} // namespace

int32_t Reports::ObjectTable(const DispatchPtr& workspace, const std::string& entity,
                             const std::string& fileName, std::string& message) {
  try {
    std::string ext = lowerExtension(fileName);
    enum { Html, Csv, Text } form;
    if (ext == "htm" || ext == "html" || ext == "xls" || ext == "doc")
      form = Html;
    else if (ext == "csv")
      form = Csv;
    else if (ext == "txt")
      form = Text;
    else
      throw std::runtime_error("The format '" + ext + "' is not available");
    // The model and the cursor below need the concrete repository class; the cast gives null for
    // any other object.
    auto repository = std::dynamic_pointer_cast<repo::ObjectRepository>(
        getProperty(workspace, "Repository").toObject());
    if (!repository)
      throw std::runtime_error("The workspace has no repository");
    // The column check below uses the same lookup without a test, so an unknown type must stop
    // here.
    if (!repository->model()->entityType(entity))
      throw std::runtime_error("Unknown entity type '" + entity + "'");
    DispatchPtr options = getProperty(workspace, "GlobalOptions").toObject();
    // For the type JCL the option is GTV/ReportColumns/JCL, a list of attribute names separated by
    // blanks. Without an options object, or with an empty list, Name is the one column.
    std::vector<std::string> columns =
        options ? words(callMethod(options, "Option", {Variant("GTV/ReportColumns/" + entity)})
                            .toText())
                : std::vector<std::string>{};
    if (columns.empty())
      columns = {"Name"};
    // One unknown column refuses the whole report before any row is read.
    for (const std::string& c : columns)
      if (!repository->model()->entityType(entity)->attribute(c))
        throw std::runtime_error("'" + c + "' is no attribute of " + entity);
    std::vector<std::vector<std::string>> rows;
    // The end is tested before the first read, so a type without objects gives a table with
    // headings alone.
    for (auto cursor = repository->objects(entity, ""); !cursor->eof(); cursor->moveNext()) {
      auto object = cursor->current();
      std::vector<std::string> row;
      for (const std::string& c : columns)
        row.push_back(object->value(c).toText());
      rows.push_back(std::move(row));
    }
    // Makes the output independent of the cursor's order. Rows compare by the first column, then
    // the next, as text: "10" comes before "9".
    std::sort(rows.begin(), rows.end());
    std::string out;
    if (form == Html) {
      out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(entity) +
            "</title></head><body>\n<table border=\"1\">\n<tr>";
      for (const auto& c : columns)
        out += "<th>" + htmlEscape(c) + "</th>";
      out += "</tr>\n";
      for (const auto& row : rows) {
        out += "<tr>";
        for (const auto& cell : row)
          out += "<td>" + htmlEscape(cell) + "</td>";
        out += "</tr>\n";
      }
      out += "</table>\n</body></html>\n";
    } else {
      const char* sep = form == Csv ? "," : "\t";
      // Serves headings and rows alike, so both get the same escaping and separators; the first
      // cell has no separator in front.
      auto line = [&](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i)
          out += (i ? sep : "") + (form == Csv ? csvCell(cells[i]) : textCell(cells[i]));
        out += "\r\n";
      };
      line(columns);
      for (const auto& row : rows)
        line(row);
    }
    // Reached only with the complete text, so an earlier failure leaves an existing file alone.
    writeFile(fileName, out);
    return 0;
  } catch (const KsError& e) {
    // This handler stands before the general one so that the error's own description is used.
    message = e.description();
  } catch (const std::exception& e) {
    message = e.what();
  }
  return -1;
}

Variant Reports::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  if (equalsIgnoreCase(member, "ObjectTable")) {
    if (args.size() != 4)
      raiseWrongArgCount("ObjectTable");
    std::string message;
    int32_t rc = ObjectTable(args[0].toObject(), args[1].toText(), args[2].toText(), message);
    // Written back on success too, when the text is empty.
    args[3] = Variant(message);
    return Variant(rc);
  }
  // Every other method is a report this installation does not have.
  if (kind == CallKind::Method && !args.empty()) {
    // Uses the last argument whatever their number; a call without arguments, or one that is no
    // method call, raises below.
    args.back() = Variant("Method '" + std::string(member) + "' is not available");
    return Variant(int32_t(-1));
  }
  raiseNotSupported("Reports", member);
}

void registerReports(ComponentRegistry& registry) {
  registry.registerBuiltin(Reports::ProgId, [] { return std::make_shared<Reports>(); });
}

} // namespace suite::components
