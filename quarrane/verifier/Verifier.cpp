// The passes read the tables set-wise (one walk per pass) and keep the project's files in memory,
// so a run over a large file costs a few scans rather than lookups per entity.
#include "quarrane/verifier/Verifier.h"

#include "platform/automation/Dispatch.h"
#include "suite/modeltable/FileAccess.h"
#include "suite/modeltable/ZjfFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>

namespace quarrane::verifier {

using suite::modeltable::ModelTableEntity;
using suite::modeltable::ModelTableEntityDetails;
using suite::modeltable::ModelTableFile;
using suite::modeltable::ModelTableSourceFile;

namespace {

constexpr const char* kIndent = "      ";
// Thrown from inside the entity walks, which the callback leaves by exception; each pass catches
// it and returns true.
struct StopRun {};

// Text without a leading number converts to 0 and so does not count as negative; a value below the
// 64-bit range is clamped to the lowest one and does.
bool isNegativeNumber(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10) < 0;
}

// Like trimBlanks but without a copy, for use on every entity. The view is valid only as long as
// the text it was taken from.
std::string_view trimmedView(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos)
    return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Changes the letters a to z only; other bytes, such as those of accented letters, stay as they
// are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string fileIdOf(const ModelTableEntity& e) {
  return trimBlanks(ModelTableFile::fileIdOfKey(e.key()));
}
std::string entityIdOf(const ModelTableEntity& e) {
  return trimBlanks(ModelTableFile::entityIdOfKey(e.key()));
}

} // namespace

Verifier::Verifier(browser::Browser& browser) : browser_(browser) {}

void Verifier::unload() {
  stopFlag = true; // a run in hand stops at its next test
  model_.reset();
  report_.clear();
  errorCount_ = 0;
}

std::string Verifier::reportText() const {
  std::string out;
  for (const std::string& line : report_)
    out += line + "\r\n";
  return out;
}

// One finding is one count and two lines. The passes compare errorCount_ before and after a group
// of checks to learn whether a row is clean, so a finding must raise it; headers are pushed to
// report_ directly and do not.
void Verifier::ReportError(const std::string& text, const std::string& message) {
  ++errorCount_;
  report_.push_back(text);
  report_.push_back(kIndent + message);
}

// Three lines, still one finding: the record, the construct it conflicts with and the message.
void Verifier::ReportNestingError(const std::string& text, const std::string& nesting,
                                  const std::string& message) {
  ++errorCount_;
  report_.push_back(text);
  report_.push_back(kIndent + nesting);
  report_.push_back(kIndent + message);
}

// stopFlag is set at a normal end too, so status, not the flag, tells a finished run from a
// cancelled one.
void Verifier::StopVerify(bool done) {
  browser_.ui().processEvents();
  stopFlag = true;
  status = done ? "Done" : "Cancel";
}

std::string Verifier::FormatConstructRecord(const ModelTableEntity& e) {
  return constructRecord(ConstructParts::of(e));
}

Verifier::ConstructParts Verifier::ConstructParts::of(const ModelTableEntity& e) {
  ConstructParts p;
  p.assign(e);
  return p;
}

// The six fields that a record shows. A numeric field that holds no number is shown as its stored
// text, so the finding displays what the table really contains.
void Verifier::ConstructParts::assign(const ModelTableEntity& e) {
  using namespace suite::modeltable;
  // Into the texts' own storage: a walk reuses the parts of the entities it has passed.
  auto trimmed = [](std::string& out, std::string_view s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos)
      out.clear();
    else
      out.assign(s.substr(a, s.find_last_not_of(' ') - a + 1));
  };
  auto number = [&](std::string& out, NumberField f) {
    if (!e.isNumber(f)) {
      trimmed(out, e.stored[f]);
      return;
    }
    // A 64-bit number takes at most 20 characters with its sign, so the conversion cannot run out
    // of room.
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, e.number(f)).ptr;
    out.assign(buf, end);
  };
  trimmed(fileId, e.fileId);
  trimmed(entityId, e.entityId);
  number(seqNo, kSeqNo);
  trimmed(caption, e.caption);
  number(fromRow, kFromRow);
  number(fromCol, kFromCol);
}

