// The DBA command: a point list file becomes domain slices. The points are grouped by slice in a
// working document, every slice is made by the slice manager, each point is moved to the start
// of the innermost model construct that holds it, the points become the slice's parameters, and
// every slice made is extracted, exported (with the job parameter Export) and converted.
#include "strandel/commands/Slices.h"
#include "strandel/commands/Executor.h"
#include "strandel/commands/StepHelpers.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ReturnCodes.h"
#include "suite/services/StringUtility.h"

#include <pugixml.hpp>

#include <cctype>
#include <fstream>

namespace strandel::commands {

using namespace platform::automation;
namespace host = strandel::host;
namespace rc = strandel::workspace::rc;

namespace {

// Works byte by byte; the cast to unsigned char is needed because toupper is undefined for the
// negative values a plain char may hold.
std::string upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The text after the last path separator.
std::string fileNamePart(const std::string& path) {
  // Either separator counts, so "src\pay/main.cbl" gives "main.cbl"; a path with none is returned
  // whole.
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Despite the name no wildcard is expanded: this is a plain suffix test that ignores case.
// "C:\app\PAY.CBL" ends with "pay.cbl", and an empty end matches any text.
bool wildcardEndsWith(const std::string& text, const std::string& end) {
  if (end.size() > text.size())
    return false;
  return equalsIgnoreCase(std::string_view(text).substr(text.size() - end.size()), end);
}

std::string errorText(const std::exception& e) {
  auto* ks = dynamic_cast<const KsError*>(&e);
  return ks ? ks->description() : std::string(e.what());
}

// The slice element of the name, compared in code: a name never builds a query.
pugi::xml_node childWith(pugi::xml_node parent, const char* element, const char* attribute,
                         const std::string& value) {
  for (pugi::xml_node c : parent.children(element))
    if (value == c.attribute(attribute).value())
      return c;
  // The null node tests false, which is how addSlicePoint knows that it has to append a new
  // element.
  return {};
}

// Reuses an attribute that is already there, so setting "file" or "row" a second time replaces the
// value instead of adding a duplicate attribute.
void setAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a)
    a = node.append_attribute(name);
  a.set_value(value.c_str());
}

// A row or column as the point list writes it.
bool wholeNumber(const std::string& text, int32_t& number) {
  // At most nine digits are let through, so the largest value is 999999999 and stoi can neither
  // overflow an int32_t nor throw. Signs, blanks and empty text are refused, and number is then
  // left untouched.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  number = std::stoi(text);
  return true;
}

} // namespace

PointListReader::PointListReader(std::istream& in) : in_(in) {}

// Hands out one record per call and returns false only when the input ends between records. A true
// result with a non-empty problem means a bad record, whose fields must not be used; the caller
// may go on calling. Fields are counted, not lines: a record may run over several lines, and one
// line may hold the end of one record and the start of the next, its surplus waiting in pending_.
bool PointListReader::next(Record& record, std::string& problem) {
  record = {};
  problem.clear();
  int startLine = 0;
  while (record.fields.size() < kFields) {
    if (pending_.empty()) {
      std::string line;
      if (!std::getline(in_, line)) {
        if (record.fields.empty())
          return false;
        // The input ended in the middle of a record. It is reported once as a problem; the next
        // call starts with no fields, meets the end again and returns false.
        problem = "The record at line " + std::to_string(startLine) + " has " +
                  std::to_string(record.fields.size()) + " of " + std::to_string(kFields) +
                  " fields";
        record.line = startLine;
        return true;
      }
      ++line_;
      // The point list is opened in binary mode, so a CR before the line feed is still here and
      // would otherwise end up in the last field.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos)
        continue; // a blank line holds no field
      std::string error;
      if (!splitFields(line, pending_, error)) {
        // The rest of the record is unreadable: it is dropped whole, never patched.
        pending_.clear();
        // startLine is still 0 when the bad line is the first of its record, and the current line
        // is then the one to name. pending_ had to be emptied first because splitFields may have
        // added good fields before it met the error.
        problem = "The record at line " + std::to_string(startLine ? startLine : line_) +
                  " cannot be read: " + error + " (line " + std::to_string(line_) + ")";
        record.line = startLine ? startLine : line_;
        return true;
      }
    }
    // The first field fixes the record's line. line_ is right even for leftover fields, since a
    // new line is read only once pending_ is empty.
    if (record.fields.empty())
      startLine = line_;
    record.fields.push_back(std::move(pending_.front()));
    pending_.erase(pending_.begin());
  }
  record.line = startLine;
  return true;
}

