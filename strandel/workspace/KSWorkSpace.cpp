// The workspace object.
#include "strandel/workspace/KSWorkSpace.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/CrashPoint.h"
#include "platform/automation/Home.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/OptionPaths.h"
#include "strandel/workspace/ReturnCodes.h"
#include "suite/services/FileServices.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/SystemInformation.h"

#include <cstdlib>
#include <filesystem>

namespace strandel::workspace {

using namespace platform::automation;
using suite::services::FileServices;
using suite::services::OptionsManager;

namespace {
// Runs one workspace at a time: a folder with a repository database, an options file and project
// folders below it, each opened, upgraded, logged and closed through outside components. Create
// builds the object and loads the global and user options; OpenWorkSpace then closes what was open
// before, and ChangeProject selects a project inside the open workspace. A non-empty
// workspaceName_ means that a workspace is there to close, and both close methods test it.
// Failures that scripts may handle come back as false with Feedback. Scripts reach the object by
// member name through invoke, and components get a weak handle to it.
constexpr const char* kLogProgId = "Festrun3.KSLog";
constexpr const char* kUpgradeProgId = "Ebrovant.Upgrade";
constexpr const char* kEngineProgId = "ZelvaQornOCX.ZelvaQorn";
constexpr const char* kRepositoryProgId = "TsnApi.RepositoryDatabase";
// Counted in characters, not bytes: NewProject applies it through firstCharacters, so a name of 50
// two-byte characters is kept whole at 100 bytes.
constexpr size_t kProjectNameLimit = 50;

// Forwards to the workspace while it lives; afterwards every call is "Object required".
class WorkspaceHandle : public Dispatch {
public:
  // Holds the target weakly because the workspace itself owns this handle; a strong pointer here
  // would form a cycle, and the workspace would not be destroyed.
  explicit WorkspaceHandle(std::weak_ptr<Dispatch> target) : target_(std::move(target)) {}
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    // The locked pointer keeps the workspace alive until the forwarded call returns, even when the
    // last outside owner lets go during the call.
    DispatchPtr target = target_.lock();
    if (!target)
      throw KsError(err::ObjectRequired, "KSWorkSpace", "Object required");
    return target->invoke(member, kind, args);
  }
  std::string typeName() const override { return "KSWorkSpace"; }

private:
  std::weak_ptr<Dispatch> target_;
};

// Removes a single separator, so that joins such as home_ + "/Data" do not get a double one. The
// root "/" is kept because of the size test.
std::string withoutTrailingSeparator(std::string path) {
  if (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The last component of a folder, all trailing separators ignored.
// The folder as an absolute path without "." or ".." parts or a trailing "/", so that every path
// built from it names the same place whatever the current folder is later.
std::string absoluteFolder(const std::string& folder) {
  // With the error_code overload a failure does not throw; the folder is then returned just as it
  // was passed.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(folder, ec);
  if (ec)
    return folder;
  // The work is done on the text alone, so symbolic links are not resolved. With /work as the
  // current folder, "../jobs/./a/" becomes "/work/../jobs/./a/", then "/jobs/a/", and the loop
  // below leaves "/jobs/a".
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

// Gives the workspace its name: "/work/demo//" loses both trailing separators and yields "demo". A
// text without any separator is returned whole.
std::string lastComponent(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// The first count characters of a UTF-8 text (never a part of a character).
std::string firstCharacters(const std::string& text, size_t count) {
  // i counts bytes and n counts characters. One round steps over a lead byte and then over the
  // bytes of the form 10xxxxxx that continue it. For "éa" and count 1, i goes to 1 and then to 2,
  // so the result is "é" with both its bytes. A text shorter than count comes back unchanged.
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < count; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      ++i;
  }
  return text.substr(0, i);
}

// Prefers the description a KsError carries over the general what() text, since the result goes
// into Feedback for the user to read.
std::string errorText(const std::exception& e) {
  if (auto* ks = dynamic_cast<const KsError*>(&e))
    return ks->description();
  return e.what();
}

// Takes the caller's own vector instead of a temporary list, so that values a component writes
// into by-reference arguments can be read after the call. OpenWorkSpace depends on this for
// MuteUpgrade and for the result of Open.
Variant call(const DispatchPtr& obj, std::string_view member, std::vector<Variant>& args) {
  return callMethod(obj, member, std::span<Variant>(args));
}
} // namespace

KSWorkSpace::KSWorkSpace(WorkspaceHost* host, RepositoryFactory factory)
    : host_(host), repositoryFactory_(std::move(factory)) {}

namespace {

// An options document as job scripts reach it: Option(path) reads and sets an entry by its slash
// path, File names the file it was loaded from, Save writes it back.
class OptionsDocumentObject : public Dispatch {
public:
  // Shares ownership of the document, so a script that still holds this object can go on using it
  // after SaveOptions has dropped the document from the manager.
  explicit OptionsDocumentObject(std::shared_ptr<suite::services::OptionsDocument> doc)
      : doc_(std::move(doc)) {}
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    using T = MemberTable<OptionsDocumentObject>;
    // Built on the first call and shared by later ones. That works because the entries hold no
    // state and receive the object as their first argument.
    static const T table =
        T().raw("Option",
                [](OptionsDocumentObject& o, CallKind k, T::Args a) -> Variant {
                  // Option is a raw entry because it is a property with an argument. An assignment
                  // arrives as Let or Set with two values, the path and then the new text, while a
                  // read has the path alone; another count is an error.
                  if (k == CallKind::Let || k == CallKind::Set) {
                    if (a.size() != 2)
                      raiseWrongArgCount("Option");
                    SetOption(o.doc_->Dom(), a[0].toText(), a[1].toText());
                    return {};
                  }
                  if (a.size() != 1)
                    raiseWrongArgCount("Option");
                  return Variant(GetOption(o.doc_->Dom(), a[0].toText()));
                })
            .property("File",
                      [](OptionsDocumentObject& o) { return Variant(o.doc_->File().string()); })
            .method("Save", 0, 0, [](OptionsDocumentObject& o, T::Args) {
              o.doc_->Save();
              return Variant();
            });
    return table.invoke(*this, member, kind, args);
  }
  std::string typeName() const override { return "OptionsDocument"; }

private:
  std::shared_ptr<suite::services::OptionsDocument> doc_;
};

// A document that is not open becomes a null object instead of an error, so a script can test for
// it. Each read makes a new wrapper, but wrappers of the same document work on the same data.
Variant documentObject(const std::shared_ptr<suite::services::OptionsDocument>& doc) {
  return doc ? Variant(std::make_shared<OptionsDocumentObject>(doc)) : Variant(DispatchPtr());
}

// The options manager: Document(name) and HasDocument(name) over the open documents.
class OptionsManagerObject : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    using T = MemberTable<OptionsManagerObject>;
    static const T table =
        T().method("Document", 1, 1,
                   [](OptionsManagerObject&, T::Args a) {
                     std::string name = a[0].toText();
                     auto& manager = suite::services::OptionsManager::instance();
                     // Tested first so that a script asking for an unknown name gets an error that
                     // tells the name.
                     if (!manager.HasDocument(name))
                       throw KsError(err::InvalidCall, "Options",
                                     "No options document '" + name + "' is open");
                     return documentObject(manager.Document(name));
                   })
            .method("HasDocument", 1, 1, [](OptionsManagerObject&, T::Args a) {
              return Variant(
                  suite::services::OptionsManager::instance().HasDocument(a[0].toText()));
            });
    return table.invoke(*this, member, kind, args);
  }
  std::string typeName() const override { return "OptionsManager"; }
};

// The mode flags file: Path, and Value(section, name).
class ProjectFileObject : public Dispatch {
public:
  // Shares the flags file with the workspace's TsnFlags, so both see the same object; scripts can
  // only read through this wrapper.
  explicit ProjectFileObject(std::shared_ptr<suite::services::ProjectFile> file)
      : file_(std::move(file)) {}
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    using T = MemberTable<ProjectFileObject>;
    static const T table =
        T().property("Path", [](ProjectFileObject& f) { return Variant(f.file_->Path().string()); })
            .method("Value", 2, 2, [](ProjectFileObject& f, T::Args a) {
              return Variant(f.file_->GetSection(a[0].toText()).Value(a[1].toText()));
            });
    return table.invoke(*this, member, kind, args);
  }
  std::string typeName() const override { return "ProjectFile"; }

private:
  std::shared_ptr<suite::services::ProjectFile> file_;
};