// File 1, entity 5, sequence 3, caption main at row 10, column 4 gives "[1, 5], 3 'main': (10, 4)
// ".
std::string Verifier::constructRecord(const ConstructParts& p) {
  return "[" + p.fileId + ", " + p.entityId + "], " + p.seqNo + " '" + p.caption + "': (" +
         p.fromRow + ", " + p.fromCol + ") ";
}

std::string Verifier::FormatRelationshipRecord(const std::string& name, const ModelTableEntity& e,
                                               const std::string& otherFileId,
                                               const std::string& otherEntityId) {
  return "Relationship '" + trimBlanks(name) + "': [" + fileIdOf(e) + ", " + entityIdOf(e) +
         "], [" + trimBlanks(otherFileId) + ", " + trimBlanks(otherEntityId) + "] ";
}

std::string Verifier::FormatAttributeRecord(const std::string& name, const ModelTableEntity& e) {
  return "Attribute '" + trimBlanks(name) + "': [" + fileIdOf(e) + ", " + entityIdOf(e) + "] ";
}

std::string Verifier::FormatFileRecord(const ModelTableSourceFile& f) {
  return "File '" + trimBlanks(f.fileName) + "': [" + trimBlanks(f.fileId) + "] ";
}

// Handling the pending events is what lets a stop request arrive during a walk, since the pass
// runs in one call. On a stop the status becomes "Cancel" here, so the caller only has to leave
// the pass.
bool Verifier::stopped() {
  browser_.ui().processEvents();
  if (!stopFlag)
    return false;
  StopVerify(false);
  return true;
}

// False means that the run could not start: no open table file, no model definition or one that
// cannot be read. A run that the user stops still returns true; status tells the difference.
bool Verifier::DoVerify(const std::string& fileName) {
  auto& file = browser_.globals().gTableFile;
  if (!file || !file->isOpen())
    return false;
  if (!browser_.globals().gModelDoc) {
    report_.push_back("Error: cann't verify database because TGModel is empty");
    return false;
  }
  stack_.clear();
  depth_ = 0;
  errorCount_ = 0;
  status.clear();
  try {
    // Comes before the passes because they dereference the model's optional collections without a
    // test. What an earlier run built is kept.
    model_.CollectModelInfo(*browser_.globals().gModelDoc);
  } catch (const ModelDefinitionError& e) {
    // A model definition that cannot be read ends this run, not the program.
    report_.push_back(std::string("Error: cann't read the model definition: ") + e.what());
    return false;
  }
  bool wasStopped = false;
  if (const int64_t count = file->entityCount(); count > 0) {
    progressVisible = true;
    report_.clear();
    report_.push_back("--------------------Verification: TGS--------------------");
    progressMax = count + 1;
    progressValue = 1;
    // Cleared only here, just before the first pass; the flag is still set from the end of the
    // previous run.
    stopFlag = false;
    // Each pass returns true when stopped, so the chain ends at the first stop. passTGP has to
    // come before passMdb, which reads the module name it collects.
    wasStopped = passTGS() || passTGR() || passTGA() || passTGP();
    if (!wasStopped)
      passMdb(fileName);
  }
  close(wasStopped);
  return true;
}

// A stopped run already has its status from stopped(), so "Done" is set only for a full one. The
// summary is written in both cases and counts the findings made up to the stop.
void Verifier::close(bool wasStopped) {
  if (!wasStopped)
    StopVerify(true);
  if (errorCount_ == 0) {
    report_.push_back("No errors");
  } else {
    report_.push_back(std::string(67, '-'));
    report_.push_back(std::to_string(errorCount_) + " error(s) found");
  }
  progressVisible = false;
}