// Appends the comma-separated fields of one line. Blanks around a field are dropped, those inside
// quotes are kept, and a comma inside quotes does not split. For example, A, "x,y" , gives three
// fields: A, then x,y, then an empty one after the last comma. On false, the fields found before
// the error are already in the vector.
bool PointListReader::splitFields(const std::string& line, std::vector<std::string>& fields,
                                  std::string& error) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      // The next quote always closes the field: there is no escape for a quote inside it, so a
      // doubled quote ends in the error about following text. A quoted field cannot run on to
      // another line.
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        error = "a quoted field is not closed";
        return false;
      }
      field = line.substr(i + 1, close - i - 1);
      i = close + 1;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
      if (i < line.size() && line[i] != ',') {
        error = "text follows a quoted field";
        return false;
      }
    } else {
      size_t comma = line.find(',', i);
      field = line.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
      while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.pop_back();
      // Leaves i on the comma or at the end of the line, as the quoted branch does, so the shared
      // code below can tell whether another field follows.
      i = comma == std::string::npos ? line.size() : comma;
    }
    fields.push_back(std::move(field));
    if (i >= line.size())
      return true;
    ++i; // the comma
  }
}

// Returns an empty string when there is no script engine, when the variable is null or empty, and
// when the call throws, so a caller cannot tell these cases apart.
std::string JobParameter(const std::string& name) {
  try {
    DispatchPtr engine = host::Globals().ScriptEngine;
    if (!engine)
      return "";
    // The second argument is the slot for the result: it is passed through a span over args so
    // that the value can be read back from args[1].
    std::vector<Variant> args{Variant(name), Variant()};
    callMethod(engine, "FetchVar", std::span<Variant>(args));
    return args[1].isNull() || args[1].isEmpty() ? "" : args[1].toText();
  } catch (const std::exception&) {
    return "";
  }
}

// One run of the command. doc_ holds the working tree slices/slice/point/single or range, and the
// steps talk to each other through attributes on it: "fid" marks a point whose file was found,
// "unresolved" one whose file was not, and "id" a slice that was really created. The executor must
// have a workspace, because the constructor dereferences it.
class DBARun {
public:
  explicit DBARun(Executor& executor)
      : ex_(executor), ws_(*executor.Workspace()), repository_(ws_.Repository()) {}

  void run(const std::string& fileName);

private:
  std::string programSourceValue(const std::string& program, const std::string& attribute);
  void addSlicePoint(const PointListReader::Record& r);
  void resolveSlicePoints(pugi::xml_node slice);
  bool findModelFile(const DispatchPtr& reader, const std::string& file, std::string& number,
                     std::string& name);
  bool locatePointEntity(const DispatchPtr& reader, const std::string& number, int32_t& row,
                         int32_t& column, std::string& offset);
  void fillParameters(const DispatchPtr& slice, pugi::xml_node element);

  Executor& ex_;
  // Must stay declared before repository_, whose initialiser calls ws_.Repository(); members are
  // initialised in the order of declaration.
  strandel::workspace::KSWorkSpace& ws_;
  DispatchPtr repository_;
  pugi::xml_document doc_;
  // Only a handle into doc_, which owns the nodes; run sets it before any point is added.
  pugi::xml_node root_;
};

