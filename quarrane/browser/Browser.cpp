// The browser's table file, its model definition and its grids.
#include "quarrane/browser/Browser.h"

#include "platform/automation/Dispatch.h"
#include "platform/automation/Home.h"
#include "platform/console/Console.h"
#include "suite/modeltable/UpgradeZJF.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// Strips spaces only; tabs and line breaks stay. A text of nothing but spaces becomes empty, which
// LoadNext uses to recognise a blank cell.
std::string trimBlanks(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos)
    return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

std::string text(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

std::string qualifiedName(const xmlNs* ns, const xmlChar* name) {
  return ns && ns->prefix ? text(ns->prefix) + ":" + text(name) : text(name);
}

// Copies what the reading of the model definition sees of the parsed tree: elements with their
// attributes (defaults from the DTD included), text, CDATA, comments and processing
// instructions. Text that is only white space between elements is left out, as the reading
// counts no such child.
void copyChildren(xmlNodePtr from, pugi::xml_node to) {
  for (xmlNodePtr n = from->children; n; n = n->next) {
    switch (n->type) {
    case XML_ELEMENT_NODE: {
      pugi::xml_node e = to.append_child(qualifiedName(n->ns, n->name).c_str());
      for (xmlAttrPtr a = n->properties; a; a = a->next) {
        // The library allocates this string, so it must be released with xmlFree once copied. An
        // attribute with an empty value can give null, which text() turns into "".
        xmlChar* value = xmlNodeListGetString(n->doc, a->children, 1);
        e.append_attribute(qualifiedName(a->ns, a->name).c_str()).set_value(text(value).c_str());
        xmlFree(value);
      }
      copyChildren(n, e);
      break;
    }
    case XML_TEXT_NODE:
      if (!xmlIsBlankNode(n))
        to.append_child(pugi::node_pcdata).set_value(text(n->content).c_str());
      break;
    case XML_CDATA_SECTION_NODE:
      to.append_child(pugi::node_cdata).set_value(text(n->content).c_str());
      break;
    case XML_COMMENT_NODE:
      to.append_child(pugi::node_comment).set_value(text(n->content).c_str());
      break;
    case XML_PI_NODE: {
      pugi::xml_node pi = to.append_child(pugi::node_pi);
      pi.set_name(text(n->name).c_str());
      pi.set_value(text(n->content).c_str());
      break;
    }
    default: // the document type, and entity references that were not expanded
      break;
    }
  }
}

// Reads the model definition as an XML processor that reads its DTD does: entities expanded,
// attribute defaults of the DTD filled in, validated against the DTD when the document declares
// one; nothing is fetched from the network. The empty text when the document was read.
std::string readModelDefinition(const std::filesystem::path& path, pugi::xml_document& out,
                                int& line) {
  line = 0;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return "File was not found";
  // Opening the file first gives the system's own reason, such as a denied permission, before the
  // parser is involved.
  if (FILE* probe = std::fopen(path.c_str(), "rb"))
    std::fclose(probe);
  else
    return std::strerror(errno);
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt)
    return "Cannot create the XML parser";
  // The parser is told to print nothing; its last error is read from the context below instead.
  xmlDocPtr doc =
      xmlCtxtReadFile(ctxt, path.c_str(), nullptr,
                      XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID |
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  std::string reason;
  // Validity counts only when the document declares a DTD. One without a DTD is accepted on being
  // well-formed alone, although validation is switched on for the parse.
  const bool declaresDtd = doc && (doc->intSubset || doc->extSubset);
  if (!doc || !ctxt->wellFormed || (declaresDtd && !ctxt->valid)) {
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    reason = err && err->message       ? err->message
             : doc && ctxt->wellFormed ? "The document does not match its DTD"
                                       : "The document is not well-formed";
    // Parser messages end in a line break, which would split the text that LoadModelDefinition
    // builds from the reason.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
      reason.pop_back();
    line = err ? err->line : 0;
  } else {
    // The output is replaced only after a good read, so a failed one leaves it as the caller
    // passed it.
    out.reset();
    // A libxml2 document begins with the same fields as a node, so it can be walked as the parent
    // of the top-level nodes.
    copyChildren(reinterpret_cast<xmlNodePtr>(doc), out);
  }
  if (doc)
    xmlFreeDoc(doc);
  // The error record belongs to the context, so its message and line had to be copied before this
  // call. The tree is not freed with the context and needs its own xmlFreeDoc.
  xmlFreeParserCtxt(ctxt);
  return reason;
}

} // namespace

// Each grid takes its column names and its widths as parallel lists, and ClearGrids looks the
// widths up by column. The order of the fgTGS columns is also a contract: entityCells fills them
// by position, and the entity id is read from column 1 throughout.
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

