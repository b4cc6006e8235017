// The screen-map viewer's stand-in.
#include "suite/components/reports/ScreenViewer.h"
#include "suite/components/reports/RepositoryWalk.h"

#include "platform/automation/Dispatch.h"
#include "platform/automation/KsError.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace suite::components {

using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

const char* kSource = "Tervosk.BMSViewerEngine";

// Turns raw bytes into RTF text. Backslash and braces get a backslash in front, since they would
// otherwise start a control word or open and close groups; printable ASCII passes unchanged.
void appendEscaped(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      // The CR of a CR LF pair is dropped and the LF writes the paragraph end, so the pair gives
      // one paragraph and not two. A lone CR ends a paragraph itself.
      if (i + 1 < text.size() && text[i + 1] == '\n')
        continue;
      out += "\\par\n";
    } else if (c == '\n') {
      out += "\\par\n";
    } else if (c == '\t') {
      // The blank ends the control word and is not shown; without it a following letter would be
      // read as part of the word.
      out += "\\tab ";
    } else if (c < 0x20 || c >= 0x80) {
      // Byte 0xE9 becomes \'e9: the high half 14 picks 'e', the low half 9 picks '9'. The cast to
      // unsigned char keeps both indexes within 0 to 15.
      out += "\\'";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

// Lowers ASCII letters only, so the result does not depend on the locale: "MAP.RTF" gives ".rtf",
// and a name without an extension gives "".
std::string lowerExtension(const std::string& file) {
  std::string ext = fs::path(file).extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string mapSource(const DispatchPtr& workspace, const DispatchPtr& map) {
  DispatchPtr repository = getProperty(workspace, "Repository").toObject();
  std::string sid = callMethod(map, "Value", {Variant("Sid")}).toText();
  DispatchPtr source;
  // A Sid that is empty, or for which no object comes back, leads to the first object that
  // produces the map.
  if (!sid.empty())
    source = callMethod(repository, "ObjectFromId", {Variant(sid)}).toObject();
  if (!source) {
    std::vector<DispatchPtr> producers = RelatedOf(map, "IsProducedBy");
    if (!producers.empty())
      source = producers.front();
  }
  std::string name = getProperty(map, "Name").toText();
  if (!source)
    throw KsError(err::InvalidCall, kSource, "The map " + name + " has no source");
  fs::path path = callMethod(source, "Value", {Variant("Source")}).toText();
  // A relative Source is taken from the workspace directory, not from the directory the process
  // runs in.
  if (path.is_relative())
    path = fs::path(getProperty(workspace, "WorkspaceDir").toText()) / path;
  // Binary mode hands the line ends over as stored; appendEscaped sorts them out.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw KsError(err::InvalidCall, kSource,
                  "The source of the map " + name + " cannot be read: " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScreenViewer : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (!equalsIgnoreCase(member, "SaveBMStoRTF"))
      raiseNotSupported(kSource, member);
    if (args.size() != 3)
      raiseWrongArgCount("SaveBMStoRTF");
    DispatchPtr map = args[1].toObject();
    if (!map)
      throw KsError(err::ObjectRequired, kSource, "No map object was given");
    std::string file = args[2].toText();
    // Checked before the source is read, so a refused format costs no work and leaves the
    // destination untouched.
    if (lowerExtension(file) != ".rtf")
      throw KsError(err::InvalidCall, kSource,
                    "Only RTF documents can be written in this installation");
    std::string rtf =
        RtfDocument(getProperty(map, "Name").toText(), mapSource(args[0].toObject(), map));
    std::string why = WriteFileWhole(file, rtf);
    if (!why.empty())
      throw KsError(err::InvalidCall, kSource, why);
    return {};
  }
  std::string typeName() const override { return "BMSViewerEngine"; }
};

} // namespace

// The first brace stays open until the last line, and the title has its own group inside the info
// group, hence the two closing braces after it. Title and text are both escaped, so braces in a
// map's name cannot unbalance the document. The size \fs18 is in half points, which makes 9 point
// text.
std::string RtfDocument(std::string_view title, std::string_view text) {
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\n"
                    "{\\info{\\title ";
  appendEscaped(out, title);
  out += "}}\n\\f0\\fs18\n";
  appendEscaped(out, text);
  out += "}\n";
  return out;
}

void registerScreenViewer(ComponentRegistry& registry) {
  registry.registerBuiltin(kSource, [] { return std::make_shared<ScreenViewer>(); });
}

} // namespace suite::components