// Stands for the outside methods-interface library: the workspace holds one, nothing here calls
// it, and it has no members of its own.
class MethodsInterface : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant>) override {
    // Has to leave by an exception, as no Variant is returned after it.
    raiseNotSupported(typeName(), member);
  }
  std::string typeName() const override { return "Grelvantis"; }
};

} // namespace

// Construction takes two steps because weak_from_this gives an empty pointer until a shared_ptr
// owns the object, which is not yet so inside the constructor. The handle is made before
// initialise. An object made without Create has no handle to pass to components and no options
// loaded.
std::shared_ptr<KSWorkSpace> KSWorkSpace::Create(WorkspaceHost* host, RepositoryFactory factory) {
  auto ws = std::make_shared<KSWorkSpace>(host, std::move(factory));
  ws->handle_ = std::make_shared<WorkspaceHandle>(ws->weak_from_this());
  ws->initialise();
  return ws;
}

void KSWorkSpace::initialise() {
  // Comes first: the path of the global options, the template paths in LoadOptions and most kinds
  // of GetTamselName that name product folders are built from home_.
  home_ = withoutTrailingSeparator(suite::services::ProductEnvironment::ProductHome().string());
  log_ = ComponentRegistry::instance().create(kLogProgId);
  TsnFlags = std::make_shared<suite::services::ProjectFile>();
  enhancedMode_ = suite::services::ProductEnvironment::ModeFlag(*TsnFlags);
  GlobalOptions = Options().Document("OptionsGlobal", home_ + "/Data/Options.Global.xml");
  // Kind 9 is the user's configuration folder. LoadOptions registers the document as
  // "OptionsUser", the name the next line fetches it by.
  LoadOptions("User", GetTamselName(9));
  UserOptions = Options().Document("OptionsUser");
  Methods = std::make_shared<MethodsInterface>();
  toolData_ = Variant("OK");
  BatchMode = true;
  MuteUpgrade = true;
}

