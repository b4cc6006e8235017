// The browser's table file, its model definition and its grids.
#include "quarrane/browser/Browser.h"

#include "platform/automation/Home.h"
#include "platform/console/Console.h"
#include "platform/xml/Xml.h"
#include "suite/modeltable/UpgradeZJF.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace quarrane::browser {

using suite::modeltable::ModelTableEntity;
using suite::modeltable::ModelTableFile;

void Ui::messageBox(const std::string& text, Icon icon) {
  // Without a window the text goes to a terminal, where a bare CR would overwrite a line.
  (icon == Icon::Information ? std::cout : std::cerr)
      << platform::console::terminalLines(text) << std::endl;
}

namespace {

std::string trimBlanks(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos)
    return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Validates a document against the DTD it declares; the empty text when valid.
std::string validateAgainstDtd(const std::filesystem::path& path, int& line) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt)
    return "Cannot create the validating parser";
  std::string reason;
  xmlDocPtr doc = xmlCtxtReadFile(ctxt, path.c_str(), nullptr,
                                  XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID | XML_PARSE_NONET |
                                      XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc || !ctxt->valid) {
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    reason = err && err->message ? err->message : "The document does not match its DTD";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
      reason.pop_back();
    line = err ? err->line : 0;
  }
  if (doc)
    xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return reason;
}

} // namespace

Browser::Browser(QuarraneGlobals& globals, Ui& ui)
    : fgTGS("fgTGS",
            {"FileId", "EntityId", "EntityType", "NestLevel", "FromRow", "FromCol", "ToRow",
             "ToCol", "FromSel", "ToSel", "OutToSel", "FileStart", "FileEnd", "Caption", "SeqNo",
             "Parent"},
            {500, 900, -1, 850, 800, 700, 650, 550, 700, 700, 700, 700, 700, 2000, 600, 900}),
      fgTGR("fgTGR", {"RelType", "Dir", "FileId", "EntityId", "Caption"},
            {750, 500, 500, 900, 1200}),
      fgTGA("fgTGA", {"AttrName", "AttrValue"}, {800, 800}),
      fgTGP("fgTGP", {"FileId", "FileName"}, {500, 2500}),
      fgSettings("fgSettings", {"SettingName", "SettingValue"}, {1000, 1500}),
      caption(kProgramName), g_(globals), ui_(ui) {}

Browser::~Browser() = default;

void Browser::report(const std::string& text, Icon icon) {
  ++failures_;
  if (g_.gQuiet)
    WriteLog(g_, text);
  else
    ui_.messageBox(text, icon);
}

void Browser::setMenus(bool enabled) {
  menusEnabled = enabled;
  ui_.menusEnabled(enabled);
}

// ---- table file -------------------------------------------------------------------------------

bool Browser::OpenTableFile(const std::string& path) {
  try {
    g_.gTableFile = std::make_shared<ModelTableFile>();
    bool ok = g_.gTableFile->open(path);
    ui_.processEvents();
    return ok;
  } catch (const std::exception&) {
    report("Missing or incorrect input file " + path, Icon::None);
    return false;
  }
}

void Browser::CloseTableFile() {
  if (!g_.gTableFile)
    return;
  ui_.processEvents();
  g_.gTableFile->close();
  g_.gTableFile.reset();
  ui_.processEvents();
  ReleaseModelDefinition();
}

void Browser::ReleaseModelDefinition() {
  g_.gModelDoc.reset();
}

std::filesystem::path Browser::modelDefinitionPath(std::string& error) const {
  std::string model = g_.gTableFile ? g_.gTableFile->setting("ModelName", "") : std::string();
  // The name comes from the file: it must not reach outside the model folder.
  if (model.find('/') != std::string::npos || model.find('\\') != std::string::npos ||
      model.find("..") != std::string::npos || model.find('\0') != std::string::npos) {
    error = "Invalid model name '" + model + "'";
    return {};
  }
  return platform::automation::productHome() / "Model" / "Tessagram" / (model + ".xml");
}

