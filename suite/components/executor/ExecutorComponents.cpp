// The options and verification stand-ins of the executor.
#include "suite/components/executor/ExecutorComponents.h"
#include "suite/components/executor/DerivedObjects.h"
#include "suite/components/executor/SourceReadAhead.h"

#include "platform/xml/Xml.h"
#include "suite/services/OptionsManager.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace suite::components {

using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

// The open options documents are named "Options" and the kind.
std::shared_ptr<suite::services::OptionsDocument> document(std::string_view kind) {
  // Checking first turns a kind that is not open into a KsError naming it, which callers can catch
  // like their other errors.
  auto& manager = suite::services::OptionsManager::instance();
  std::string name = "Options" + std::string(kind);
  if (!manager.HasDocument(name))
    throw KsError(err::InvalidCall, "MirvoOptions",
                  "No " + std::string(kind) + " options document is open");
  return manager.Document(name);
}

// A slash path as XPath: the section of the first name's ID, then entries by NAME. Every name is
// a quoted literal, so a path cannot select anything but entries.
pugi::xml_node findEntry(pugi::xml_node dom, std::string_view path) {
  std::string xpath;
  size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view name = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    xpath += first ? "//*[@ID=" : "//*[@NAME=";
    xpath += platform::xml::xpathLiteral(name) + "]";
    first = false;
    if (slash == std::string_view::npos)
      break;
    start = slash + 1;
  }
  // The first match in document order wins when several entries fit; no match gives a null node,
  // which both callers test for.
  return dom.select_node(xpath.c_str()).node();
}

} // namespace

// An entry that is not found reads as empty text, the same as an entry whose value is empty. Only
// an entry with neither attribute is an error. VALUE is looked at before CHECKED, so it wins where
// both are present.
std::string MirvoOptions::Option(std::string_view kind, std::string_view path) const {
  pugi::xml_node node = findEntry(document(kind)->Dom(), path);
  if (!node)
    return "";
  if (auto value = node.attribute("VALUE"))
    return value.value();
  if (auto checked = node.attribute("CHECKED"))
    return checked.value();
  throw KsError(err::InvalidCall, "MirvoOptions",
                "Option '" + std::string(path) + "' has neither VALUE nor CHECKED");
}

// Looks for the attribute in the same order as Option, so a value set here is the one read back.
// An unknown path changes nothing and creates no entry. Only the open document in memory is
// changed here.
void MirvoOptions::SetOption(std::string_view kind, std::string_view path, std::string_view value) {
  pugi::xml_node node = findEntry(document(kind)->Dom(), path);
  if (!node)
    return;
  pugi::xml_attribute attr = node.attribute("VALUE");
  if (!attr)
    attr = node.attribute("CHECKED");
  if (!attr)
    attr = node.append_attribute("VALUE");
  attr.set_value(std::string(value).c_str());
}

bool MirvoOptions::Exists(std::string_view kind) const {
  return suite::services::OptionsManager::instance().HasDocument("Options" + std::string(kind));
}

Variant MirvoOptions::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<MirvoOptions>;
  // The table is built on the first call and shared by all instances, so the handlers take the
  // object as a parameter and capture nothing.
  static const T table = T().raw("Option",
                                 [](MirvoOptions& o, CallKind k, T::Args a) -> Variant {
                                   if (k == CallKind::Let || k == CallKind::Set) {
                                     // An assignment passes the new value as the last argument,
                                     // after the kind and path, hence three here and two for a
                                     // read.
                                     if (a.size() != 3)
                                       raiseWrongArgCount("Option");
                                     o.SetOption(a[0].toText(), a[1].toText(), a[2].toText());
                                     return {};
                                   }
                                   if (a.size() != 2)
                                     raiseWrongArgCount("Option");
                                   return Variant(o.Option(a[0].toText(), a[1].toText()));
                                 })
                             .method("Exists", 1, 1, [](MirvoOptions& o, T::Args a) {
                               return Variant(o.Exists(a[0].toText()));
                             });
  return table.invoke(*this, member, kind, args);
}

bool IsReadableText(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and pass the c <
    // 0x80 test below.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0)
      return false;
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      // A continuation byte (0x80 to 0xBF) without a lead byte ends here, as do 0xF8 and above.
      return false;
    }
    // Keeps the loop below within the buffer: a lone 0xC3 has i = 0, extra = 1 and size 1, so it
    // is refused as cut short.
    if (i + extra >= bytes.size())
      return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80)
        return false;
      // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29
      // = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not text.
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // The table is indexed by the number of continuation bytes, so entry 0 is not used. C0 AF
    // decodes to 0x2F, below the 0x80 that two bytes must reach; ED A0 80 decodes to 0xD800, a
    // surrogate.
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// Only '\n' is counted, so CR LF is one line end and a CR alone is none.
int32_t CountLines(std::string_view bytes) {
  int32_t lines = 0;
  for (char c : bytes)
    if (c == '\n')
      ++lines;
  if (!bytes.empty() && bytes.back() != '\n')
    ++lines;
  return lines;
}