// Checks the fields of each entity first, then, if they gave no finding, its place among the
// constructs around it. stack_[0] to stack_[depth_ - 1] are the constructs still open, outermost
// first. This relies on the walk giving a parent before its nested constructs.
bool Verifier::passTGS() {
  ModelTableFile& file = *browser_.globals().gTableFile;
  // FileId: the FileName of its first row
  std::map<std::string, std::string, std::less<>> fileNames;
  for (const ModelTableSourceFile& f : file.files())
    fileNames.emplace(f.fileId, f.fileName);
  const KeyedCollection<std::string>& types = *model_.EntityTypes;
  std::string previousFileId;
  // Rows of one file and of one type follow one another: the checks of the last FileId and the
  // last type are kept.
  struct {
    // The valid flag keeps the very first entity from matching the empty initial fileId, in which
    // case known would be used before it is set.
    std::string fileId;
    bool valid = false, negative = false;
    decltype(fileNames)::const_iterator known;
  } lastFile;
  std::string lastRawType, lastType;
  bool lastTypeValid = false, lastTypeKnown = false;
  int64_t i = 0;
  try {
    file.forEachEntity(
        [&](const ModelTableEntityDetails& d) {
          ++i;
          browser_.ui().processEvents();
          const ModelTableEntity& e = d.entity;
          // CheckConstructFields
          // The record text is made only for a finding.
          const std::string_view fileId = trimmedView(e.fileId), entityId = trimmedView(e.entityId);
          std::string record;
          // Built at the first finding and reused for the entity's later ones; a record is never
          // empty, so an empty text means not built yet.
          auto rt = [&]() -> const std::string& {
            if (record.empty())
              record = FormatConstructRecord(e);
            return record;
          };
          // Compared below to tell whether any field check of this entity made a finding.
          const int64_t before = errorCount_;
          if (!lastFile.valid || lastFile.fileId != fileId) {
            lastFile.fileId.assign(fileId);
            lastFile.valid = true;
            lastFile.negative = !fileId.empty() && isNegativeNumber(lastFile.fileId);
            lastFile.known = fileNames.find(fileId);
          }
          if (fileId.empty())
            ReportError(rt(), "empty field 'FileId'");
          else if (lastFile.negative)
            ReportError(rt(), "wrong field 'FileId'");
          if (entityId.empty())
            ReportError(rt(), "empty field 'EntityId'");
          const auto known = lastFile.known;
          // A file row with an empty name counts as no file here. When there is no row at all, the
          // check further down adds a second finding for the same entity.
          if (known == fileNames.end() || known->second.empty())
            ReportError(rt(), "no file with field 'FileId'");
          // A field that holds no number is a finding of its own, in the place of its check.
          using namespace suite::modeltable;
          static const struct {
            NumberField field;
            int64_t least; // the smallest value that the field may hold
          } kRanges[] = {{kFromSel, -1}, {kToSel, -1}, {kFromRow, 0}, {kFromCol, 0},
                         {kToRow, 0},    {kToCol, 0},  {kSeqNo, 0},   {kNestLevel, 0}};
          auto notNumber = [&](NumberField f) {
            ReportError(rt(), std::string("field '") + kNumberFieldNames[f] +
                                  "' is not a number: '" + e.stored[f] + "'");
          };
          // FromSel and ToSel may be as low as -1, the other six must be 0 or more: FromSel -1
          // passes, FromRow -1 is a finding.
          for (const auto& r : kRanges) {
            if (!e.isNumber(r.field))
              notNumber(r.field);
            else if (e.number(r.field) < r.least)
              ReportError(rt(), std::string("wrong field '") + kNumberFieldNames[r.field] + "'");
          }
          // FileStart and FileEnd have no lower limit; they only have to be numbers.
          for (NumberField f : {kFileStart, kFileEnd})
            if (!e.isNumber(f))
              notNumber(f);
          // The + 1 admits an empty selection: FromSel 11 with ToSel 10 passes, 12 with 10 is a
          // finding. The two are compared only when FileStart equals FileEnd.
          if (e.fromSel > 0 && e.toSel > 0 && e.fileStart == e.fileEnd && e.fromSel > e.toSel + 1)
            ReportError(rt(), "FromSel is greater then ToSel");
          if (known == fileNames.end())
            ReportError(rt(), "FileId '" + std::string(fileId) + "'is not defined in project");
          // Two steps of reuse: the same raw text skips trimming and upper-casing, and a different
          // raw text with the same result, such as one with more blanks, skips the lookup.
          if (!lastTypeValid || e.entityType != lastRawType) {
            lastRawType = e.entityType;
            lastTypeValid = true;
            const std::string type = upper(trimBlanks(e.entityType));
            if (type != lastType) {
              lastType = type;
              lastTypeKnown = types.contains(type);
            }
          }
          if (!lastTypeKnown)
            ReportError(rt(), "unknown entity type: " + lastType);

          // The nesting checks compare the numbers of this entity, so they run only when the field
          // checks found them usable.
          if (errorCount_ == before) {
            // Constructs of the previous file cannot enclose those of the next one. Lowering
            // depth_ drops them while their slots stay for reuse.
            if (fileId != previousFileId)
              depth_ = 0;
            // Equal FromSel and ToSel must go together with ToCol + 1 == FromCol. FromSel = ToSel
            // = 50 with columns 5 to 4 passes, with 5 to 5 it is a finding. The second half tests
            // the reverse on a single row: columns 5 to 4 with selections 50 and 51 are a finding.
            if ((e.fromSel == e.toSel && e.toCol + 1 != e.fromCol) ||
                (e.toCol + 1 == e.fromCol && e.toRow == e.fromRow && e.fromSel != e.toSel))
              ReportError(rt(), "Incorrect fictive entity");
            // Removes the open constructs at the same or a deeper level, which cannot enclose this
            // one, and compares each with it on the way out. With levels 0, 1, 2 open, an entity
            // of level 1 removes 2 and then 1 and keeps 0, its candidate parent.
            while (depth_ > 0) {
              const StackEntry& top = stack_[depth_ - 1];
              if (top.nestLevel < e.nestLevel)
                break;
              if (e.fileStart == top.fileStart && e.fileEnd == top.fileEnd &&
                  e.fromSel != e.toSel && top.fromSel != top.toSel && e.fromSel < top.toSel &&
                  top.fromRow >= e.fromRow && top.toRow <= e.toRow && top.fromRow == e.fromRow &&
                  top.fromCol >= e.fromCol && (top.toRow != e.toRow || top.toCol > e.toCol))
                ReportNestingError(rt(), constructRecord(top.parts), "Overlapped constructs");
              --depth_;
            }
            // What is expected of the parent depends on what is left open: with nothing open, a
            // level 0 construct must have none; with something open, there must be one. Constructs
            // whose FromSel equals ToSel are exempt from the first rule.
            const bool hasParent = e.parentExists;
            if (depth_ == 0) {
              if (hasParent && e.nestLevel == 0 && e.fromSel != e.toSel)
                ReportError(rt(), "Top level construct has non-empty parent");
            } else if (!hasParent) {
              ReportError(rt(), "Nested construct has no parent");
            } else if (trimmedView(*e.parentId) == stack_[depth_ - 1].parts.entityId) {
              const StackEntry& top = stack_[depth_ - 1];
              // Selections are compared only within the same FileStart and FileEnd. The two bounds
              // are separate findings: a construct at 5 to 60 inside a parent at 10 to 50 gives
              // both.
              if (e.fileStart == top.fileStart && e.fileEnd == top.fileEnd &&
                  e.fromSel != e.toSel && top.fromSel != top.toSel) {
                if (e.fromSel < top.fromSel)
                  ReportNestingError(rt(), "Nesting: " + constructRecord(top.parts),
                                     "FromSel < Nesting.FromSel");
                if (e.toSel > top.toSel)
                  ReportNestingError(rt(), "Nesting: " + constructRecord(top.parts),
                                     "ToSel > Nesting.ToSel");
              }
            }
          }
          if (fileId != previousFileId)
            previousFileId.assign(fileId);
          // The slots keep their texts' storage from entity to entity.
          if (depth_ == stack_.size())
            stack_.emplace_back();
          // Entities with findings are pushed as well, so the ones nested in them still meet their
          // parent on the stack. depth_ counts the slots in use and stack_ does not shrink, so its
          // size says nothing about the nesting.
          StackEntry& pushed = stack_[depth_++];
          pushed.parts.assign(e);
          pushed.nestLevel = e.nestLevel;
          pushed.fromSel = e.fromSel;
          pushed.toSel = e.toSel;
          pushed.fileStart = e.fileStart;
          pushed.fileEnd = e.fileEnd;
          pushed.fromRow = e.fromRow;
          pushed.toRow = e.toRow;
          pushed.fromCol = e.fromCol;
          pushed.toCol = e.toCol;
          // Tested once per entity, after its checks and its push, so an entity is not left half
          // reported.
          if (stopped())
            throw StopRun{};
          progressValue = i;
        },
        0);
  } catch (const StopRun&) {
    return true;
  }
  return false;
}