// Counts the failure whichever way it is told. Quiet mode writes to the log instead of opening a
// message box, so a batch run is not held up waiting for an answer.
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
    const std::string text = "Missing or incorrect input file " + path;
    report(text, Icon::None);
    // A batch run without windows says so where its caller sees it, not only in the log.
    if (g_.gQuiet)
      std::cerr << text << std::endl;
    return false;
  }
}

// Closes the file before dropping the shared pointer, then releases the model definition, which
// was chosen by that file's ModelName setting. Without a table file it does nothing.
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
  const std::filesystem::path folder = platform::automation::productHome() / "Model" / "Tessagram";
  const std::string name = model + ".xml";
  std::error_code ec;
  // An exact name wins over any match that differs in case. When neither exists, the exact path is
  // still returned, so that readModelDefinition reports the file as not found.
  if (std::filesystem::exists(folder / name, ec))
    return folder / name;
  // Model names were written for a file system that ignores letter case: the first file of the
  // folder, in name order, whose name differs only in case is the model definition.
  std::vector<std::string> matches;
  // The error_code forms end the loop quietly when the folder is missing or unreadable, leaving no
  // matches.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (platform::automation::equalsIgnoreCase(it->path().filename().string(), name))
      matches.push_back(it->path().filename().string());
  if (matches.empty())
    return folder / name;
  // Directory order is unspecified, so taking the smallest name makes the choice the same on every
  // run.
  return folder / *std::min_element(matches.begin(), matches.end());
}

// Returns the empty text on success, and also when no table file is open; any other text is an
// error for LoadTableFile to report. Exceptions are turned into such a text too.
std::string Browser::LoadModelDefinition() {
  if (!g_.gTableFile)
    return "";
  std::string reason;
  int line = 0;
  try {
    // The earlier definition goes first, so a failure cannot leave the model of another file in
    // place.
    ReleaseModelDefinition();
    std::filesystem::path path = modelDefinitionPath(reason);
    ui_.processEvents();
    if (reason.empty()) {
      // The tree is built in a local document and becomes the shared one only after a complete
      // read.
      auto doc = std::make_shared<pugi::xml_document>();
      reason = readModelDefinition(path, *doc, line);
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
    // A quiet open skips the reset of grids, menus and caption; OpenTableFile then simply replaces
    // the table file. closeCommand leaves fileName alone, so it may be set before this call.
    if (!quiet)
      closeCommand();
    LoadTableFile(name);
  } catch (const std::exception& e) {
    report(std::string("Error occured during opening ZJF-file: ") + e.what(), Icon::None);
  }
}

// Opens the path in fileName; the argument only supplies the caption. With "a.zjf" opened from
// /data, the path is /data/a.zjf but the caption starts with "a.zjf". Without an argument the
// caption shows the full path.
void Browser::LoadTableFile(const std::optional<std::string>& name) {
  ui_.processEvents();
  if (!OpenTableFile(fileName)) {
    caption = kProgramName;
    return;
  }
  caption = (name ? *name : fileName) + " - " + kProgramName;
  std::string error = LoadModelDefinition();
  // A missing model definition is reported but does not stop the load: the entity table is still
  // shown.
  if (!error.empty())
    report("Can not open model database: " + error, Icon::Information);
  ui_.processEvents();
  tgsLoaded = tgpLoaded = settingsLoaded = false;
  // The load runs pending window events, so a scroll or menu click can arrive in the middle of it.
  // Those handlers return at once while this flag is set. FullLoadTGS also needs it set, as it
  // takes a cleared flag as the order to stop.
  bLoading = true;
  bool ok = LoadTGS();
  bLoading = false;
  if (ok)
    tgsLoaded = true;
  else
    report("Can not load TGS table", Icon::Critical);
}

void Browser::closeCommand() {
  // Clearing the flag is how a running full load is told to stop; it checks the flag at the start
  // of each round.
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
    // upgradeCommand puts in place a table file that it has not opened, so a non-null pointer
    // alone does not mean there is something to save.
    if (!g_.gTableFile || !g_.gTableFile->isOpen())
      throw std::runtime_error("No file is open");
    g_.gTableFile->save(fileName);
  } catch (const std::exception& e) {
    report(std::string("Error occured during saving of ZJF-file: ") + e.what(), Icon::Critical);
  }
}