int32_t Verification::Run(const DispatchPtr& workspace, std::string_view method,
                          std::string_view objectId) {
  errMsg_.clear();
  // Stays -1 unless the transaction below commits, so each refusal only has to set the message.
  int32_t rc = -1;
  try {
    if (!equalsIgnoreCase(method, "VerifyAll")) {
      errMsg_ = "Unknown verification method: " + std::string(method);
    } else {
      DispatchPtr repository = getProperty(workspace, "Repository").toObject();
      DispatchPtr object =
          callMethod(repository, "ObjectFromId", {Variant(std::string(objectId))}).toObject();
      std::string source = callMethod(object, "Value", {Variant("Source")}).toText();
      fs::path folder = getProperty(workspace, "WorkspaceDir").toText();
      std::optional<fs::path> relative = SourceWithinWorkspace(source);
      if (!relative) {
        errMsg_ = "Source path is not inside the workspace: " + source;
      } else {
        fs::path file = folder / *relative;
        std::string bytes;
        // Read ahead by the walk under way, or here.
        std::optional<SourceReadAhead::Read> ahead = SourceReadAhead::Take(file);
        // The names scanned ahead own their strings, so moving the bytes out leaves them valid for
        // the call below.
        if (ahead)
          bytes = std::move(ahead->bytes);
        if (!ahead && !ReadRegularFile(file, bytes)) {
          errMsg_ = "Source file not found: " + file.string();
        } else {
          bool text = IsReadableText(bytes);
          // The status and what the source derives are one change: kept together or not at all.
          DispatchPtr database = getProperty(repository, "Database").toObject();
          callMethod(database, "BeginTrans");
          try {
            callMethod(object, "BeginUpdate");
            // The line count is stored for unreadable bytes too; only the deriving is left out for
            // them.
            callMethod(object, "SetValue", {Variant("Lines"), Variant(CountLines(bytes))});
            callMethod(object, "SetValue",
                       {Variant("ParseStatus"), Variant(int32_t(text ? 1 : 2))});
            callMethod(object, "Update");
            if (text) {
              std::string type =
                  getProperty(getProperty(object, "EntityType").toObject(), "Name").toText();
              // Names scanned ahead are passed on only if the scan succeeded for this same entity
              // type; otherwise DeriveObjects gets a null pointer. They live in ahead, which
              // outlasts the call.
              DeriveObjects(repository, object, type, source, bytes,
                            ahead && ahead->scanned && ahead->type == type ? &ahead->names
                                                                           : nullptr);
            }
            callMethod(database, "CommitTrans");
          } catch (...) {
            // A failing rollback is swallowed so that the rethrow below still carries the error
            // that caused it.
            try {
              callMethod(database, "Rollback");
            } catch (...) {
            }
            throw;
          }
          // Set after the commit, so 0 or 2 means that the status was stored.
          rc = text ? 0 : 2;
          if (!text)
            errMsg_ = "Source is not text (NUL bytes or not UTF-8): " + file.string();
        }
      }
    }
  } catch (const KsError& e) {
    errMsg_ = e.description();
    rc = -1;
  }
  // Outside the try block, so the workspace also receives -1 after an unknown method, a refused
  // path or a KsError.
  letProperty(workspace, "ReturnCode", Variant(rc));
  return rc;
}

Variant Verification::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<Verification>;
  static const T table =
      T().method("Run", 3, 3,
                 [](Verification& v, T::Args a) {
                   return Variant(v.Run(a[0].toObject(), a[1].toText(), a[2].toText()));
                 })
          .property("ErrMsg", [](Verification& v) { return Variant(v.errMsg_); });
  return table.invoke(*this, member, kind, args);
}

// The factories make a new object per call, which matters for Verification: its ErrMsg belongs to
// the last Run of that one instance.
void registerExecutorComponents(ComponentRegistry& registry) {
  registry.registerBuiltin(MirvoOptions::ProgId, [] { return std::make_shared<MirvoOptions>(); });
  registry.registerBuiltin(Verification::ProgId, [] { return std::make_shared<Verification>(); });
}

} // namespace suite::components