KSWorkSpace::~KSWorkSpace() {
  // End does nothing the second time, so an earlier call to it is harmless here.
  End();
}

// Closes the workspace while the log and the repository component still exist, saves the user
// options, lets go of the documents and ends the daemons last. When it runs from the destructor
// the handle has already expired, so a component that calls back gets "Object required".
void KSWorkSpace::End() {
  if (ended_)
    return;
  // Set before the steps, so that a nested or later call returns at once instead of running them
  // again.
  ended_ = true;
  // Every step is attempted; a failing one does not keep the others from running.
  try {
    CloseWorkspace();
  } catch (...) {
  }
  // Needs no try of its own, since SaveOptions is noexcept. It finds the document by name in the
  // manager, not through UserOptions.
  SaveOptions("User");
  try {
    if (log_)
      callMethod(log_, "CloseDB");
  } catch (...) {
  }
  // Released only after CloseWorkspace and CloseDB, which both use it.
  log_.reset();
  GlobalOptions.reset();
  WorkspaceOptions.reset();
  ProjectOptions.reset();
  UserOptions.reset();
  try {
    if (repositoryDatabase_) {
      // A null object assigned to Workspace takes back the handle that OpenWorkSpace gave to the
      // repository component.
      Variant nothing{DispatchPtr()};
      repositoryDatabase_->invoke("Workspace", CallKind::Set, std::span<Variant>(&nothing, 1));
    }
  } catch (...) {
  }
  KillDaemons();
}

// Gives out the weak forwarder: holding it does not keep the workspace alive, and calls made after
// its end raise an error.
DispatchPtr KSWorkSpace::Handle() {
  return handle_;
}

DispatchPtr KSWorkSpace::repositoryDatabase() {
  // Made on first use and then kept, so opening and closing several workspaces goes through the
  // same component. A factory given to the constructor takes precedence over the registered one.
  if (!repositoryDatabase_) {
    repositoryDatabase_ = repositoryFactory_
                              ? repositoryFactory_()
                              : ComponentRegistry::instance().create(kRepositoryProgId);
  }
  return repositoryDatabase_;
}

// Gives an empty node when the global options are released. Daemons accepts that: it starts
// nothing, and Daemon then finds only those already running.
pugi::xml_node KSWorkSpace::globalDom() const {
  return GlobalOptions ? pugi::xml_node(GlobalOptions->Dom()) : pugi::xml_node();
}

// Closes the workspace and detaches the repository component but, unlike End, keeps the log, the
// user and global options and the daemons. The object can therefore open a workspace again, which
// sets Workspace anew. An error from detaching reaches the caller here.
void KSWorkSpace::Terminate() {
  CloseWorkspace();
  if (repositoryDatabase_) {
    Variant nothing{DispatchPtr()};
    repositoryDatabase_->invoke("Workspace", CallKind::Set, std::span<Variant>(&nothing, 1));
  }
}

void KSWorkSpace::Trace(std::string_view msg) {
  // The host is optional; without one the message is dropped.
  if (host_)
    host_->LogLine(msg);
}

DispatchPtr KSWorkSpace::ProjectObject() {
  // Looks the object up by id at each call, so it needs an open repository and a project made
  // current by ChangeProject.
  return callMethod(Repository(), "ObjectFromId", {Variant(projectId_)}).toObject();
}

DispatchPtr KSWorkSpace::Repository() {
  // Null while no repository is open, so that callers can say so.
  Variant repository = getProperty(repositoryDatabase(), "Repository");
  return repository.isObject() ? repository.object() : nullptr;
}

// Maps a number to a path or name built from the current state. Kinds 4, 5, 10 and 11 are useful
// only while a workspace is open, and 11 also needs a current project. An unknown kind gives an
// empty text, not an error.
std::string KSWorkSpace::GetTamselName(int32_t kind) const {
  switch (kind) {
  case 1:
  case 14:
    return home_ + "/Data";
  case 2:
    return home_ + "/Model/Repository";
  case 3:
    return home_;
  case 4:
  case 10:
    return workspaceDir_;
  case 5:
    // The suffix is added to the folder's own path, so "/work/demo" gives "/work/demo.ksp", a file
    // beside the folder and not inside it.
    return workspaceDir_ + ".ksp";
  case 6:
    return workspaceName_;
  case 7:
    return projectName_;
  case 8: {
    // getenv returns null when HOME is not set, and a std::string must not be built from null.
    const char* home = std::getenv("HOME");
    return home ? home : "";
  }
  case 9:
    return platform::automation::userConfigFolder().string();
  case 11:
    // The same path that NewProject creates and ChangeProject loads options from; the three have
    // to agree.
    return workspaceDir_ + "/Projects/" + projectName_;
  case 13:
    return home_ + "/Templates";
  case 15:
    return projectId_;
  case 16:
    return home_ + "/Model";
  case 17:
    return home_ + "/Scripts";
  default:
    return "";
  }
}

