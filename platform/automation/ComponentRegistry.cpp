// Creation of components by ProgID.
#include "platform/automation/ComponentRegistry.h"

#include "platform/automation/Home.h"
#include "platform/automation/IniFile.h"

#include <dlfcn.h>

namespace platform::automation {

namespace {
// Turns a ProgID into a component object, or raises CannotCreate, with the reason when one is
// known. Creation tries the registered factories, then the Components.ini section that names a
// shared library and its exported factory, then the built-ins. The factory maps are keyed by
// folded ProgID, and one mutex guards them together with the folder and the library handles.
[[noreturn]] void cannotCreate(std::string_view progId, std::string_view why = {}) {
  std::string text = "Cannot create object " + std::string(progId);
  if (!why.empty()) text += " (" + std::string(why) + ")";
  throw KsError(err::CannotCreate, std::string(progId), text);
}
} // namespace

ComponentRegistry& ComponentRegistry::instance() {
  static ComponentRegistry registry;
  return registry;
}

void ComponentRegistry::registerFactory(std::string_view progId, Factory factory) {
  std::lock_guard lock(mutex_);
  factories_[foldCase(progId)] = std::move(factory);
}

void ComponentRegistry::unregisterFactory(std::string_view progId) {
  std::lock_guard lock(mutex_);
  factories_.erase(foldCase(progId));
}

void ComponentRegistry::registerBuiltin(std::string_view progId, Factory factory) {
  std::lock_guard lock(mutex_);
  builtins_[foldCase(progId)] = std::move(factory);
}

bool ComponentRegistry::knows(std::string_view progId) const {
  std::lock_guard lock(mutex_);
  std::string key = foldCase(progId);
  // Components.ini is not consulted, so a ProgID listed only there gives false.
  return factories_.count(key) || builtins_.count(key);
}

void ComponentRegistry::setComponentFolder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

// Called by create with mutex_ held, which protects folder_ and libraries_. A null result means
// the ProgID has no section and lets create go on to the built-ins; an incomplete or unusable
// entry raises instead.
DispatchPtr ComponentRegistry::createFromIni(const std::string& key, std::string_view progId) {
  std::filesystem::path folder = folder_ ? *folder_ : productHome() / "Bin";
  IniFile ini = IniFile::load(folder / "Components.ini");
  const IniFile::Section* section = ini.section(progId);
  if (!section) return nullptr;
  std::string library = ini.get(progId, "library", "");
  std::string factory = ini.get(progId, "factory", "");
  if (library.empty() || factory.empty()) cannotCreate(progId, "Components.ini entry is incomplete");
  // The library must lie beside the registry file: no absolute path, no "..".
  std::filesystem::path lib(library);
  if (lib.is_absolute() || library.find("..") != std::string::npos)
    cannotCreate(progId, "library must lie in " + folder.string());
  std::string libPath = (folder / lib).string();
  void* handle = nullptr;
  // A library is opened once per path and its handle is kept, since objects it made still run its
  // code.
  if (auto it = libraries_.find(libPath); it != libraries_.end()) {
    handle = it->second;
  } else {
    // RTLD_NOW makes an unresolved function fail here, not in a later call; RTLD_LOCAL keeps the
    // library's symbols out of those loaded after it.
    handle = ::dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) cannotCreate(progId, ::dlerror());
    libraries_[libPath] = handle;
  }
  auto fn = reinterpret_cast<ComponentFactoryFn>(::dlsym(handle, factory.c_str()));
  if (!fn) cannotCreate(progId, "no factory " + factory);
  Dispatch* raw = fn();
  if (!raw) cannotCreate(progId, "factory returned nothing");
  (void)key;
  return DispatchPtr(raw);
}

DispatchPtr ComponentRegistry::create(std::string_view progId) {
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    std::string key = foldCase(progId);
    if (auto it = factories_.find(key); it != factories_.end()) {
      // Copied so that it can run after the lock is released: the mutex is not recursive, and a
      // factory may itself use the registry.
      factory = it->second;
    } else if (DispatchPtr fromIni = createFromIni(key, progId)) {
      return fromIni;
    } else if (auto b = builtins_.find(key); b != builtins_.end()) {
      factory = b->second;
    }
  }
  if (!factory) cannotCreate(progId);
  DispatchPtr obj = factory();
  if (!obj) cannotCreate(progId);
  return obj;
}

} // namespace platform::automation