namespace {

// A key of several texts that no other texts give (each is preceded by its length), built in
// storage kept from key to key.
class TextsKey {
public:
  // The reference points to the shared storage and holds only until the next call. The lengths
  // keep ("ab", "c") and ("a", "bc") apart: 2 and 1 against 1 and 2.
  template <class... T> const std::string& of(const T&... texts) {
    key_.clear();
    (append(texts), ...);
    return key_;
  }

private:
  void append(std::string_view text) {
    const size_t n = text.size();
    // The length goes in as its raw bytes in memory, so a key serves for comparison within a run
    // and is no readable or storable text.
    key_.append(reinterpret_cast<const char*>(&n), sizeof n);
    key_.append(text);
  }
  std::string key_;
};

} // namespace

// Compares each relation of each entity with the pair of types the model gives for its name: the
// walked entity stands for side 0, the other end for side 1.
bool Verifier::passTGR() {
  report_.push_back("--------------------Verification: TGR--------------------");
  progressValue = 1;
  int64_t i = 0;
  // What the model says of a relation depends only on its type and the types of its two
  // entities, which repeat from row to row: the answer is kept by those three texts.
  struct Answer {
    // kEmpty is a blank relation type, kSkipped one that starts with '-', kUnknownType one that
    // the model gives no pair for; only kChecked goes on to the side tests.
    enum Kind { kEmpty, kSkipped, kUnknownType, kChecked } kind;
    std::string name; // the type without its blanks
    // Points into the model's collection, not to a copy, so the answers hold only while RelSides
    // stays unchanged. Null for the kinds that do not reach a found relation.
    const RelationSides* sides = nullptr;
    bool side0Wrong = false, side1Wrong = false;
  };
  // The elements of an unordered_map keep their address when it grows, so the reference that
  // answer returns outlives later insertions.
  std::unordered_map<std::string, Answer> answers;
  TextsKey key;
  auto answer = [&](const std::string& relType, const std::string& type0,
                    const std::string& type1) -> const Answer& {
    // k refers to the storage inside key, so no other key may be built before the emplace at the
    // end.
    const std::string& k = key.of(relType, type0, type1);
    auto it = answers.find(k);
    if (it != answers.end())
      return it->second;
    Answer a{Answer::kChecked, trimBlanks(relType)};
    if (a.name.empty())
      a.kind = Answer::kEmpty;
    else if (a.name.front() == '-') // CheckRelationshipTypes
      a.kind = Answer::kSkipped;
    else if (!(a.sides = model_.RelSides->find(a.name)))
      a.kind = Answer::kUnknownType;
    else {
      // A side is right when the type is the declared one or inherits it: with STMT declared and
      // LOOP inheriting STMT, both pass. Equality needs its own test because InheritsType covers
      // ancestors only.
      a.side0Wrong = type0 != a.sides->side0 && !model_.InheritsType(type0, a.sides->side0);
      a.side1Wrong = type1 != a.sides->side1 && !model_.InheritsType(type1, a.sides->side1);
    }
    return answers.emplace(k, std::move(a)).first->second;
  };
  try {
    browser_.globals().gTableFile->forEachEntity(
        [&](const ModelTableEntityDetails& d) {
          const ModelTableEntity& e = d.entity;
          for (const auto& o : d.left) {
            // CheckRelationshipFields
            // The record text is made only for a finding.
            auto rt = [&] { return FormatRelationshipRecord(o.relType, e, o.fileId, o.entityId); };
            const Answer& a = answer(o.relType, e.entityType, o.entityType);
            if (a.kind == Answer::kEmpty) {
              ReportError(rt(), "empty field 'EntityId2'");
              break; // the entity's other relations are not checked
            }
            if (a.kind == Answer::kSkipped)
              continue;
            // Also reached for a relation that the model declares on one side only, since
            // CollectModelInfo stores a pair only when it finds both.
            if (a.kind == Answer::kUnknownType) {
              ReportError(rt(), "[" + fileIdOf(e) + "," + entityIdOf(e) +
                                    "] has incorrect relationship type '" + a.name + "'");
              continue;
            }
            // The sides are judged separately, so one relation can give two findings.
            if (a.side0Wrong)
              ReportError(rt(), "[" + fileIdOf(e) + "," + entityIdOf(e) + "] of type '" +
                                    trimBlanks(e.entityType) + "' must have or inherit type '" +
                                    a.sides->side0 + "'");
            if (a.side1Wrong)
              ReportError(rt(), "[" + trimBlanks(o.fileId) + "," + trimBlanks(o.entityId) +
                                    "] of type '" + trimBlanks(o.entityType) +
                                    "' must have or inherit type '" + a.sides->side1 + "'");
          }
          if (stopped())
            throw StopRun{};
          // Counted after the stop test, so the value is the number of entities fully checked.
          progressValue = ++i;
        },
        ModelTableEntityDetails::kLeft | ModelTableEntityDetails::kBrief);
  } catch (const StopRun&) {
    return true;
  }
  return false;
}

