// The diagram engines' stand-ins.
#include "suite/components/reports/Diagrams.h"
#include "suite/components/reports/RepositoryWalk.h"

#include "platform/automation/KsError.h"
#include "suite/services/FileServices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Answers BatchDiagram calls by turning part of the repository into a graph and writing it to a
// file. An engine picks its start objects, WalkRelations gathers what they reach, addWalk copies
// that into a Diagram, and WriteDiagram renders it with DotText and, for SVG, passes it to
// Graphviz through run. Expected failures travel as text: an empty string means success, and
// answer turns it into the return code and the message argument. An unknown member or a wrong
// argument count is raised instead.
extern char** environ;

namespace suite::components {

using namespace platform::automation;
using suite::services::FileServices;
namespace fs = std::filesystem;

namespace {

// Quotes and backslashes get a backslash in front, so neither can end the string early or start an
// escape; a line end becomes a blank. The name A"B comes out as "A\"B".
std::string dotQuoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    if (c == '\n' || c == '\r')
      c = ' ';
    out += c;
  }
  return out + "\"";
}

// Lowers ASCII letters only, so the result does not depend on the locale: SVG becomes svg.
std::string lowerExtension(const std::string& file) {
  std::string ext;
  FileServices::SplitPath(file, nullptr, nullptr, &ext);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Runs a program found on PATH with its argument vector, standard output to /dev/null and
// standard error to errorFile ("" /dev/null); its exit status, or -1 when it cannot be started.
int run(const std::vector<std::string>& words, const std::string& errorFile) {
  std::vector<char*> argv;
  // posix_spawnp takes pointers to writable text, so argv points into this copy; it must neither
  // be resized nor go away before the spawn.
  std::vector<std::string> copy = words;
  for (std::string& w : copy)
    argv.push_back(w.data());
  // The null pointer marks the end of the argument vector.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // The error number comes back as the result, not in errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  // A signal can interrupt the wait; without the repeat the child would stay unreaped and its
  // status unknown.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and also gives -1, a value no real exit status
  // takes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The size is tested before each append, so a first block of 4096 bytes goes in whole and the next
// one is dropped. A file that cannot be opened gives an empty text.
std::string readText(const std::string& file) {
  std::string text;
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 2000)
      text.append(buffer, n);
    std::fclose(f);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

bool writeText(const std::string& file, const std::string& text) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose writes out what is still buffered, so a full disk may show only here. It stands first
  // in the test so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

} // namespace

// Nodes are declared by id and shown by label, so two objects with the same label remain two
// boxes. An edge from 1 to 2 labelled Calls becomes "1" -> "2" [label="Calls"]; and one without a
// label gets no brackets.
std::string DotText(const Diagram& diagram) {
  std::string out = "digraph " + dotQuoted(diagram.title) + " {\n";
  out += "  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\"];\n";
  out += "  label=" + dotQuoted(diagram.title) + ";\n  labelloc=t;\n";
  for (const Diagram::Node& n : diagram.nodes)
    out += "  " + dotQuoted(n.id) + " [label=" + dotQuoted(n.label) + "];\n";
  for (const Diagram::Edge& e : diagram.edges) {
    out += "  " + dotQuoted(e.from) + " -> " + dotQuoted(e.to);
    if (!e.label.empty())
      out += " [label=" + dotQuoted(e.label) + "]";
    out += ";\n";
  }
  return out + "}\n";
}

// Starts a process on each call and remembers nothing, so a dot installed later is noticed at the
// next call.
bool DotInstalled() {
  return run({"dot", "-V"}, "") == 0;
}

std::string WriteDiagram(const Diagram& diagram, const std::string& file) {
  std::string ext = lowerExtension(file);
  // Lies beside the output, so the rename below stays in one directory and replaces the file in
  // one step. The process id keeps two processes apart: for a.svg in process 42 the name ends in
  // a.svg.part-42.
  std::string temp = fs::absolute(file).string() + ".part-" + std::to_string(::getpid());
  // DOT output needs no Graphviz.
  if (ext == "dot" || ext == "gv")
    return WriteFileWhole(file, DotText(diagram));
  if (ext != "svg")
    return "The format '" + ext + "' is not available in this installation";
  std::string dotFile = temp + ".dot", errors = temp + ".err";
  std::string result;
  if (!writeText(dotFile, DotText(diagram))) {
    result = "Cannot write '" + dotFile + "': " + std::strerror(errno);
  } else {
    // Both paths are absolute (the command makes the pattern so), so neither reads as an option.
    int rc = run({"dot", "-Tsvg", "-o", temp, dotFile}, errors);
    if (rc == -1)
      result = "Graphviz's dot cannot be run; install graphviz to draw SVG diagrams";
    else if (rc != 0)
      result = "dot failed: " + readText(errors).substr(0, readText(errors).find('\n'));
    else if (std::rename(temp.c_str(), file.c_str()) != 0)
      result = "Cannot write '" + file + "': " + std::strerror(errno);
  }
  // Runs after success and failure alike. After a successful rename the last call finds nothing;
  // after a failed run it clears partial output. The messages above already hold the errno text,
  // which these calls could change.
  std::remove(dotFile.c_str());
  std::remove(errors.c_str());
  std::remove(temp.c_str());
  return result;
}

namespace {

class FormatServer : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant>) override {
    // An assignment falls through to the error, while other kinds of call get the list. SVG is
    // named only if dot runs at this moment.
    if (equalsIgnoreCase(member, "KnownFormats") && kind != CallKind::Let)
      return Variant(std::string("Graphviz (dot)") + (DotInstalled() ? " SVG (svg)" : ""));
    raiseNotSupported("Oskelmar.Server", member);
  }
  std::string typeName() const override { return "Server"; }
};