// Deletes the entity of the selected row, identified by column 1, then reloads the entity grid
// from the file. A blank row is ignored, and a failed delete leaves the grids as they were.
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
  // The relation and attribute grids still describe the deleted entity, so they are read again for
  // the row now selected.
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
  // The earlier file is already closed by now, so a failed upgrade ends with no table loaded.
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
  using namespace suite::modeltable;
  // Cells must follow the fgTGS column order: three texts, the number fields matching NestLevel to
  // FileEnd, then Caption, SeqNo and Parent. A field added here needs its column at the same place
  // in the constructor.
  std::vector<std::string> cells = {ModelTableFile::fileIdOfKey(e.key()),
                                    ModelTableFile::entityIdOfKey(e.key()), e.entityType};
  for (unsigned f = kNestLevel; f <= kFileEnd; ++f)
    cells.push_back(e.numberText(static_cast<NumberField>(f)));
  cells.push_back(e.caption);
  cells.push_back(e.numberText(kSeqNo));
  // The parent id is read only when parentExists is set; otherwise the Parent cell stays blank.
  cells.push_back(e.parentExists ? *e.parentId : "");
  return cells;
}

void Browser::setCurrentTable(Grid* grid) {
  current_ = grid;
  if (grid)
    ui_.currentTableChanged(grid);
}

void Browser::ClearGrids() {
  for (Grid* grid : {&fgTGS, &fgTGA, &fgTGR, &fgTGP, &fgSettings}) {
    grid->clearCells();
    // Two rows are the smallest grid used here: the header and one empty row.
    grid->setRows(2);
    for (int c = 0; c < grid->cols(); ++c)
      grid->setColWidth(c, grid->initialWidths()[c]);
  }
}

// Making the grid current before it is filled matters: fgCurrent_RowColChange checks the current
// grid to decide whether relations and attributes must be reloaded.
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
      // One row is added for the header, so 5 entities need 6 rows. The limit counts the header as
      // well: a rowLimit of 100 shows at most 99 entities.
      int64_t rows = list->count() + 1;
      if (rowLimit > 0 && rows > rowLimit)
        rows = rowLimit;
      fgTGS.setRows(rows);
      status = "Loading... ";
      cursor_ = std::move(list);
      // From here on nextRow_ is the grid row that belongs to the cursor's position. Whatever
      // moves the cursor must move nextRow_ by the same amount, or entities land in the wrong
      // rows.
      nextRow_ = 1;
      // The header counts as filled, so the table is complete exactly when filled_ equals the
      // number of rows.
      filled_ = 1;
      rowFilled_.assign(static_cast<size_t>(rows), false);
      rowFilled_[0] = true; // the header
      firstGap_ = 1;
      allLoaded_ = false;
      if (fullLoadChecked) {
        FullLoadTGS(fgTGS.rows());
        return true;
      }
      LoadNext(nextRow_);
      // A grid with fewer rows than one chunk has been covered by the single LoadNext above, so
      // later scrolls need not look for more.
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

// Fills rows from the cursor's position up to one chunk past start, stopping at the last entity or
// the last grid row. With 5 entities, 6 rows, start 1 and a chunk of 4 or more, upper is 5 and
// nextRow_ ends at 6. If start lies so far back that its chunk ends before nextRow_, nothing
// happens.
void Browser::LoadNext(int64_t start) {
  if (!cursor_ || allLoaded_)
    return;
  int64_t last = start + kChunk;
  if (last <= nextRow_)
    return;
  int64_t upper = std::min({last, cursor_->count(), fgTGS.rows() - 1});
  for (int64_t i = nextRow_; i <= upper; ++i) {
    // A row that holds its entity is never filled twice, even when its FileId cell is blank.
    const bool filled =
        i >= 0 && i < static_cast<int64_t>(rowFilled_.size()) && rowFilled_[static_cast<size_t>(i)];
    if (!filled && trimBlanks(fgTGS.text(i, 0)).empty() && !cursor_->atEnd() &&
        !cursor_->atStart()) {
      fgTGS.addRow(entityCells(cursor_->current()), i);
      if (i < static_cast<int64_t>(rowFilled_.size()))
        rowFilled_[static_cast<size_t>(i)] = true;
      ++filled_;
      if (filled_ == fgTGS.rows())
        allLoaded_ = true;
      // The first entity is now in its row, so the relation and attribute grids can be filled
      // without waiting for the rest.
      if (i == 1)
        fgCurrent_RowColChange();
    }
    ui_.processEvents();
    // The cursor steps on even when the row was skipped, which keeps it paired with the row
    // number.
    cursor_->moveNext();
  }
  nextRow_ = upper + 1;
}

// Decides by how far the row lies behind nextRow_. With nextRow_ 1200 of 5000 rows, row 300 is 900
// behind and needs no load, row 900 is only 300 behind and does, and row 1300 lies ahead and does.
// Once nextRow_ equals the row count, only a distance above 1000 calls for a load.
bool Browser::needsLoad(int64_t row) const {
  int64_t d = nextRow_ - row;
  int64_t rows = fgTGS.rows();
  return d < 0 || (nextRow_ < rows && (d > 2000 || d < 500)) || (nextRow_ == rows && d > 1000);
}