// Goes in two steps: the PROGRAM object gives its Sid, and the attribute is read from the object
// with that ID, not from the program itself. A null attribute becomes an empty string.
std::string DBARun::programSourceValue(const std::string& program, const std::string& attribute) {
  DispatchPtr object =
      callMethod(repository_, "FindObject", {Variant("PROGRAM"), Variant(program), Variant(0)})
          .toObject();
  std::string sid = callMethod(object, "Value", {Variant("Sid")}).toText();
  DispatchPtr source = callMethod(repository_, "ObjectFromId", {Variant(sid)}).toObject();
  Variant v = callMethod(source, "Value", {Variant(attribute)});
  return v.isNull() ? "" : v.toText();
}

void DBARun::addSlicePoint(const PointListReader::Record& r) {
  try {
    const auto& f = r.fields;
    // These indexes fix the order of the fields in a point list record. Index 9 is reached without
    // a check, so only records that next returned without a problem may come here.
    const std::string &program = f[0], &sliceName = f[1], &pointName = f[2], &file = f[3],
                      &row = f[4], &column = f[5], &comparison = f[6], &value = f[7], &lower = f[8],
                      &upper_ = f[9];
    // Records of the same slice name share one element, whose program comes from the first of
    // them; a different program in a later record is ignored.
    pugi::xml_node slice = childWith(root_, "slice", "name", sliceName);
    if (!slice) {
      slice = root_.append_child("slice");
      setAttribute(slice, "name", sliceName);
      setAttribute(slice, "prog", program);
    }
    // A record without a row only declares its slice, which is then created with no point from
    // this record.
    if (row.empty())
      return;
    // File, row and column identify a point, so pay.cbl, 120, 8 gives "PAY.CBL:120:8". A repeated
    // position adds another value to the same point, while its name and comparison stay those of
    // the first record. Row and column are compared as text: 8 and 08 make two points.
    std::string key = upper(file) + ":" + row + ":" + column;
    pugi::xml_node point = childWith(slice, "point", "point", key);
    if (!point) {
      point = slice.append_child("point");
      setAttribute(point, "point", key);
      setAttribute(point, "name", pointName);
      setAttribute(point, "file", file);
      setAttribute(point, "row", row);
      setAttribute(point, "col", column);
      setAttribute(point, "comp", comparison);
    }
    // A filled value wins over the bounds: value 5 makes a single even if lower and upper are
    // given. With an empty value the record becomes a range, from 1 to 9 for bounds 1 and 9.
    if (!value.empty()) {
      setAttribute(point.append_child("single"), "value", value);
    } else {
      pugi::xml_node range = point.append_child("range");
      setAttribute(range, "lower", lower);
      setAttribute(range, "upper", upper_);
    }
  } catch (const std::exception& e) {
    host::LogNote("*FAIL* " + errorText(e));
  }
}

bool DBARun::findModelFile(const DispatchPtr& reader, const std::string& file, std::string& number,
                           std::string& name) {
  Variant files = getProperty(reader, "Files");
  if (!files.isArray())
    return false;
  // The first file whose name ends with the given text wins, in the order of the reader's Files
  // array. The two output strings are written only on a match.
  for (const Variant& n : files.array()) {
    std::string fileName =
        getProperty(callMethod(reader, "GetFile", {n}).toObject(), "FileName").toText();
    if (wildcardEndsWith(fileName, file)) {
      number = n.toText();
      name = fileName;
      return true;
    }
  }
  return false;
}

// Row and column are both input and output: on success they move to the start of the chosen
// construct and offset receives its FromSel. On false all three are unchanged.
bool DBARun::locatePointEntity(const DispatchPtr& reader, const std::string& number, int32_t& row,
                               int32_t& column, std::string& offset) {
  DispatchPtr cursor = callMethod(reader, "FileEntities", {Variant(number)}).toObject();
  callMethod(cursor, "MoveFirst");
  int64_t bestLevel = 0;
  std::string best;
  for (; !getProperty(cursor, "EOF").toBool(); callMethod(cursor, "MoveNext")) {
    DispatchPtr c = getProperty(cursor, "Object").toObject();
    auto n = [&](const char* p) { return getProperty(c, p).toInt64(); };
    // The comparison with bestLevel is strict, so the first of several constructs at the same
    // depth is kept, and one with NestLevel 0 is never chosen. With level 1 over rows 10 to 50 and
    // level 3 over rows 20 to 22, both spanning the column, a point in row 21 takes level 3 and
    // moves to row 20.
    if (n("FromRow") <= row && row <= n("ToRow") && n("FromCol") <= column &&
        column <= n("ToCol") && n("NestLevel") > bestLevel) {
      bestLevel = n("NestLevel");
      best = getProperty(c, "ID").toText();
    }
  }
  // A point that lies in no construct keeps its place.
  if (best.empty())
    return false;
  DispatchPtr c = callMethod(reader, "Object", {Variant(best)}).toObject();
  row = getProperty(c, "FromRow").toInt32();
  column = getProperty(c, "FromCol").toInt32();
  offset = getProperty(c, "FromSel").toText();
  return true;
}

