// analysis-host: runs an analysis plug-in's entry on a source file and prints what it resolved.
//
//   analysis-host cl-resolve FILE   reads CL text, runs Clarune's AutoResolveDecisions
//   analysis-host rpg-resolve FILE  reads RPG text, runs Plinthar's AutoResolveDecisions
//   analysis-host rpg-values FILE OPTIONS.xml
//                                   reads RPG text, runs Plinthar's CalcValues with the options
//                                   file, which receives the values found
//
// Exit code 0 when the entry ran, 1 when the file could not be read or the plug-in not loaded
// (the message goes to standard error), or when the entry reported that its analysis failed.
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/ErrorTable.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/host/HostOutput.h"

namespace {

using Entry = krnl::CNode* (*)(krnl::CNode*);

// The plug-ins live in the host's own folder.
std::filesystem::path HostFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : self.parent_path();
}

void* LoadSymbol(const char* library, const char* symbol) {
  std::string path = (HostFolder() / library).string();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::cerr << "analysis-host: cannot load " << path << ": " << ::dlerror() << "\n";
    return nullptr;
  }
  // The plug-in stays loaded: the runtime it leaves behind belongs to it.
  void* entry = ::dlsym(handle, symbol);
  if (!entry)
    std::cerr << "analysis-host: " << path << " has no entry " << symbol << "\n";
  return entry;
}

Entry LoadEntry(const char* library, const char* symbol) {
  return reinterpret_cast<Entry>(LoadSymbol(library, symbol));
}

// Only a regular file is read: a FIFO or a device would block the host or never end.
bool NotRegular(const std::string& file) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
    std::cerr << "analysis-host: " << analysis::host::Printable(file) << " is not a regular file\n";
    return true;
  }
  return false;
}

// After an entry ran: the reader's warnings on standard error, what print adds, then the errors
// reported. Exit code 1 when the entry set a return code.
int Report(const std::string& file, const std::vector<std::pair<int, std::string>>& warnings,
           const std::function<void()>& print) {
  for (const std::string& line : analysis::host::WarningLines(file, warnings))
    std::cerr << line << "\n";
  print();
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

int ClResolve(const std::string& file) {
  std::unique_ptr<krnl::ClProgram> program;
  if (NotRegular(file))
    return 1;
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
  return Report(file, warnings, [&] {
    if (CApplicationDecisions* decisions = program->GetDecisions())
      for (const std::string& line : analysis::host::DecisionLines(file, *decisions))
        std::cout << line << "\n";
  });
}

std::unique_ptr<krnl::RpgTree> ReadRpg(const std::string& file) {
  if (NotRegular(file))
    return nullptr;
  try {
    krnl::cfg.SetProgramId(std::filesystem::path(file).stem().string());
    return krnl::RpgSourceReader::ReadFile(file);
  } catch (const std::exception& e) {
    std::cerr << "analysis-host: " << analysis::host::Printable(e.what()) << "\n";
    return nullptr;
  }
}

// Runs an entry of Plinthar on the program; prints the reader's warnings, what print adds, then
// the errors reported.
template <class Run>
int RunRpg(const std::string& file, krnl::RpgTree& tree, Run run,
           const std::function<void()>& print) {
  krnl::ErrorTable.Clear();
  krnl::Erd.SetReturnCode(0);
  {
    krnl::PoolScope scope(tree.GetPool());
    run(tree.GetProgram());
  }
  std::cout.flush();
  std::vector<std::pair<int, std::string>> warnings;
  for (const krnl::RpgReadWarning& w : tree.GetWarnings())
    warnings.emplace_back(w.line, w.message.str());
  return Report(file, warnings, print);
}

int RpgResolve(const std::string& file) {
  std::unique_ptr<krnl::RpgTree> tree = ReadRpg(file);
  if (!tree)
    return 1;
  Entry entry = LoadEntry("libplinthar.so", "AutoResolveDecisions");
  if (!entry)
    return 1;
  return RunRpg(file, *tree, entry, [&] {
    if (CApplicationCommunications* comms = tree->GetCommunications())
      for (const std::string& line : analysis::host::RpgDecisionLines(file, *comms))
        std::cout << line << "\n";
  });
}

int RpgValues(const std::string& file, const std::string& options) {
  std::unique_ptr<krnl::RpgTree> tree = ReadRpg(file);
  if (!tree)
    return 1;
  std::error_code ec;
  if (NotRegular(options))
    return 1;
  if (!std::filesystem::exists(options, ec)) {
    std::cerr << "analysis-host: " << analysis::host::Printable(options)
              << ": the file cannot be read: No such file or directory\n";
    return 1;
  }
  using ValuesEntry = krnl::CNode* (*)(krnl::CNode*, char*);
  auto entry = reinterpret_cast<ValuesEntry>(LoadSymbol("libplinthar.so", "CalcValues"));
  if (!entry)
    return 1;
  // The options file is named in the project folder, which is the file's own.
  std::filesystem::path path(options);
  std::string folder = path.parent_path().string();
  std::string name = path.filename().string();
  krnl::cfg.SetProjectPath(folder);
  int code = RunRpg(
      file, *tree, [&](krnl::CNode* program) { entry(program, name.data()); }, [] {});
  // An options file that is not XML was not read: the run did nothing.
  for (const krnl::ErrorReport& r : krnl::ErrorTable.Reports())
    if (r.number == 16234) {
      std::cerr << "analysis-host: " << analysis::host::Printable(options)
                << ": the options file cannot be read\n";
      return 1;
    }
  return code;
}

} // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "cl-resolve" && argc == 3)
    return ClResolve(argv[2]);
  if (command == "rpg-resolve" && argc == 3)
    return RpgResolve(argv[2]);
  if (command == "rpg-values" && argc == 4)
    return RpgValues(argv[2], argv[3]);
  const char* usage = "usage: analysis-host cl-resolve FILE\n"
                      "       analysis-host rpg-resolve FILE\n"
                      "       analysis-host rpg-values FILE OPTIONS.xml\n";
  if (argc == 2 && (command == "-h" || command == "--help" || command == "/?")) {
    std::cout << usage; // asked for: standard output, and no error
    return 0;
  }
  std::cerr << usage;
  return 1;
}
