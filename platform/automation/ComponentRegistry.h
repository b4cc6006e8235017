// ComponentRegistry: creates outside components by ProgID (or by class name, for the classes the
// suite creates "by class identity"). It looks, in order, at factories registered in the process
// (tests put fakes here), at <home>/Bin/Components.ini (a section per ProgID naming a shared
// library beside it and an extern "C" factory returning Dispatch*), and at the built-in stand-ins.
// A component that cannot be found raises error 429 "Cannot create object <ProgID>".
#pragma once

#include "platform/automation/Dispatch.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace platform::automation {

class ComponentRegistry {
public:
  using Factory = std::function<DispatchPtr()>;

  // The process's registry.
  static ComponentRegistry& instance();

  // In-process factories win over everything else; tests register fakes here.
  void registerFactory(std::string_view progId, Factory factory);
  void unregisterFactory(std::string_view progId);
  // Stand-ins, used when neither a factory nor Components.ini names the ProgID.
  void registerBuiltin(std::string_view progId, Factory factory);
  bool knows(std::string_view progId) const;

  // The folder whose Components.ini is read; default <home>/Bin.
  void setComponentFolder(std::filesystem::path folder);

  DispatchPtr create(std::string_view progId);

private:
  DispatchPtr createFromIni(const std::string& key, std::string_view progId);

  mutable std::mutex mutex_;
  std::map<std::string, Factory> factories_;
  std::map<std::string, Factory> builtins_;
  std::optional<std::filesystem::path> folder_;
  std::map<std::string, void*> libraries_; // dlopen handles, kept for the process
};

// The factory a component library exports: extern "C" Dispatch* <name>();
using ComponentFactoryFn = Dispatch* (*)();

} // namespace platform::automation