// Checks that the model knows each attribute and that the entity's type, or one of its ancestors,
// declares it. Built like passTGR, with the answers kept by attribute name and entity type.
bool Verifier::passTGA() {
  report_.push_back("--------------------Verification: TGA--------------------");
  progressValue = 1;
  int64_t i = 0;
  const KeyedCollection<KeyedCollection<std::string>>& owners = *model_.AttrOwners;
  // What the model says of an attribute depends only on its name and its entity's type: the
  // answer is kept by those two texts.
  struct Answer {
    // A blank name is kEmpty, a leading '-' is kSkipped, a name without owners in the model is
    // kUnknown; the last two kinds tell whether the type may hold the attribute.
    enum Kind { kEmpty, kSkipped, kUnknown, kOwned, kNotOwned } kind;
    // Points to the owner list inside the model; needed after the lookup to name an owner in the
    // message.
    const KeyedCollection<std::string>* members = nullptr;
  };
  std::unordered_map<std::string, Answer> answers;
  TextsKey key;
  auto answer = [&](const std::string& attr, const std::string& type) -> Answer {
    const std::string& k = key.of(attr, type);
    auto it = answers.find(k);
    if (it != answers.end())
      return it->second;
    Answer a{Answer::kOwned};
    const std::string name = trimBlanks(attr);
    if (name.empty()) {
      a.kind = Answer::kEmpty;
    } else if (name.front() == '-') {
      a.kind = Answer::kSkipped;
    } else if (!(a.members = owners.find(name))) {
      a.kind = Answer::kUnknown;
    } else if (!a.members->contains(type)) { // CheckAttributeOwnerType
      bool inherits = false;
      // One owner that is an ancestor is enough. With owners STMT and DECL and a type LOOP that
      // inherits STMT, the loop ends at STMT. The assignment inside the condition is intended: it
      // keeps the result for the test after the loop.
      for (const auto& [memberKey, member] : *a.members)
        if ((inherits = model_.InheritsType(type, member)))
          break;
      if (!inherits)
        a.kind = Answer::kNotOwned;
    }
    answers.emplace(k, a);
    return a;
  };
  try {
    browser_.globals().gTableFile->forEachEntity(
        [&](const ModelTableEntityDetails& d) {
          const ModelTableEntity& e = d.entity;
          for (const auto& [attr, value] : d.attributes) {
            // CheckAttributeFields
            auto rt = [&, &attr = attr] { return FormatAttributeRecord(attr, e); };
            const Answer a = answer(attr, e.entityType);
            // The kinds without a branch, kSkipped and kOwned, report nothing. The message for
            // kNotOwned names only the first owner in model order, though having or inheriting any
            // other owner would do as well.
            if (a.kind == Answer::kEmpty)
              ReportError(rt(), "empty field 'FileId'");
            else if (a.kind == Answer::kUnknown)
              ReportError(rt(), "unknown attribute '" + attr + "'");
            else if (a.kind == Answer::kNotOwned)
              ReportError(rt(), "[" + fileIdOf(e) + "," + entityIdOf(e) + "] of type '" +
                                    trimBlanks(e.entityType) + "' must have or inherit type '" +
                                    a.members->at(0).second + "'");
          }
          if (stopped())
            throw StopRun{};
          progressValue = ++i;
        },
        ModelTableEntityDetails::kAttributes | ModelTableEntityDetails::kBrief);
  } catch (const StopRun&) {
    return true;
  }
  return false;
}