std::string KSWorkSpace::UserName() const {
  return suite::services::SystemInformation::UserName();
}

OptionsManager& KSWorkSpace::Options() const {
  return OptionsManager::instance();
}

// Makes sure the options file of that kind exists in the folder, then opens it under a name the
// rest of the class relies on. Kind "Project" with folder "/work/demo/Projects/p1" gives the file
// "/work/demo/Projects/p1/Options.Project.xml" and the document "OptionsProject". Errors go to the
// caller.
void KSWorkSpace::LoadOptions(const std::string& kind, const std::string& folder) {
  std::string templ = home_ + "/Templates/Options/Options." + kind + ".xml";
  std::string file = folder + "/Options." + kind + ".xml";
  if (FileServices::FileExists(file)) {
    // An existing file is brought up to date from the template before it is opened, so that the
    // document below is read from the updated file.
    OptionsManager::UpdateFromTemplate(file, templ);
  } else {
    // A project folder can be missing: a project that came with an imported ERD document, or
    // whose folder was deleted by hand, gets its folder back with fresh options.
    if (!FileServices::FolderExists(folder))
      FileServices::CreateFolder(folder);
    // The DTD first: an options file that is there has its DTD beside it, even when an earlier
    // open was killed half way.
    FileServices::CopyFile(home_ + "/Templates/Options/KSOptions.dtd", folder + "/KSOptions.dtd");
    // Copied last, because its presence is what the test above takes as the sign of a complete
    // folder.
    FileServices::CopyFile(templ, file);
  }
  std::string name = "Options" + kind;
  Options().Document(name, file);
  // Tells the document which template belongs to it; the document was registered by the line
  // before and is found again by name.
  Options().Document(name)->SetTemplatePath(templ);
}

// Called from End and so from the destructor, where an exception must not escape; noexcept would
// turn one into termination, hence the catch of everything.
void KSWorkSpace::SaveOptions(const std::string& kind) noexcept {
  try {
    std::string name = "Options" + kind;
    // A kind that is not open is skipped, which lets CloseProject call this when no project was
    // chosen.
    if (!Options().HasDocument(name))
      return;
    Options().Document(name)->Save();
    // Dropped once saved, because the name is reused: "OptionsProject" stands for a different file
    // after the next ChangeProject.
    Options().DropDocument(name);
  } catch (...) {
    // saving options never fails a close
  }
}

// Opens in a fixed order: repository component, upgrade, repository, options, log, daemons. The
// folder is also an output and comes back as an absolute path. False means that the workspace is
// not usable; true can still come with a Feedback text when only the log or a daemon failed.
bool KSWorkSpace::OpenWorkSpace(std::string& folder) {
  if (folder.empty())
    return false;
  folder = absoluteFolder(folder);
  std::string database = folder + "/Tamsel.mdb";
  // Tested before CloseWorkspace, so a wrong folder leaves the workspace that is open now
  // untouched.
  if (!FileServices::FileExists(database)) {
    Feedback = "Workspace repository does not exist.";
    return false;
  }
  try {
    CloseWorkspace();
    {
      Variant self(handle_);
      // The component gets the handle and not the object itself, so it cannot keep the workspace
      // alive.
      repositoryDatabase()->invoke("Workspace", CallKind::Set, std::span<Variant>(&self, 1));
    }
    // Set before the steps that can fail. A component that calls back through the handle can
    // already read them, and after a failed open CloseWorkspace still sees something to clean up.
    workspaceName_ = lastComponent(folder);
    workspaceDir_ = folder;

    DispatchPtr upgrade = ComponentRegistry::instance().create(kUpgradeProgId);
    // The database is upgraded before it is opened. The second argument is passed by reference.
    std::vector<Variant> upgradeArgs{Variant(database), Variant(MuteUpgrade)};
    int32_t upgraded = call(upgrade, "StartUpgrade", upgradeArgs).toInt32();
    // The upgrade component may change the mute setting; it is taken over only if the value is
    // still a boolean.
    if (upgradeArgs[1].isBool())
      MuteUpgrade = upgradeArgs[1].toBool();
    // Results 3 and 35 are traced as an upgrade and the open goes on; 1 goes on silently; 2 stops
    // without setting Feedback; any other value stops with an error text.
    if (upgraded == 3 || upgraded == 35) {
      Trace("The workspace has been successfully upgraded");
    } else if (upgraded == 2) {
      return false;
    } else if (upgraded != 1) {
      Feedback = "Error upgrading workspace";
      return false;
    }

    std::vector<Variant> openArgs{Variant(database), Variant("Tamsel NT"), Variant(""),
                                  Variant(int32_t(0)), Variant(int32_t(0))};
    Variant opened = call(repositoryDatabase(), "Open", openArgs);
    // The result can arrive in two ways: in the fifth argument or as the return value, which wins
    // if it is numeric. With a non-numeric return value and 1 in the argument, the result is 1 and
    // the open fails.
    int32_t result = openArgs[4].isNumeric() ? openArgs[4].toInt32() : 0;
    if (opened.isNumeric())
      result = opened.toInt32();
    if (result == 1) {
      Feedback = "Repository initialization failed";
      try {
        std::string reason = getProperty(repositoryDatabase(), "LastError").toText();
        if (!reason.empty())
          Feedback += ": " + reason;
      } catch (const std::exception&) {
        // a repository component without the reason: the message alone
      }
      return false;
    }

    // Waits until the repository is open, so a failed upgrade or open does not add or update an
    // options file in the folder.
    LoadOptions("Workspace", folder);
    WorkspaceOptions = Options().Document("OptionsWorkspace");

    try {
      // Both kinds of log failure, a false answer and an exception, only set Feedback.
      if (!callMethod(log_, "OpenDB", {Variant(handle_)}).toBool())
        Feedback = "Error during Workspace Log opening";
    } catch (const std::exception& e) {
      Feedback = errorText(e); // the open still succeeds without its log
    }
    // No project is current after an open. The empty name also lets the next ChangeProject skip
    // CloseProject.
    projectName_.clear();
  } catch (const std::exception& e) {
    Feedback = errorText(e);
    return false;
  }
  try {
    // Outside the first try, so that a failing daemon does not make the open return false. On
    // later opens this does nothing unless KillDaemons was called in between.
    CallDaemons();
  } catch (const std::exception& e) {
    Feedback = errorText(e); // the workspace is open; only a daemon failed
  }
  return true;
}