// Works file by file: the first unmarked point decides the file, and the inner loop settles all
// points that name it, so the file is looked up once and a failure is noted once.
void DBARun::resolveSlicePoints(pugi::xml_node slice) {
  DispatchPtr reader;
  std::string modelPath;
  for (pugi::xml_node point : slice.children("point")) {
    if (point.attribute("fid") || point.attribute("unresolved"))
      continue;
    // The model is opened at the first point that needs it and kept for the rest of the slice; a
    // slice without points opens none.
    if (!reader) {
      std::string model = programSourceValue(slice.attribute("prog").value(), "Tessagram");
      modelPath = ws_.WorkspaceDir() + "/" + model;
      reader = ComponentRegistry::instance().create("ZJAPI.ZJEngine");
      callMethod(reader, "Init", {Variant(modelPath)});
    }
    // Has to be a copy: the inner loop overwrites the "file" attribute of this very point with the
    // model's name, and the points after it are still compared with the old text.
    std::string file = point.attribute("file").value();
    std::string number, modelName;
    bool found = findModelFile(reader, file, number, modelName);
    // Every point of the slice in the same file, compared in code.
    for (pugi::xml_node same : slice.children("point")) {
      if (file != same.attribute("file").value() || same.attribute("fid"))
        continue;
      if (!found) {
        setAttribute(same, "unresolved", "1");
        continue;
      }
      // Set before the position is looked at, so a point that keeps its row and column still has a
      // file ID, but no "offset" attribute.
      setAttribute(same, "fid", number);
      setAttribute(same, "file", modelName);
      std::string rowText = same.attribute("row").value();
      std::string colText = same.attribute("col").value();
      int32_t row = 0, column = 0;
      std::string offset;
      if (!wholeNumber(rowText, row) || !wholeNumber(colText, column)) {
        host::LogNote("Point " + std::string(same.attribute("name").value()) + " at '" + rowText +
                      "':'" + colText + "' has no position in numbers and keeps it");
      } else if (locatePointEntity(reader, number, row, column, offset)) {
        setAttribute(same, "row", std::to_string(row));
        setAttribute(same, "col", std::to_string(column));
        setAttribute(same, "offset", offset);
      } else {
        host::LogNote("Point " + std::string(same.attribute("name").value()) + " at " + rowText +
                      ":" + colText + " of " + modelName +
                      " lies in no construct of the model and keeps its position");
      }
    }
    if (!found)
      host::LogNote("No file of the model " + modelPath + " ends with '" + file +
                    "': its points of slice " + slice.attribute("name").value() +
                    " stay unresolved");
  }
  if (reader)
    callMethod(reader, "Close");
}