// Loads the surroundings of a far row without filling everything before it. The cursor is walked
// to about one chunk before r, then two LoadNext calls fill roughly a chunk on either side. Rows
// passed over stay empty until a later scroll or FullLoadTGS reaches them.
void Browser::LoadUpTo(int64_t r) {
  if (!cursor_ || allLoaded_)
    return;
  try {
    ui_.selectionChanged();
    setMenus(false);
    // Events are processed during the walk, so the grid is disabled meanwhile; both the normal and
    // the exception path enable it again.
    fgTGS.enabled = false;
    status = "Loading... ";
    int64_t target = r - kChunk;
    int64_t i = nextRow_;
    if (nextRow_ >= target) {
      // The counter changes only together with a cursor move, so after an early break it still
      // names the cursor's row. Near the top it can reach 0; the header is marked as filled, so
      // LoadNext passes over it and moves on to row 1.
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

// Walks the cursor without filling any row. It stops early at either end of the list, so the
// caller must compare nextRow_ with the row it asked for. The cursor must not be null.
void Browser::moveCursorToRow(int64_t row) {
  for (; nextRow_ > row && !cursor_->atStart(); --nextRow_) {
    cursor_->movePrevious();
    ui_.processEvents();
  }
  for (; nextRow_ < row && !cursor_->atEnd(); ++nextRow_) {
    cursor_->moveNext();
    ui_.processEvents();
  }
}

void Browser::FullLoadTGS(int64_t end) {
  if (!cursor_ || allLoaded_)
    return;
  try {
    ui_.selectionChanged();
    setMenus(false);
    fgTGS.enabled = false;
    status = "Loading... ";
    bool stopped = false;
    // Each round fills from the first row still empty: the rows after the loaded ones, and the
    // ranges that loads around far rows passed over.
    while (!allLoaded_) {
      if (!bLoading) {
        status.clear();
        stopped = true;
        break;
      }
      // Filled rows never become empty again before the next LoadTGS, so this mark only moves
      // forward and the search does not start over each round.
      while (firstGap_ < static_cast<int64_t>(rowFilled_.size()) &&
             rowFilled_[static_cast<size_t>(firstGap_)])
        ++firstGap_;
      if (firstGap_ >= end)
        break;
      moveCursorToRow(firstGap_);
      if (nextRow_ != firstGap_)
        break; // the cursor has no entity for the row
      const int64_t before = filled_;
      LoadNext(nextRow_);
      ui_.processEvents();
      // The share includes the header on both sides: 501 filled of 1001 rows is 50.05 and shows as
      // 50%.
      status = "Loading... " +
               std::to_string(static_cast<int64_t>(std::nearbyint(
                   static_cast<double>(filled_) * 100.0 / static_cast<double>(fgTGS.rows())))) +
               "%";
      // Without this check a round that fills nothing would find the same gap again and loop
      // forever.
      if (filled_ == before)
        break; // nothing left that this load can fill
    }
    // After a stop the status stays blank and the menus stay off, leaving both to whoever cleared
    // the flag.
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

// Switches full loading on or off. Switching it on also fetches the missing rows of the present
// table at once; switching it off removes nothing and only affects later loads.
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

// Reads a cell, loading its surroundings first if needed. To do so it moves the top row of the
// grid, so asking for a distant row also scrolls the view. During a load it returns the empty text
// instead of starting a second one.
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
  // Only a selection in the entity grid has relations and attributes to follow; the other grids
  // just pass the event on.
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
    // row now stands one past the last relation, which equals the row count with the header: 3
    // relations leave it at 4. With none it is 1, and the minimum keeps one empty row.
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
    // Looks the entity up by the id in the selected row, as LoadTGR does, so the two grids
    // describe the same entity when called one after the other.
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
    // Four rows are the header and the three settings named below; a longer list needs a larger
    // number here.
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

// Raises the id number in each row from the given id to the end of the grid by one, so "S1Z"
// becomes "S20". Only the grid cells change; nothing is written to the table file here. An unknown
// id changes nothing.
void Browser::RenumberFrom(const std::string& id) {
  if (id.empty())
    return;
  // Every entity takes part, not only the rows loaded so far.
  if (!allLoaded_ && !bLoading) {
    bLoading = true;
    FullLoadTGS(fgTGS.rows());
    bLoading = false;
  }
  // Row 0 is the header, so 0 can stand for "not found".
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
    // Besides having nothing to renumber, an empty cell would make substr(1) throw.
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