// The answer of an engine call: the code, and the message into the message argument.
Variant answer(std::span<Variant> args, size_t messageIndex, const std::string& why) {
  // The index is not checked here, so callers test the argument count first. On success the empty
  // text replaces whatever the message argument held.
  args[messageIndex] = Variant(why);
  return Variant(int32_t(why.empty() ? 0 : -1));
}

// Appends without clearing the diagram. An object PAY of type JCL gets the label "PAY (JCL)",
// while edges refer to nodes by id.
void addWalk(Diagram& d, const Walk& walk) {
  for (const WalkObject& o : walk.objects)
    d.nodes.push_back({o.id, o.name + " (" + o.type + ")"});
  for (const WalkEdge& e : walk.edges)
    d.edges.push_back({e.from, e.to, e.relation});
}

// Tarquenz.TiveskaEngine: BatchDiagram(workspace, source id, "", output file, message).
class CallDiagramEngine : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (!equalsIgnoreCase(member, "BatchDiagram"))
      raiseNotSupported("Tarquenz.TiveskaEngine", member);
    if (args.size() != 5)
      raiseWrongArgCount("BatchDiagram");
    DispatchPtr repository = getProperty(args[0].toObject(), "Repository").toObject();
    DispatchPtr source = callMethod(repository, "ObjectFromId", {args[1]}).toObject();
    std::vector<DispatchPtr> programs = RelatedOf(source, "Produces");
    // The title below takes the first program, so the list must not be empty there.
    if (programs.empty())
      return answer(args, 4, "The source produces no program");
    Diagram d;
    d.title = "Calls of " + getProperty(programs.front(), "Name").toText();
    // The walk starts from every program in the list, though the title names just the first.
    Walk walk = WalkRelations(programs, {"Calls"});
    addWalk(d, walk);
    return answer(args, 4, WriteDiagram(d, args[3].toText()));
  }
  std::string typeName() const override { return "TiveskaEngine"; }
};