// Builds the folder and lets a directive script fill it; the workspace is not opened here. A
// folder that already has a database counts as success and the script is not run.
bool KSWorkSpace::CreateWorkspace(std::string& folder) {
  if (!folder.empty())
    folder = absoluteFolder(folder);
  if (FileServices::FileExists(folder + "/Tamsel.mdb"))
    return true;
  try {
    FileServices::CreateFolder(folder);
  } catch (const std::exception&) {
    // Its answer is not checked: the directive script then fails and Feedback tells why.
  }
  // Outside the try: without the engine there is no script position to report, so a failure to
  // create it goes to the caller as an exception.
  DispatchPtr engine = ComponentRegistry::instance().create(kEngineProgId);
  try {
    callMethod(engine, "ClearMemory");
    callMethod(engine, "LoadProgram", {Variant(home_ + "/Scripts/Directive/NewWorkspace.zqo")});
    // Both variables have to be set before Run: they give the script this workspace and the
    // absolute target folder.
    callMethod(engine, "UpdateVar", {Variant("KSWS"), Variant(handle_)});
    callMethod(engine, "UpdateVar", {Variant("WorkSpaceDir"), Variant(folder)});
    callMethod(engine, "Run");
    callMethod(engine, "ClearMemory");
  } catch (const std::exception&) {
    // The position has to be read before ClearMemory. If one of the reads fails, the texts fetched
    // so far are kept and the rest stay empty in the message.
    std::string script, line, number;
    try {
      script = getProperty(engine, "CurrentScriptName").toText();
      number = getProperty(engine, "CurrentLineNumber").toText();
      line = getProperty(engine, "CurrentLine").toText();
      callMethod(engine, "ClearMemory");
    } catch (...) {
      // the position is told as far as the engine knows it
    }
    Feedback = "Cannot create workspace " + folder + "\r" + "Error in " + script + "(Ln " + number +
               "):" + "\r" + line;
    return false;
  }
  return true;
}

// Closes, creates, opens and then makes a first project. As CreateWorkspace accepts an existing
// database, a folder that already holds a workspace is simply opened.
bool KSWorkSpace::NewWorkspace(std::string& folder) {
  CloseWorkspace();
  if (!CreateWorkspace(folder))
    return false;
  platform::automation::CrashPoint("workspace-repository-made");
  if (!OpenWorkSpace(folder))
    return false;
  // A copy, because NewProject changes its argument when it cuts the name and workspaceName_ must
  // stay as it is. For "/work/demo" the first project is called "demo".
  std::string project = workspaceName_;
  return NewProject(project);
}

// Undoes OpenWorkSpace in reverse: project first, then repository, log and workspace options.
// Errors of the components are swallowed so that the options are still saved and the state is
// cleared. Daemons keep running; End or KillDaemons stops them.
void KSWorkSpace::CloseWorkspace() {
  if (workspaceName_.empty())
    return;
  // Has to come before the name is cleared, as CloseProject returns at once when workspaceName_ is
  // empty.
  CloseProject();
  try {
    if (repositoryDatabase_)
      callMethod(repositoryDatabase_, "Close");
  } catch (...) {
  }
  try {
    if (log_)
      callMethod(log_, "CloseDB");
  } catch (...) {
  }
  SaveOptions("Workspace");
  WorkspaceOptions.reset();
  workspaceDir_.clear();
  // Cleared at the end; from here on a second close does nothing.
  workspaceName_.clear();
}