// Needs resolveSlicePoints to have run, as it copies what that left on the points. pugixml reads a
// missing attribute as an empty string, so an unresolved point is still added, with an empty
// FileID and Offset.
void DBARun::fillParameters(const DispatchPtr& slice, pugi::xml_node element) {
  DispatchPtr parameters = getProperty(slice, "Parameters").toObject();
  DispatchPtr points = callMethod(parameters, "ParamList", {Variant("points")}).toObject();
  for (pugi::xml_node point : element.children("point")) {
    DispatchPtr entry = callMethod(points, "Add", {Variant("value")}).toObject();
    DispatchPtr item = callMethod(entry, "Item", {Variant("dataitem")}).toObject();
    letProperty(item, "Value", Variant(std::string(point.attribute("name").value())));
    letProperty(item, "FileID", Variant(std::string(point.attribute("fid").value())));
    letProperty(item, "Offset", Variant(std::string(point.attribute("offset").value())));
    letProperty(item, "File", Variant(std::string(point.attribute("file").value())));
    letProperty(item, "Row", Variant(std::string(point.attribute("row").value())));
    letProperty(item, "Col", Variant(std::string(point.attribute("col").value())));
    letProperty(callMethod(entry, "Item", {Variant("comparison")}).toObject(), "Value",
                Variant(std::string(point.attribute("comp").value())));
    DispatchPtr values = callMethod(entry, "ParamList", {Variant("values")}).toObject();
    for (pugi::xml_node v : point.children()) {
      std::string kind = v.name();
      if (kind != "single" && kind != "range")
        continue;
      // The element name doubles as the kind of the entry to add, so the names written by
      // addSlicePoint must match the kinds that the parameter list takes.
      DispatchPtr child = callMethod(values, "Add", {Variant(kind)}).toObject();
      if (kind == "single") {
        letProperty(callMethod(child, "Item", {Variant("value")}).toObject(), "Value",
                    Variant(std::string(v.attribute("value").value())));
      } else {
        letProperty(callMethod(child, "Item", {Variant("lower")}).toObject(), "Value",
                    Variant(std::string(v.attribute("lower").value())));
        letProperty(callMethod(child, "Item", {Variant("upper")}).toObject(), "Value",
                    Variant(std::string(v.attribute("upper").value())));
      }
    }
  }
}