// Harsovend.WZEngine: BatchDiagram(workspace, pattern, message), a diagram per JCL.
class BatchAppEngine : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (!equalsIgnoreCase(member, "BatchDiagram"))
      raiseNotSupported("Harsovend.WZEngine", member);
    if (args.size() != 3)
      raiseWrongArgCount("BatchDiagram");
    DispatchPtr ws = args[0].toObject();
    std::vector<DispatchPtr> jobs = ProjectObjects(ws, "JCL");
    // An empty project counts as a failure, so the caller does not take a run without output for
    // success.
    if (jobs.empty())
      return answer(args, 2, "There is no JCL in the current project");
    // The first failure ends the loop; diagrams written for earlier jobs stay on disk.
    for (const DispatchPtr& job : jobs) {
      std::string name = getProperty(job, "Name").toText();
      std::string file;
      if (!PatternFile(args[1].toText(), name, file))
        return answer(args, 2, "The name '" + name + "' cannot make a file name");
      Diagram d;
      d.title = "Batch application " + name;
      addWalk(d, WalkRelations({job}, {"Runs", "Calls"}));
      std::string why = WriteDiagram(d, file);
      if (!why.empty())
        return answer(args, 2, why);
    }
    return answer(args, 2, "");
  }
  std::string typeName() const override { return "WZEngine"; }
};

// Jeltafron.FQEngine: BatchDiagram(workspace, entity type, name, pattern, message).
class QuickDiagramEngine : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (!equalsIgnoreCase(member, "BatchDiagram"))
      raiseNotSupported("Jeltafron.FQEngine", member);
    if (args.size() != 5)
      raiseWrongArgCount("BatchDiagram");
    DispatchPtr repository = getProperty(args[0].toObject(), "Repository").toObject();
    std::string type = args[1].toText(), name = args[2].toText();
    // Asked before FindObject so that an unknown name ends in a message that shows type and name.
    if (!callMethod(repository, "ObjectExists", {Variant(type), Variant(name)}).toBool())
      return answer(args, 4, "Object " + type + "." + name + " does not exist in the repository");
    DispatchPtr start =
        callMethod(repository, "FindObject", {Variant(type), Variant(name)}).toObject();
    std::string file;
    if (!PatternFile(args[3].toText(), name, file))
      return answer(args, 4, "The name '" + name + "' cannot make a file name");
    Diagram d;
    d.title = type + " " + name;
    // The relations to follow depend on the start object's entity type, unlike the fixed lists of
    // the engines above.
    addWalk(d, WalkRelations({start}, OutgoingSides(repository, type)));
    return answer(args, 4, WriteDiagram(d, file));
  }
  std::string typeName() const override { return "FQEngine"; }
};

class FlowchartEngine : public Dispatch {
public:
  explicit FlowchartEngine(const char* progId) : progId_(progId) {}
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    // The refusal goes into the last argument, whatever their number, so at least one is required.
    if (!equalsIgnoreCase(member, "BatchDiagram") || args.empty())
      raiseNotSupported(progId_, member);
    return answer(args, args.size() - 1, "Flowcharts are not available in this installation");
  }
  std::string typeName() const override { return "FlowchartEngine"; }

private:
  // Only the pointer is kept, so the text must outlive the object; the registrations below pass
  // string literals, which do.
  const char* progId_;
};

} // namespace

// The two flowchart ProgIDs share one class and differ only in the name that it uses in its
// errors.
void registerDiagramEngines(ComponentRegistry& registry) {
  registry.registerBuiltin("Oskelmar.Server", [] { return std::make_shared<FormatServer>(); });
  registry.registerBuiltin("Tarquenz.TiveskaEngine",
                           [] { return std::make_shared<CallDiagramEngine>(); });
  registry.registerBuiltin("Harsovend.WZEngine", [] { return std::make_shared<BatchAppEngine>(); });
  registry.registerBuiltin("Jeltafron.FQEngine",
                           [] { return std::make_shared<QuickDiagramEngine>(); });
  registry.registerBuiltin("Ivrelund.TGParagraphEngine", [] {
    return std::make_shared<FlowchartEngine>("Ivrelund.TGParagraphEngine");
  });
  registry.registerBuiltin("Pomerask.TGPLIFlChartEngine", [] {
    return std::make_shared<FlowchartEngine>("Pomerask.TGPLIFlChartEngine");
  });
}

} // namespace suite::components