// Makes an existing project current. An empty name, or the current one in another case, changes
// nothing. The other failures are raised as exceptions, not reported through Feedback.
void KSWorkSpace::ChangeProject(std::string& name) {
  if (name.empty() || equalsIgnoreCase(name, projectName_))
    return;
  // The old project is saved and closed before the lookup, so no project is current if the lookup
  // then fails.
  if (!projectName_.empty())
    CloseProject();
  DispatchPtr folderObject =
      callMethod(Repository(), "FindObject", {Variant("FOLDER"), Variant(name), Variant("")})
          .toObject();
  // Id and name are read into locals and the fields are set only after the name has passed the
  // check. The name stored in the repository is used, not the caller's spelling.
  std::string id = getProperty(folderObject, "Id").toText();
  std::string projectName = getProperty(folderObject, "Value", {Variant("Name")}).toText();
  // The name becomes a folder below <ws>/Projects; a name that could leave it is refused.
  if (!FileServices::IsValidFileName(projectName))
    throw KsError(err::InvalidCall, "ChangeProject",
                  "Project name '" + projectName + "' is not a valid folder name");
  projectId_ = id;
  projectName_ = projectName;
  LoadOptions("Project", workspaceDir_ + "/Projects/" + projectName_);
  ProjectOptions = Options().Document("OptionsProject");
}

// Creates the project if the repository does not know it and then makes it current; a known name
// is just selected. The caller gets the cut name back. Invalid names and failed creation return
// false with Feedback, while errors from the lookups, the template copies and ChangeProject are
// raised.
bool KSWorkSpace::NewProject(std::string& name) {
  // Cut first, so the name that is checked, stored and made current is the same one.
  name = firstCharacters(name, kProjectNameLimit);
  if (!FileServices::IsValidFileName(name)) {
    Feedback = "Invalid project name '" + name + "'";
    return false;
  }
  DispatchPtr repository = Repository();
  if (!callMethod(repository, "ObjectExists", {Variant("FOLDER"), Variant(name)}).toBool()) {
    std::string projectFolder = workspaceDir_ + "/Projects/" + name;
    // Must be found out before CreateFolder. Only a folder made by this call may be deleted on
    // failure; one that was there can hold the user's files.
    bool madeHere = !FileServices::FolderExists(projectFolder);
    try {
      FileServices::CreateFolder(projectFolder);
    } catch (const std::exception&) {
    }
    // The folder's presence decides, not whether CreateFolder threw.
    if (!FileServices::FolderExists(projectFolder)) {
      Feedback = "Cannot create project directory '" + projectFolder + "'";
      return false;
    }
    // Files a project folder already holds are kept.
    std::string templates = home_ + "/Templates/Options/";
    for (const char* file : {"KSOptions.dtd", "Options.Project.xml"})
      if (!FileServices::FileExists(projectFolder + "/" + file))
        FileServices::CopyFile(templates + file, projectFolder + "/" + file);
    platform::automation::CrashPoint("project-folder-made");
    // The project's object and its Source are one transaction: a kill leaves both or neither.
    DispatchPtr database = getProperty(repository, "Database").toObject();
    try {
      callMethod(database, "BeginTrans");
      DispatchPtr object =
          callMethod(repository, "CreateObject", {Variant(name), Variant("FOLDER")}).toObject();
      callMethod(object, "BeginUpdate");
      // Stored relative to the workspace folder, for example "Projects/p1", so it does not contain
      // the workspace's own location.
      callMethod(object, "SetValue", {Variant("Source"), Variant("Projects/" + name)});
      callMethod(object, "Update");
      callMethod(database, "CommitTrans");
    } catch (const std::exception& e) {
      // A failing Rollback is swallowed, so that the folder is still removed and Feedback tells
      // the first error.
      try {
        callMethod(database, "Rollback");
      } catch (...) {
      }
      if (madeHere)
        FileServices::DeleteFolder(projectFolder);
      Feedback = "Error creating a project in the repository. " + errorText(e);
      return false;
    }
  }
  ChangeProject(name);
  return true;
}

// Saves and drops the project options and forgets the project. It may be called with no project
// current, since SaveOptions skips a document that is not open.
void KSWorkSpace::CloseProject() {
  if (workspaceName_.empty())
    return;
  SaveOptions("Project");
  ProjectOptions.reset();
  projectId_.clear();
  projectName_.clear();
}

// toolId selects the call: "StartSeries" begins a series named by methodId, "EndSeries" finishes
// it with returnCode, and another value adds an entry from the remaining four arguments. The case
// of toolId does not matter. Errors of the log reach the caller.
void KSWorkSpace::AppendLog(std::string toolId, std::string methodId, int32_t returnCode,
                            std::string objectId, std::string message) {
  if (equalsIgnoreCase(toolId, "StartSeries")) {
    std::vector<Variant> args{Variant(methodId)};
    call(log_, "SeriesStart", args);
  } else if (equalsIgnoreCase(toolId, "EndSeries")) {
    std::vector<Variant> args{Variant(returnCode)};
    call(log_, "SeriesFinish", args);
  } else {
    std::vector<Variant> args{Variant(methodId), Variant(returnCode), Variant(objectId),
                              Variant(message)};
    call(log_, "Add", args);
  }
}