// Checks the file rows and collects the project's module name on the way. It leaves moduleName_
// and moduleRecord_ for passMdb.
bool Verifier::passTGP() {
  // Each row of TGP is checked as itself; a FileId that an earlier row already holds cannot be
  // told apart from that row, so the library cannot give this file by its id.
  std::vector<ModelTableSourceFile> files = browser_.globals().gTableFile->files();
  report_.push_back("--------------------Verification: TGP--------------------");
  // The progress now counts file rows instead of entities, so its maximum is set anew.
  progressMax = static_cast<int64_t>(files.size());
  progressValue = 1;
  int64_t counter = 0;
  // These members still hold the values of the previous run, so both are set again before the rows
  // are read.
  moduleName_.clear();
  // The record of an empty row, "File '': [] ", stands in the empty-module finding when no row
  // passes its checks.
  moduleRecord_ = FormatFileRecord({});
  bool moduleTaken = false;
  std::set<std::string> seen;
  for (const ModelTableSourceFile& f : files) {
    const std::string rt = FormatFileRecord(f);
    // A row with a repeated FileId gets this one finding only; its other fields are not checked
    // and it has no part in choosing the module name.
    if (!seen.insert(f.fileId).second) {
      ReportError(rt, "wrong FileId '" + f.fileId + "'");
    } else {
      const int64_t before = errorCount_;
      const std::string fileId = trimBlanks(f.fileId);
      if (fileId.empty())
        ReportError(rt, "empty field 'FileId'");
      else if (isNegativeNumber(fileId))
        ReportError(rt, "wrong field 'FileId'");
      if (trimBlanks(f.fileName).empty())
        ReportError(rt, "empty field 'FileName'");
      // Only a row without findings may set the module name or be compared with it.
      if (errorCount_ == before) {
        // An empty name does not settle the module, so the next clean row may still set it. With
        // modules "", "M", "N", the first row becomes moduleRecord_, the second sets "M" and the
        // third is a finding. If all are empty, passMdb reports the first row.
        if (moduleName_.empty()) {
          moduleName_ = f.moduleName;
          // The empty-module finding names the row whose module name the file took first.
          if (!moduleTaken)
            moduleRecord_ = rt;
          moduleTaken = true;
        }
        if (f.moduleName != moduleName_)
          ReportError(rt, "incorrect field 'ModuleName'");
      }
    }
    if (stopped())
      return true;
    progressValue = ++counter;
  }
  return false;
}

