// What the browser core asks of its user interface. The window build overrides it; without a
// display, information boxes go to standard output and the others to standard error.
#pragma once

#include <string>

namespace quarrane::browser {

class Grid;

enum class Icon { None, Information, Critical };

class Ui {
public:
  virtual ~Ui() = default;
  virtual void messageBox(const std::string& text, Icon icon);
  // Lets pending window messages run during long loads.
  virtual void processEvents() {}
  // The selection display ("Selected record: ...") should be refreshed.
  virtual void selectionChanged() {}
  // The current cell changed (the find window follows the current grid).
  virtual void rowColChanged() {}
  // A grid became the current one (the find window refills its field list).
  virtual void currentTableChanged(Grid*) {}
  // The window should lay itself out and show its current grid.
  virtual void layout() {}
  // The menus that need a loaded entity table were switched.
  virtual void menusEnabled(bool) {}
  // A model definition was loaded: model information built from an earlier one is stale.
  virtual void modelDefinitionLoaded() {}
  // The table file was closed: the find and verification windows are unloaded.
  virtual void tableFileClosed() {}
};

} // namespace quarrane::browser
