// analysis-host: runs an analysis plug-in's entry on a source file and prints what it resolved.
//
//   analysis-host cl-resolve FILE   reads CL text, runs Clarune's AutoResolveDecisions
//
// Exit code 0 when the entry ran, 1 when the file could not be read or the plug-in not loaded
// (the message goes to standard error), or when the entry reported that its analysis failed.
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/ErrorTable.h"
#include "analysis/host/HostOutput.h"

namespace {

using Entry = krnl::CNode* (*)(krnl::CNode*);

// The plug-ins live in the host's own folder.
std::filesystem::path HostFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : self.parent_path();
}

Entry LoadEntry(const char* library, const char* symbol) {
  std::string path = (HostFolder() / library).string();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::cerr << "analysis-host: cannot load " << path << ": " << ::dlerror() << "\n";
    return nullptr;
  }
  // The plug-in stays loaded: the runtime it leaves behind belongs to it.
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, symbol));
  if (!entry)
    std::cerr << "analysis-host: " << path << " has no entry " << symbol << "\n";
  return entry;
}

int ClResolve(const std::string& file) {
  std::unique_ptr<krnl::ClProgram> program;
  // Only a regular file is read: a FIFO or a device would block the host or never end.
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
    std::cerr << "analysis-host: " << analysis::host::Printable(file) << " is not a regular file\n";
    return 1;
  }
  try {
    krnl::cfg.SetProgramId(std::filesystem::path(file).stem().string());
    program = krnl::ClSourceReader::ReadFile(file);
  } catch (const std::exception& e) {
    std::cerr << "analysis-host: " << analysis::host::Printable(e.what()) << "\n";
    return 1;
  }
  Entry entry = LoadEntry("libclarune.so", "AutoResolveDecisions");
  if (!entry)
    return 1;
  krnl::ErrorTable.Clear();
  krnl::Erd.SetReturnCode(0);
  {
    // Values that the entry adds belong to the program.
    krnl::PoolScope scope(program->GetPool());
    entry(program->GetRoot());
  }
  std::vector<std::pair<int, std::string>> warnings;
  for (const krnl::ClReadWarning& w : program->GetWarnings())
    warnings.emplace_back(w.line, w.message.str());
  for (const std::string& line : analysis::host::WarningLines(file, warnings))
    std::cerr << line << "\n";
  if (CApplicationDecisions* decisions = program->GetDecisions())
    for (const std::string& line : analysis::host::DecisionLines(file, *decisions))
      std::cout << line << "\n";
  for (const std::string& line : analysis::host::ErrorLines(file, krnl::ErrorTable.Reports()))
    std::cout << line << "\n";
  std::cout.flush();
  if (int code = krnl::Erd.GetReturnCode()) {
    std::cerr << "analysis-host: the analysis of " << file << " failed (return code " << code
              << ")\n";
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "cl-resolve" && argc == 3)
    return ClResolve(argv[2]);
  const char* usage = "usage: analysis-host cl-resolve FILE\n";
  if (argc == 2 && (command == "-h" || command == "--help" || command == "/?")) {
    std::cout << usage; // asked for: standard output, and no error
    return 0;
  }
  std::cerr << usage;
  return 1;
}