// The module finding comes after the database checks and does not depend on them: it is made even
// when there is no database file. passTGP must have run, as both members come from it.
void Verifier::passMdb(const std::string& fileName) {
  report_.push_back("--------------------Verification: MDB-file---------------");
  VerifyMdbFile(fileName);
  if (trimBlanks(moduleName_).empty())
    ReportError(moduleRecord_, "empty field 'ModuleName'");
}

// No standard exception leaves this method. A missing file is a line in the report and is not
// counted as an error; a failure to open or read goes to the user through the browser, and the run
// still ends normally.
void Verifier::VerifyMdbFile(const std::string& fileName) {
  try {
    const std::filesystem::path side = suite::modeltable::sideDatabasePath(fileName);
    std::error_code ec;
    // With the error_code form, a path that cannot be examined gives false and is reported as not
    // found instead of throwing.
    if (!std::filesystem::is_regular_file(side, ec)) {
      report_.push_back("MDB-file:" + side.string() + " - not found!");
      return;
    }
    platform::db::Database db;
    // Replaces the database's own error by one that names the file, which the outer handler then
    // shows.
    try {
      db = suite::modeltable::openForReading(side);
    } catch (const platform::db::DbError&) {
      throw std::runtime_error("Could not recognize database file: " + side.string());
    }
    VerifyMdbTables(db);
  } catch (const std::exception& e) {
    browser_.report(e.what(), browser::Icon::Critical);
  }
}