std::string KSWorkSpace::TranslateReturnCode() const {
  // Without an argument the stored ReturnCode is translated.
  return TranslateReturnCode(returnCode_);
}

std::string KSWorkSpace::TranslateReturnCode(int32_t rc) const {
  // The full name is needed: inside the class the short one would find this member again and
  // recurse without end.
  return strandel::workspace::TranslateReturnCode(rc);
}

void KSWorkSpace::ComputeWorstRetCode(int32_t rc, int32_t& commonRC, bool& wasCancelled) const {
  // Qualified for the same reason as above. commonRC and wasCancelled are passed on by reference,
  // so the free function's changes reach the caller.
  strandel::workspace::ComputeWorstRetCode(rc, commonRC, wasCancelled);
}

void KSWorkSpace::CallDaemons() {
  daemons_.CallDaemons(globalDom(), handle_);
}

void KSWorkSpace::KillDaemons() {
  // Also clears the flag that keeps daemons from starting twice, so the next open or CallDaemons
  // starts them anew.
  daemons_.KillDaemons();
}

DispatchPtr KSWorkSpace::Daemon(std::string_view name) {
  return daemons_.Daemon(name, globalDom(), handle_);
}

// The entry point for scripts and for the handle: finds the member by name in a table and calls
// the matching method. A method added to the class is not visible to scripts until it has an entry
// here.
Variant KSWorkSpace::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<KSWorkSpace>;
  using A = T::Args;
  // A by-reference text argument: read, passed on, written back.
  auto byRef = [](A a, size_t i, auto&& fn) {
    // The text is written back only after fn returns; if fn throws, the caller's argument stays as
    // it was. With /work as the current folder, OpenWorkSpace called with "demo/" leaves
    // "/work/demo" in the argument.
    std::string text = a[i].toText();
    Variant result = fn(text);
    a[i] = Variant(text);
    return result;
  };
  auto text = [](const std::string& s) { return Variant(s); };
  // Built once and used for every workspace object, so entries take the object as w. Helpers such
  // as byRef and text have to be captured by copy: the table outlives the locals of the first
  // call, and a reference to them would dangle.
  static const T table =
      T().method("Initiate", 1, 1,
                 [](KSWorkSpace& w, A a) {
                   w.Initiate(a[0]);
                   return Variant();
                 })
          .method("Terminate", 0, 0,
                  [](KSWorkSpace& w, A) {
                    w.Terminate();
                    return Variant();
                  })
          .method("Trace", 1, 1,
                  [](KSWorkSpace& w, A a) {
                    w.Trace(a[0].toText());
                    return Variant();
                  })
          .property("ProjectObject", [](KSWorkSpace& w) { return Variant(w.ProjectObject()); })
          .property("ProjectID", [=](KSWorkSpace& w) { return text(w.ProjectID()); })
          .property("ProjectName", [=](KSWorkSpace& w) { return text(w.ProjectName()); })
          .method("Unload", 0, 0,
                  [](KSWorkSpace& w, A) {
                    w.Unload();
                    return Variant();
                  })
          .property("CancelPressed", [](KSWorkSpace& w) { return Variant(w.CancelPressed()); })
          .method("NotifyResourceModified", 1, 1,
                  [](KSWorkSpace& w, A a) {
                    w.NotifyResourceModified(a[0]);
                    return Variant();
                  })
          .property("Repository", [](KSWorkSpace& w) { return Variant(w.Repository()); })
          .method("GetTamselName", 1, 1,
                  [](KSWorkSpace& w, A a) { return Variant(w.GetTamselName(a[0].toInt32())); })
          .property("WorkspaceName", [=](KSWorkSpace& w) { return text(w.WorkspaceName()); })
          .property("WorkspaceDir", [=](KSWorkSpace& w) { return text(w.WorkspaceDir()); })
          .property("UserName", [](KSWorkSpace& w) { return Variant(w.UserName()); })
          .property(
              "ToolData", [](KSWorkSpace& w) { return w.ToolData(); },
              [](KSWorkSpace& w, const Variant& v) { w.SetToolData(v); })
          .method("OpenWorkSpace", 1, 1,
                  [=](KSWorkSpace& w, A a) {
                    return byRef(a, 0, [&](std::string& f) { return Variant(w.OpenWorkSpace(f)); });
                  })
          .method("NewWorkspace", 1, 1,
                  [=](KSWorkSpace& w, A a) {
                    return byRef(a, 0, [&](std::string& f) { return Variant(w.NewWorkspace(f)); });
                  })
          .method("CreateWorkspace", 1, 1,
                  [=](KSWorkSpace& w, A a) {
                    return byRef(a, 0,
                                 [&](std::string& f) { return Variant(w.CreateWorkspace(f)); });
                  })
          .method("CloseWorkspace", 0, 0,
                  [](KSWorkSpace& w, A) {
                    w.CloseWorkspace();
                    return Variant();
                  })
          .method("ChangeProject", 1, 1,
                  [=](KSWorkSpace& w, A a) {
                    return byRef(a, 0, [&](std::string& n) {
                      w.ChangeProject(n);
                      return Variant();
                    });
                  })
          .method("NewProject", 1, 1,
                  [=](KSWorkSpace& w, A a) {
                    return byRef(a, 0, [&](std::string& n) { return Variant(w.NewProject(n)); });
                  })
          .method("CloseProject", 0, 0,
                  [](KSWorkSpace& w, A) {
                    w.CloseProject();
                    return Variant();
                  })
          .method("AppendLog", 5, 5,
                  [](KSWorkSpace& w, A a) {
                    w.AppendLog(a[0].toText(), a[1].toText(), a[2].toInt32(), a[3].toText(),
                                a[4].toText());
                    return Variant();
                  })
          .property("Log", [](KSWorkSpace& w) { return Variant(w.Log()); })
          .property(
              "ReturnCode", [](KSWorkSpace& w) { return Variant(w.ReturnCode()); },
              [](KSWorkSpace& w, const Variant& v) { w.SetReturnCode(v.toInt32()); })
          .method("TranslateReturnCode", 0, 1,
                  [](KSWorkSpace& w, A a) {
                    // An absent argument reads as omitted, which selects the stored code; a passed
                    // 0 is translated as 0.
                    Variant rc = argOr(a, 0);
                    return Variant(rc.isOmitted() ? w.TranslateReturnCode()
                                                  : w.TranslateReturnCode(rc.toInt32()));
                  })
          .method("ComputeWorstRetCode", 3, 3,
                  [](KSWorkSpace& w, A a) {
                    // The second argument is both input and output: the worst code so far goes in,
                    // 0 if omitted, and the new one comes out. The third is output only; what the
                    // caller had in it is not read, so a script that combines several codes has to
                    // keep an earlier true itself.
                    int32_t common = a[1].isOmitted() ? 0 : a[1].toInt32();
                    bool cancelled = false;
                    w.ComputeWorstRetCode(a[0].toInt32(), common, cancelled);
                    a[1] = Variant(common);
                    a[2] = Variant(cancelled);
                    return Variant();
                  })
          .property(
              "EnhancedMode", [](KSWorkSpace& w) { return Variant(w.EnhancedMode()); },
              [](KSWorkSpace& w, const Variant& v) { w.SetEnhancedMode(v.toBool()); })
          .method("CallDaemons", 0, 0,
                  [](KSWorkSpace& w, A) {
                    w.CallDaemons();
                    return Variant();
                  })
          .method("KillDaemons", 0, 0,
                  [](KSWorkSpace& w, A) {
                    w.KillDaemons();
                    return Variant();
                  })
          .method("Daemon", 1, 1,
                  [](KSWorkSpace& w, A a) { return Variant(w.Daemon(a[0].toText())); })
          .property(
              "Feedback", [=](KSWorkSpace& w) { return text(w.Feedback); },
              [](KSWorkSpace& w, const Variant& v) { w.Feedback = v.toText(); })
          .property(
              "Bulk", [](KSWorkSpace& w) { return Variant(w.Bulk); },
              [](KSWorkSpace& w, const Variant& v) { w.Bulk = v.toBool(); })
          .property(
              "BatchMode", [](KSWorkSpace& w) { return Variant(w.BatchMode); },
              [](KSWorkSpace& w, const Variant& v) { w.BatchMode = v.toBool(); })
          .property(
              "MuteUpgrade", [](KSWorkSpace& w) { return Variant(w.MuteUpgrade); },
              [](KSWorkSpace& w, const Variant& v) { w.MuteUpgrade = v.toBool(); })
          .property("Options",
                    [](KSWorkSpace&) { return Variant(std::make_shared<OptionsManagerObject>()); })
          .property("GlobalOptions", [](KSWorkSpace& w) { return documentObject(w.GlobalOptions); })
          .property("WorkspaceOptions",
                    [](KSWorkSpace& w) { return documentObject(w.WorkspaceOptions); })
          .property("ProjectOptions",
                    [](KSWorkSpace& w) { return documentObject(w.ProjectOptions); })
          .property("UserOptions", [](KSWorkSpace& w) { return documentObject(w.UserOptions); })
          .property("TsnFlags",
                    [](KSWorkSpace& w) {
                      // Makes a new flags file object if the member was emptied, so the wrapper
                      // does not get a null pointer.
                      if (!w.TsnFlags)
                        w.TsnFlags = std::make_shared<suite::services::ProjectFile>();
                      return Variant(std::make_shared<ProjectFileObject>(w.TsnFlags));
                    })
          .property("Methods", [](KSWorkSpace& w) { return Variant(w.Methods); });
  return table.invoke(*this, member, kind, args);
}

} // namespace strandel::workspace
