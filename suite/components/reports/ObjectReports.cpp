// The object report component's stand-in.
#include "suite/components/reports/ObjectReports.h"
#include "suite/components/reports/RepositoryWalk.h"

#include "platform/automation/Dispatch.h"

#include <filesystem>

namespace suite::components {

using namespace platform::automation;

namespace {

// Writes a table of the objects of one entity type as HTML, CSV or tab-separated text.
// ObjectReports::invoke checks the call and hands it to objectList, which picks the form by
// extension, builds the whole text in memory and passes it to WriteFileWhole. Each value goes
// through the escape of its form: html, csv or flat. Here html replaces the characters that could
// open a tag or an entity.
std::string html(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// Quotes a value only when it holds a comma, a quote or a line end, and doubles inner quotes: 5"
// pipe becomes "5"" pipe".
std::string csv(std::string_view text) {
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

// The text form has no quoting, so a tab or line end inside a value would shift columns or split
// the row.
std::string flat(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n')
      c = ' ';
  return out;
}

// Any standard exception becomes an empty cell, so one object cannot stop the report. Name is read
// without this guard.
std::string value(const DispatchPtr& o, const char* attribute) {
  try {
    return callMethod(o, "Value", {Variant(attribute)}).toText();
  } catch (const std::exception&) {
    return ""; // an attribute the type does not have
  }
}

// "" when written, else why not.
std::string objectList(const DispatchPtr& workspace, const std::string& type,
                       const std::string& file) {
  // The extension keeps its dot here, hence the comparisons with ".csv" and the like.
  std::string ext = std::filesystem::path(file).extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  bool asHtml = ext == ".htm" || ext == ".html" || ext == ".xls" || ext == ".doc";
  if (!asHtml && ext != ".csv" && ext != ".txt")
    return "The format '" + ext + "' is not available in this installation";
  const char* columns[] = {"Name", "Source", "ParseStatus"};
  std::string out;
  if (asHtml) {
    out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html(type) +
          " objects</title></head><body>\n<table border=\"1\">\n<tr>";
    for (const char* c : columns)
      out += std::string("<th>") + c + "</th>";
    out += "</tr>\n";
  } else {
    // These headings repeat the columns array; a change to one needs the same change in the other
    // and in the order of values below.
    out = ext == ".csv" ? "Name,Source,ParseStatus\r\n" : "Name\tSource\tParseStatus\r\n";
  }
  for (const DispatchPtr& o : ProjectObjects(workspace, type)) {
    std::string values[] = {getProperty(o, "Name").toText(), value(o, "Source"),
                            value(o, "ParseStatus")};
    if (asHtml) {
      out += "<tr>";
      for (const std::string& v : values)
        out += "<td>" + html(v) + "</td>";
      out += "</tr>\n";
    } else if (ext == ".csv") {
      out += csv(values[0]) + "," + csv(values[1]) + "," + csv(values[2]) + "\r\n";
    } else {
      out += flat(values[0]) + "\t" + flat(values[1]) + "\t" + flat(values[2]) + "\r\n";
    }
  }
  if (asHtml)
    out += "</table>\n</body></html>\n";
  return WriteFileWhole(file, out);
}

class ObjectReports : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    // Without arguments there is no place for a message, so this case raises; a wrong method or
    // count below is answered with -1.
    if (args.empty())
      raiseWrongArgCount(member);
    // A reference, so the texts assigned below reach the caller's last argument.
    Variant& message = args[args.size() - 1];
    if (!equalsIgnoreCase(member, "ObjectList") || args.size() != 4) {
      message = Variant("Method '" + std::string(member) + "' is not available");
      return Variant(int32_t(-1));
    }
    std::string why = objectList(args[0].toObject(), args[1].toText(), args[2].toText());
    message = Variant(why);
    return Variant(int32_t(why.empty() ? 0 : -1));
  }
  std::string typeName() const override { return "Reports"; }
};

} // namespace

void registerObjectReports(ComponentRegistry& registry) {
  registry.registerBuiltin("Kestrion.Reports", [] { return std::make_shared<ObjectReports>(); });
}

} // namespace suite::components
