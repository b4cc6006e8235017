// Domain slices (DCE and Domain): a slice of every program of one language, extracted and, when
// the project enables conversion for the language, converted. The component lookups of the
// global options and the conversion switch of the project options are here too.
#include "strandel/commands/Executor.h"
#include "strandel/commands/StepHelpers.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/xml/Xml.h"
#include "strandel/host/Metering.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ReturnCodes.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/services/OptionsManager.h"

namespace strandel::commands {

using namespace platform::automation;
namespace host = strandel::host;
namespace rc = strandel::workspace::rc;

namespace {

using detail::tick;

// This path ends at the list of components; the lookup adds the CASE step that picks one by name.
constexpr const char* kComponentPath = "//CASE[@ID='Tessagram']"
                                       "/LIST[@NAME='Components']"
                                       "/CASE[@NAME='Veskaril']"
                                       "/LIST[@NAME='Methods']";

// A missing entry and an entry without a VALUE attribute both throw, with the component named in
// the text. A VALUE that is present but empty is returned as "".
std::string optionValue(const pugi::xml_node& entry, const char* name, const std::string& what) {
  pugi::xml_node text = entry.find_child_by_attribute("TEXT", "NAME", name);
  if (!text || !text.attribute("VALUE"))
    throw KsError(err::ObjectRequired, "Executor.ComponentProgID",
                  "The component entry '" + what + "' has no " + name);
  return text.attribute("VALUE").value();
}

} // namespace

// One options entry gives two things: the ProgID, from which the returned component is created,
// and the action text, which the caller must hand to that component's Run. The action is assigned
// only after both texts have been found.
DispatchPtr Executor::ComponentProgID(const std::string& key, std::string& action) {
  auto& ws = Ws();
  if (!ws.GlobalOptions)
    throw KsError(err::ObjectRequired, "Executor.ComponentProgID",
                  "The global options are not open");
  // The key is put in as a quoted XPath literal, so a quote inside it cannot end the expression
  // early.
  std::string xpath =
      std::string(kComponentPath) + "/CASE[@NAME=" + platform::xml::xpathLiteral(key) + "]";
  pugi::xml_node entry = ws.GlobalOptions->Dom().select_node(xpath.c_str()).node();
  if (!entry)
    throw KsError(err::ObjectRequired, "Executor.ComponentProgID",
                  "The global options name no component '" + key + "'");
  std::string progId = optionValue(entry, "ProgID", key);
  action = optionValue(entry, "Action", key);
  return ComponentRegistry::instance().create(progId);
}

// A project without the switch for this language is an error, not a "no": DomainCmd then ends
// before it makes a slice. Of the values present, only "true" in any letter case enables
// conversion, so "1" does not.
bool Executor::ConversionEnabled(const std::string& language) {
  auto& ws = Ws();
  if (!ws.ProjectOptions)
    throw KsError(err::ObjectRequired, "Executor.ConversionEnabled",
                  "There are no project options: no project is current");
  std::string xpath = "//CASE[@ID='BRE']/LIST[@NAME='BRELanguages']/CASE[@NAME=" +
                      platform::xml::xpathLiteral(language) +
                      "]/LIST[@NAME='Properties']/CASE[@NAME='Conversion']/BOOL[@NAME='Convert']";
  pugi::xml_node node = ws.ProjectOptions->Dom().select_node(xpath.c_str()).node();
  if (!node || !node.attribute("VALUE"))
    throw KsError(err::ObjectRequired, "Executor.ConversionEnabled",
                  "The project options have no conversion switch for " + language);
  return equalsIgnoreCase(node.attribute("VALUE").value(), "true");
}

// Every asterisk is replaced: "*_S" with PAY gives "PAY_S". The name itself is not expanded again,
// and a pattern without an asterisk gives the same slice name for every program.
std::string Executor::ExpandSlicePattern(std::string_view pattern, std::string_view name) {
  std::string out;
  for (char c : pattern) {
    if (c == '*')
      out += name;
    else
      out += c;
  }
  return out;
}

// Each matching program goes through three steps: create the slice, extract it, and convert it
// when a converter was set up. The word selects the slice definitions together with the language,
// as in "COBOL:DCE", and also labels the messages. One try block surrounds the whole walk, so an
// exception ends it for the remaining programs and the status summary is not given.
void Executor::DomainCmd(const std::string& word, const std::string& language,
                         const std::string& pattern) {
  auto& ws = Ws();
  if (language.empty()) {
    host::LogLine("Parameter is required");
    return;
  }
  DispatchPtr model = getProperty(Repository(), "Model").toObject();
  // An unknown language is refused before the metering row is written or a component is created.
  if (!detail::objectOrNull(callMethod(model, "EntityTypeByName", {Variant(language)}))) {
    host::LogLine("Entity '" + language + "' is not found in the repository");
    return;
  }
  try {
    host::MeteringRow(0, word + " command");
    host::Counter extracted, converted;
    std::string extractAction, convertAction;
    // The components and the conversion switch are looked up before the walk, so a missing options
    // entry stops the command while no slice has been written.
    DispatchPtr extractor = ComponentProgID("Glemvar.Extract", extractAction);
    DispatchPtr converter;
    if (ConversionEnabled(language))
      converter = ComponentProgID("Glemvar.Convert", convertAction);
    DispatchPtr manager = ComponentRegistry::instance().create("Brindovac.SliceManager");
    callMethod(manager, "Init", {Variant(ws.Handle())});
    DispatchPtr defs =
        callMethod(manager, "SliceDefs", {Variant(language + ":" + word)}).toObject();
    DispatchPtr repository = Repository();
    // Slices are written while the programs are walked: the ids are read first.
    for (const std::string& programId :
         CollectIds(callMethod(repository, "Objects",
                               {Variant("PROGRAM"), Variant(ws.ProjectID()), Variant("")})
                        .toObject())) {
      DispatchPtr program = strandel::workspace::RepositoryObjectFromID(repository, programId);
      if (!program)
        continue; // removed since the walk began
      Variant programLanguage = callMethod(program, "Value", {Variant("Language")});
      // A program with no language, or with another one, is passed over without being counted or
      // metered.
      if (programLanguage.isNull() || !equalsIgnoreCase(programLanguage.toText(), language))
        continue;
      int32_t start = tick();
      std::string name = callMethod(program, "Value", {Variant("Name")}).toText();
      // Without a pattern the slice manager picks a free name; with one, the name comes from the
      // pattern and the program's name.
      std::string slice = pattern.empty()
                              ? callMethod(manager, "FreeSliceName", {Variant(defs)}).toText()
                              : ExpandSlicePattern(pattern, name);
      DispatchPtr created = detail::objectOrNull(
          callMethod(manager, "CreateSlice", {Variant(defs), Variant(slice), Variant(name)}));
      if (!created) {
        host::LogLine("Cannot create slice " + slice + " for object '" + name + "'");
        // The failure is counted although the extractor never ran, so the summary reports it
        // instead of saying that there was nothing to extract.
        extracted.Count(rc::Failure);
        continue;
      }
      // This is the ID of the new slice's object, not of the program, and both the extractor and
      // the converter work on it.
      Variant id = getProperty(getProperty(created, "Object").toObject(), "ObjectID");
      // A component that sets no return code has failed.
      ws.SetReturnCode(rc::Failure);
      // What Run returns is not used: the component reports through the workspace's return code,
      // which is why that was set to failure just before.
      callMethod(extractor, "Run", {Variant(ws.Handle()), Variant(extractAction), id});
      host::LogLine("Extract: " + getProperty(program, "Name").toText() + " (" +
                    ws.TranslateReturnCode() + ")");
      std::string message = getProperty(extractor, "ErrMsg").toText();
      if (!message.empty())
        host::LogLine(message);
      // The extraction's code is kept in a local because the conversion overwrites the one in the
      // workspace.
      int32_t code = ws.ReturnCode();
      extracted.Count(code);
      // A negative code ends the work on this slice; 0 and positive codes let the conversion
      // follow.
      if (code >= 0 && converter) {
        // The slice object is read only after the extraction. If its Components value is null or
        // empty, the converter is not run and nothing is counted for conversion.
        DispatchPtr object = callMethod(repository, "ObjectFromId", {id}).toObject();
        Variant components = callMethod(object, "Value", {Variant("Components")});
        if (!components.isNull() && !components.toText().empty()) {
          // The extraction's code is still in the workspace here; without this reset, a converter
          // that sets none would be counted with that code.
          ws.SetReturnCode(rc::Failure);
          callMethod(converter, "Run", {Variant(ws.Handle()), Variant(convertAction), id});
          host::LogLine("Convert: " + getProperty(object, "Name").toText() + " (" +
                        ws.TranslateReturnCode() + ")");
          converted.Count(ws.ReturnCode());
        }
      }
      host::MeteringRow(tick() - start, name);
    }
    // Nothing was counted when no program of the language was found, which gets its own message
    // instead of an empty summary.
    if (extracted.IsZero()) {
      Notify("There is nothing to extract");
    } else {
      Notify("Status of the " + word + " Extraction step:");
      extracted.Notify(*this, "");
    }
    // With conversion switched off there is no converter, and the summary does not mention
    // conversion at all. "Nothing to convert" means it was on but no slice reached it.
    if (converter) {
      if (converted.IsZero()) {
        Notify("There is nothing to convert");
      } else {
        Notify("Status of the " + word + " Convertion step:");
        converted.Notify(*this, "");
      }
    }
  } catch (const std::exception& e) {
    // A KsError is logged with its own description, any other exception with its what() text.
    // Neither leaves this method.
    auto* ks = dynamic_cast<const KsError*>(&e);
    host::LogLine("*ERROR* " + (ks ? ks->description() : std::string(e.what())));
  }
}

} // namespace strandel::commands