// Runs in three passes over the same tree: read the whole point list, create and save the slices,
// then extract, export and convert them. Reading comes first because records of one slice need not
// stand together in the file.
void DBARun::run(const std::string& fileName) {
  DispatchPtr manager = ComponentRegistry::instance().create("Brindovac.SliceManager");
  callMethod(manager, "Init", {Variant(ws_.Handle())});
  DispatchPtr defs = callMethod(manager, "SliceDefs", {Variant("COBOL:DOMAIN")}).toObject();
  root_ = doc_.append_child("slices");

  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    throw KsError(53, "DBA", "Cannot open the point list file " + fileName);
  PointListReader reader(in);
  PointListReader::Record record;
  std::string problem;
  while (reader.next(record, problem)) {
    if (!problem.empty()) {
      host::LogNote("*FAIL* " + problem);
      // A bad record costs only itself; reading goes on with the next one.
      continue;
    }
    auto& f = record.fields;
    DispatchPtr list = ComponentRegistry::instance().create("TextList");
    Variant::Array items(f.begin(), f.end());
    // Logged before the defaults below are filled in, so the log shows the fields as the list gave
    // them.
    host::LogNote(callMethod(list, "Join", {Variant(", "), Variant(std::move(items))}).toText());
    if (f[1].empty())
      f[1] = callMethod(manager, "FreeSliceName", {Variant(defs)}).toText();
    if (f[3].empty())
      f[3] = fileNamePart(programSourceValue(f[0], "Source"));
    addSlicePoint(record);
  }
  in.close();

  for (pugi::xml_node slice : root_.children("slice")) {
    std::string name = slice.attribute("name").value();
    std::string prog = slice.attribute("prog").value();
    DispatchPtr created = detail::objectOrNull(
        callMethod(manager, "CreateSlice", {Variant(defs), Variant(name), Variant(prog)}));
    if (!created) {
      if (callMethod(repository_, "ObjectExists", {Variant("SLICE"), Variant(name)}).toBool())
        host::LogNote("Slice " + name + " already exists");
      else
        host::LogNote("Cannot create slice " + name + " for program '" + prog + "'");
      // Without an "id" attribute the slice is passed over by the extraction loop below, so a
      // slice that already existed is not extracted again.
      continue;
    }
    setAttribute(slice, "id",
                 getProperty(getProperty(created, "Object").toObject(), "ObjectID").toText());
    // The order matters: positions are resolved first, the parameters are filled from them, and
    // only then is the slice saved.
    resolveSlicePoints(slice);
    fillParameters(created, slice);
    callMethod(created, "Save");
  }

  host::Counter extracted, converted;
  std::string extractAction, convertAction;
  DispatchPtr extractor = ex_.ComponentProgID("Glemvar.Extract", extractAction);
  DispatchPtr converter;
  // The converter stays null when conversion is not enabled for COBOL, which also leaves out the
  // conversion summary at the end.
  if (ex_.ConversionEnabled("COBOL"))
    converter = ex_.ComponentProgID("Glemvar.Convert", convertAction);
  DispatchPtr exporter;
  std::string destination = JobParameter("Prm.Export");
  if (!destination.empty()) {
    exporter = ComponentRegistry::instance().create("Selwarth.TargetExport");
    letProperty(exporter, "Destination", Variant(destination));
  }
  for (pugi::xml_node slice : root_.children("slice")) {
    if (!slice.attribute("id"))
      continue;
    DispatchPtr made =
        callMethod(manager, "GetSlice", {Variant(std::string(slice.attribute("id").value()))})
            .toObject();
    DispatchPtr object = getProperty(made, "Object").toObject();
    Variant id = getProperty(object, "ObjectID");
    // Failure is preset so that a code left by the previous slice or step cannot pass for the
    // result of this extraction.
    ws_.SetReturnCode(rc::Failure);
    callMethod(extractor, "Run", {Variant(ws_.Handle()), Variant(extractAction), id});
    host::LogLine(suite::services::StringUtility::FormatMessage(
        "Extract: %1 (%2)", {getProperty(object, "Label").toText(), ws_.TranslateReturnCode()}));
    std::string message = getProperty(extractor, "ErrMsg").toText();
    if (!message.empty())
      host::LogLine(message);
    // Taken before the exporter runs, which may change the workspace's code. A negative code is
    // counted, but ends the work on this slice without export or conversion.
    int32_t code = ws_.ReturnCode();
    extracted.Count(code);
    if (code < 0)
      continue;
    if (exporter) {
      callMethod(exporter, "Run", {Variant(ws_.Handle()), Variant("ExportTargetModel"), id});
      // Puts the extraction's code back, so the export's own code does not count in either
      // summary.
      ws_.SetReturnCode(code);
    }
    if (converter) {
      DispatchPtr repoObject = callMethod(repository_, "ObjectFromId", {id}).toObject();
      Variant components = callMethod(repoObject, "Value", {Variant("Components")});
      // Only a slice whose Components value is filled is converted; others do not enter the
      // conversion count.
      if (!components.isNull() && !components.toText().empty()) {
        ws_.SetReturnCode(rc::Failure);
        callMethod(converter, "Run", {Variant(ws_.Handle()), Variant(convertAction), id});
        host::LogLine(suite::services::StringUtility::FormatMessage(
            "Convert: %1 (%2)",
            {getProperty(repoObject, "Name").toText(), ws_.TranslateReturnCode()}));
        converted.Count(ws_.ReturnCode());
      }
    }
  }
  // Zero means that nothing was counted, as when no slice could be created; failed extractions are
  // counted too and lead to the status summary.
  if (extracted.IsZero()) {
    ex_.Notify("There is nothing to extract");
  } else {
    ex_.Notify("Status of the DOMAIN Extraction step:");
    extracted.Notify(ex_, "");
  }
  if (converter) {
    if (converted.IsZero()) {
      ex_.Notify("There is nothing to convert");
    } else {
      ex_.Notify("Status of the DOMAIN Convertion step:");
      converted.Notify(ex_, "");
    }
  }
}

void RunDBA(const std::string& fileName, Executor& executor) {
  DBARun(executor).run(fileName);
}

void Executor::DBACmd(const std::string& pointFile) {
  RunDBA(pointFile, *this);
}

} // namespace strandel::commands