std::string Browser::LoadModelDefinition() {
  if (!g_.gTableFile)
    return "";
  std::string reason;
  int line = 0;
  try {
    ReleaseModelDefinition();
    std::filesystem::path path = modelDefinitionPath(reason);
    ui_.processEvents();
    if (reason.empty()) {
      auto doc = std::make_shared<pugi::xml_document>();
      platform::xml::LoadResult r =
          platform::xml::loadFile(*doc, path, platform::xml::kParseOptions | pugi::parse_pi);
      if (!r.ok) {
        reason = r.reason;
        line = r.line;
      } else {
        bool declaresDtd = false;
        for (pugi::xml_node n : doc->children())
          if (n.type() == pugi::node_doctype)
            declaresDtd = true;
        if (declaresDtd)
          reason = validateAgainstDtd(path, line);
      }
      if (reason.empty()) {
        g_.gModelDoc = std::move(doc);
        ui_.modelDefinitionLoaded();
        return "";
      }
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  g_.gModelDoc.reset();
  return reason + "Line:" + std::to_string(line) + kProgramName + " - Model Error";
}

void Browser::Open_File(const std::string& name, bool quiet) {
  try {
    // A name that starts with "/" is a full path; any other is taken from the current folder.
    if (!name.empty() && name.front() == '/')
      fileName = name;
    else
      fileName = (std::filesystem::current_path() / name).string();
  } catch (const std::exception&) {
    return;
  }
  ui_.processEvents();
  try {
    if (!quiet)
      closeCommand();
    LoadTableFile(name);
  } catch (const std::exception& e) {
    report(std::string("Error occured during opening ZJF-file: ") + e.what(), Icon::None);
  }
}

void Browser::LoadTableFile(const std::optional<std::string>& name) {
  ui_.processEvents();
  if (!OpenTableFile(fileName)) {
    caption = kProgramName;
    return;
  }
  caption = (name ? *name : fileName) + " - " + kProgramName;
  std::string error = LoadModelDefinition();
  if (!error.empty())
    report("Can not open model database: " + error, Icon::Information);
  ui_.processEvents();
  tgsLoaded = tgpLoaded = settingsLoaded = false;
  bLoading = true;
  bool ok = LoadTGS();
  bLoading = false;
  if (ok)
    tgsLoaded = true;
  else
    report("Can not load TGS table", Icon::Critical);
}

void Browser::closeCommand() {
  bLoading = false;
  CloseTableFile();
  releaseEntityCursor();
  if (current_)
    current_->visible = false;
  fgTGS.visible = fgTGR.visible = fgTGA.visible = false;
  setMenus(false);
  caption = kProgramName;
  status.clear();
  ui_.processEvents();
  ClearGrids();
  ui_.tableFileClosed();
}

void Browser::saveCommand() {
  try {
    if (!g_.gTableFile || !g_.gTableFile->isOpen())
      throw std::runtime_error("No file is open");
    g_.gTableFile->save(fileName);
  } catch (const std::exception& e) {
    report(std::string("Error occured during saving of ZJF-file: ") + e.what(), Icon::Critical);
  }
}

void Browser::deleteEntityCommand() {
  const std::string id = fgTGS.text(fgTGS.rowSel, 1);
  if (id.empty() || !g_.gTableFile)
    return;
  try {
    g_.gTableFile->deleteEntity(id);
  } catch (const std::exception& e) {
    report(std::string("Error occured during deleting of entity: ") + e.what(), Icon::Critical);
    return;
  }
  // The reload runs as a load of its own, so a full load does not stop at its first chunk.
  bLoading = true;
  LoadTGS();
  bLoading = false;
  LoadTGR();
  LoadTGA();
}

void Browser::upgradeCommand(const std::string& chosen) {
  closeCommand();
  fileName = chosen;
  if (fileName.empty())
    return;
  g_.gTableFile = std::make_shared<ModelTableFile>();
  int result = suite::modeltable::UpgradeZJF(fileName, "lzpj");
  if (result != suite::modeltable::kUpgradeDone) {
    report("Error occured during upgrading of ZJF-file: " +
               suite::modeltable::upgradeResultText(result),
           Icon::Critical);
    return;
  }
  LoadTableFile();
}

// ---- grids ------------------------------------------------------------------------------------

std::vector<std::string> Browser::entityCells(const ModelTableEntity& e) {
  auto n = [](int64_t v) { return std::to_string(v); };
  return {e.fileId,     e.entityId,   e.entityType,  n(e.nestLevel),
          n(e.fromRow), n(e.fromCol), n(e.toRow),    n(e.toCol),
          n(e.fromSel), n(e.toSel),   n(e.outToSel), n(e.fileStart),
          n(e.fileEnd), e.caption,    n(e.seqNo),    e.parentExists ? *e.parentId : ""};
}

void Browser::setCurrentTable(Grid* grid) {
  current_ = grid;
  if (grid)
    ui_.currentTableChanged(grid);
}

void Browser::ClearGrids() {
  for (Grid* grid : {&fgTGS, &fgTGA, &fgTGR, &fgTGP, &fgSettings}) {
    grid->clearCells();
    grid->setRows(2);
    for (int c = 0; c < grid->cols(); ++c)
      grid->setColWidth(c, grid->initialWidths()[c]);
  }
}

void Browser::showEmpty(Grid& grid) {
  grid.clearCells();
  grid.writeHeader();
  setCurrentTable(&grid);
  ui_.layout();
  grid.visible = true;
}

bool Browser::LoadTGS() {
  if (!g_.gTableFile)
    return false;
  try {
    showEmpty(fgTGS);
    status.clear();
    std::unique_ptr<suite::modeltable::ModelTableCursor> list = g_.gTableFile->entityList();
    ui_.selectionChanged();
    setMenus(false);
    if (list) {
      int64_t rows = list->count() + 1;
      if (rowLimit > 0 && rows > rowLimit)
        rows = rowLimit;
      fgTGS.setRows(rows);
      status = "Loading... ";
      cursor_ = std::move(list);
      nextRow_ = 1;
      filled_ = 1;
      allLoaded_ = false;
      if (fullLoadChecked) {
        FullLoadTGS(fgTGS.rows());
        return true;
      }
      LoadNext(nextRow_);
      if (fgTGS.rows() < kChunk)
        allLoaded_ = true;
    } else {
      // No entity: only the header and one empty row, not the rows of an earlier file.
      cursor_.reset();
      fgTGS.setRows(2);
      allLoaded_ = true;
    }
    status = "Ready";
    setMenus(true);
    return true;
  } catch (const std::exception&) {
    status.clear();
    return false;
  }
}

void Browser::LoadNext(int64_t start) {
  if (!cursor_ || allLoaded_)
    return;
  int64_t last = start + kChunk;
  if (last <= nextRow_)
    return;
  int64_t upper = std::min({last, cursor_->count(), fgTGS.rows() - 1});
  for (int64_t i = nextRow_; i <= upper; ++i) {
    if (trimBlanks(fgTGS.text(i, 0)).empty() && !cursor_->atEnd() && !cursor_->atStart()) {
      fgTGS.addRow(entityCells(cursor_->current()), i);
      ++filled_;
      if (filled_ == fgTGS.rows())
        allLoaded_ = true;
      if (i == 1)
        fgCurrent_RowColChange();
    }
    ui_.processEvents();
    cursor_->moveNext();
  }
  nextRow_ = upper + 1;
}

bool Browser::needsLoad(int64_t row) const {
  int64_t d = nextRow_ - row;
  int64_t rows = fgTGS.rows();
  return d < 0 || (nextRow_ < rows && (d > 2000 || d < 500)) || (nextRow_ == rows && d > 1000);
}

void Browser::LoadUpTo(int64_t r) {
  if (!cursor_ || allLoaded_)
    return;
  try {
    ui_.selectionChanged();
    setMenus(false);
    fgTGS.enabled = false;
    status = "Loading... ";
    int64_t target = r - kChunk;
    int64_t i = nextRow_;
    if (nextRow_ >= target) {
      for (; i >= target; --i) {
        if (cursor_->atStart())
          break;
        cursor_->movePrevious();
        ui_.processEvents();
      }
    } else {
      for (; i <= target; ++i) {
        if (cursor_->atEnd())
          break;
        cursor_->moveNext();
        ui_.processEvents();
      }
    }
    nextRow_ = i;
    LoadNext(nextRow_);
    ui_.processEvents();
    LoadNext(nextRow_);
    status = "Ready";
    setMenus(true);
    fgTGS.enabled = true;
  } catch (const std::exception&) {
    fgTGS.enabled = true;
    status.clear();
  }
}

void Browser::FullLoadTGS(int64_t end) {
  if (!cursor_ || allLoaded_)
    return;
  // Rows that a scroll load passed over are filled too: start again from the first entity
  // (filled rows are skipped, each still taking its entity).
  if (filled_ < nextRow_) {
    cursor_->moveFirst();
    nextRow_ = 1;
  }
  if (nextRow_ > end)
    return;
  try {
    ui_.selectionChanged();
    setMenus(false);
    fgTGS.enabled = false;
    status = "Loading... ";
    bool stopped = false;
    while (nextRow_ < end && !allLoaded_) {
      if (!bLoading) {
        status.clear();
        stopped = true;
        break;
      }
      int64_t before = nextRow_;
      LoadNext(nextRow_);
      ui_.processEvents();
      status = "Loading... " +
               std::to_string(static_cast<int64_t>(std::nearbyint(
                   static_cast<double>(nextRow_) * 100.0 / static_cast<double>(fgTGS.rows())))) +
               "%";
      if (nextRow_ == before)
        break; // nothing left that this load can fill
    }
    if (!stopped) {
      status = "Ready";
      setMenus(true);
    }
    fgTGS.enabled = true;
  } catch (const std::exception&) {
    fgTGS.enabled = true;
    status.clear();
  }
}

void Browser::mnuLoad_Click() {
  if (bLoading)
    return;
  fullLoadChecked = !fullLoadChecked;
  if (fullLoadChecked && !allLoaded_) {
    bLoading = true;
    FullLoadTGS(fgTGS.rows());
    bLoading = false;
  }
}

void Browser::fgTGS_Scroll() {
  if (allLoaded_ || bLoading)
    return;
  if (!needsLoad(fgTGS.topRow))
    return;
  bLoading = true;
  LoadUpTo(fgTGS.topRow);
  bLoading = false;
}

std::string Browser::GetTGSTextMatrix(int64_t row, int col) {
  if (bLoading)
    return "";
  if (!allLoaded_ && needsLoad(row)) {
    fgTGS.topRow = row;
    fgTGS_Scroll();
  }
  return fgTGS.text(row, col);
}

void Browser::fgCurrent_RowColChange() {
  if (current_ && current_->name() == "fgTGS") {
    LoadTGR();
    LoadTGA();
  }
  ui_.rowColChanged();
}

bool Browser::LoadTGR() {
  if (!g_.gTableFile)
    return false;
  fgTGR.clearCells();
  fgTGR.writeHeader();
  fgTGR.visible = true;
  int64_t row = 1;
  try {
    ModelTableEntity e = g_.gTableFile->entityById(fgTGS.text(fgTGS.rowSel, 1));
    for (bool left : {true, false})
      for (const auto& r : e.relations(left))
        fgTGR.addRow({r.relType, left ? "Left" : "Right", r.entity.fileId, r.entity.entityId,
                      r.entity.caption},
                     row++);
    fgTGR.setRows(std::max<int64_t>(row, 2));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool Browser::LoadTGA() {
  if (!g_.gTableFile)
    return false;
  fgTGA.clearCells();
  fgTGA.writeHeader();
  fgTGA.visible = true;
  int64_t row = 1;
  try {
    ModelTableEntity e = g_.gTableFile->entityById(fgTGS.text(fgTGS.rowSel, 1));
    for (const auto& [name, value] : e.attributes())
      fgTGA.addRow({name, trimBlanks(value)}, row++);
    fgTGA.setRows(std::max<int64_t>(row, 2));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool Browser::LoadTGP() {
  if (!g_.gTableFile)
    return false;
  try {
    showEmpty(fgTGP);
    std::vector<suite::modeltable::ModelTableSourceFile> files = g_.gTableFile->files();
    fgTGP.setRows(files.empty() ? 2 : static_cast<int64_t>(files.size()) + 1);
    int64_t row = 1;
    for (const auto& f : files)
      fgTGP.addRow({f.fileId, f.fileName}, row++);
    ui_.selectionChanged();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool Browser::LoadSettings() {
  if (!g_.gTableFile)
    return false;
  try {
    showEmpty(fgSettings);
    fgSettings.setRows(4);
    int64_t row = 1;
    for (const char* name : {"CreatedTime", "ModelName", "ByteSize"})
      fgSettings.addRow({name, g_.gTableFile->setting(name, "")}, row++);
    ui_.selectionChanged();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void Browser::RenumberFrom(const std::string& id) {
  if (id.empty())
    return;
  // Every entity takes part, not only the rows loaded so far.
  if (!allLoaded_ && !bLoading) {
    bLoading = true;
    FullLoadTGS(fgTGS.rows());
    bLoading = false;
  }
  int64_t found = 0;
  for (int64_t i = 1; i < fgTGS.rows(); ++i)
    if (fgTGS.text(i, 1) == id) {
      found = i;
      break;
    }
  if (!found)
    return;
  for (int64_t i = found; i < fgTGS.rows(); ++i) {
    const std::string& cell = fgTGS.text(i, 1);
    if (cell.empty())
      continue;
    std::optional<int64_t> value = FromBase36(std::string_view(cell).substr(1));
    // An id that is not "S" and base-36 digits keeps its text rather than turning into garbage.
    if (!value || *value == INT64_MAX)
      continue;
    std::string renumbered = "S";
    renumbered += ToBase36(*value + 1);
    fgTGS.setText(i, 1, std::move(renumbered));
  }
}

} // namespace quarrane::browser