namespace {

// The values of the named columns of every row of a table, in table order; a missing table or
// column, and a Null value, give nothing.
template <class Fn>
void walkColumns(platform::db::Database& db, const std::string& table,
                 const std::vector<std::string>& columns, Fn&& fn) {
  // The handler surrounds the whole reading, so a failure in one table leaves the caller free to
  // go on with the next.
  try {
    if (!suite::modeltable::sideTableExists(db, table)) // views are read like tables
      return;
    platform::db::Statement st =
        db.prepare("SELECT * FROM " + platform::db::Database::quoteIdentifier(table));
    // The columns are matched against what the table really has. Naming them in the query would
    // make it fail as a whole when one is missing; here a missing one is -1 and the others are
    // still read.
    std::vector<int> index;
    for (const std::string& c : columns) {
      int found = -1;
      for (int i = 0; i < st.columnCount(); ++i)
        if (platform::automation::equalsIgnoreCase(st.columnName(i), c))
          found = i;
      index.push_back(found);
    }
    // Row by row, and within a row in the order the caller listed the columns, so the findings
    // follow the table.
    while (st.step())
      for (int i : index)
        if (i >= 0 && !st.isNull(i))
          fn(std::string(st.getTextView(i)));
  } catch (const platform::db::DbError&) {
    // A table that cannot be read contributes its header line and nothing else.
  }
}

} // namespace

void Verifier::VerifyMdbTables(platform::db::Database& db) {
  // The order here is the order of the report. Each header is written before its table is looked
  // for, so it appears even when the table is absent.
  static const struct {
    const char* table;
    std::vector<std::string> columns;
    const char* header;
  } kTables[] = {
      {"Relationships",
       {"TGID1", "TGID2", "OriginTGID1", "OriginTGID2"},
       "--------------------MDB: Relationships ------------------"},
      {"ExternalRelationships",
       {"PortTGID", "DeclTGID", "VarTGID"},
       "--------------------MDB: ExternalRelationships ----------"},
      {"Constructs", {"TGID", "Parent"}, "--------------------MDB: Constructs -------------------"},
      {"Dependencies",
       {"VarTGID1", "VarTGID2", "DeclTGID1", "DeclTGID2"},
       "--------------------MDB: Dependencies -----------------"},
  };
  auto check = [&](const std::string& v) { CheckReferenceId(v); };
  for (const auto& t : kTables) {
    report_.push_back(t.header);
    walkColumns(db, t.table, t.columns, check);
  }
  report_.push_back("--------------------MDB: TGL ------------------------");
  // The list names are collected in full first, so the query on TGL is finished before the tables
  // it names are read.
  std::vector<std::string> lists;
  walkColumns(db, "TGL", {"ListId"}, [&](const std::string& v) { lists.push_back(v); });
  // A name that stands twice in TGL is read twice, and its findings are counted twice.
  for (const std::string& raw : lists) {
    const std::string listId = trimBlanks(raw);
    report_.push_back("--------------------MDB: " + listId + " ------------------------");
    // The name comes from the data: only a table of the database is read, quoted as a name.
    walkColumns(db, listId, {"TGID"}, check);
  }
}

// An empty value and exactly "0" refer to nothing and pass; a form such as "00" is looked up like
// any other id.
void Verifier::CheckReferenceId(const std::string& value) {
  if (value == "0" || value.empty())
    return;
  if (browser_.globals().gTableFile->findEntity(value))
    return;
  // One line without a record above it, so the count is raised here and not through ReportError.
  // An id missing in several places is reported and counted at each.
  report_.push_back("TGID " + value + " not found");
  ++errorCount_;
}

} // namespace quarrane::verifier
