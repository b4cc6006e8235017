// Each option is searched in the whole list, so options may stand anywhere after the file name;
// the steps still run in this order.
#include "quarrane/browser/Main.h"

#include "quarrane/browser/Dumps.h"

#include <functional>

namespace quarrane::browser {

int Main(const std::vector<std::string>& arguments, Browser& browser, StartupHooks& hooks) {
  QuarraneGlobals& g = browser.globals();
  g.arguments = arguments;
  g.gQuiet = false;
  int64_t index = 0;
  if (arguments.empty()) {
    hooks.showBrowserWindow();
    return 0;
  }
  if (FindOption(arguments, "/?", index) || FindOption(arguments, "-h", index) ||
      FindOption(arguments, "--help", index)) {
    browser.ui().messageBox(usageMessage(), Icon::Information);
    return 0;
  }
  // Batch steps see every entity; the window's row limit is for showing.
  browser.rowLimit = 0;
  if (FindOption(arguments, "-quiet", index))
    g.gQuiet = true;
  const std::string& name = arguments.front();
  bool failed = false;
  // A step that fails is reported and the later steps still run.
  auto step = [&](const char* what, const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      failed = true;
      browser.report(std::string("Error occured during ") + what + ": " + e.what(), Icon::Critical);
    }
  };
  step("opening ZJF-file", [&] { browser.Open_File(name, g.gQuiet); });
  if (FindOption(arguments, "-verify", index)) {
    step("verification", [&] {
      if (!hooks.doVerify(name))
        failed = true;
    });
    if (!g.gQuiet)
      hooks.showVerifyWindow();
  }
  if (FindOption(arguments, "-log", index)) {
    std::string text;
    for (const std::string& line : hooks.reportLines())
      text += line + "\r\n";
    AppendLine(text, logFileName(g));
  }
  if (FindOption(arguments, "-dump", index)) {
    step("dumping", [&] { DumpEntities(browser, name); });
    step("dumping", [&] { DumpMdb(name); });
  }
  if (FindOption(arguments, "-dumpzjf", index))
    step("dumping", [&] { DumpEntities(browser, name); });
  if (FindOption(arguments, "-TGID", index) && index <= static_cast<int64_t>(arguments.size())) {
    const std::string& list = arguments[static_cast<size_t>(index - 1)];
    std::string piece;
    for (size_t k = 0; k < list.size(); ++k) {
      if (list[k] == '-') {
        browser.RenumberFrom(piece);
        piece.clear();
        // The character after a separator is collected unexamined.
        if (k + 1 < list.size())
          piece += list[++k];
      } else {
        piece += list[k];
      }
    }
    browser.RenumberFrom(piece);
  }
  return failed || browser.reportedFailures() > 0 ? 1 : 0;
}

} // namespace quarrane::browser
