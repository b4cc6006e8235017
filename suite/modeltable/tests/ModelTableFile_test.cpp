/*
 * Checks the reading, walking, deleting and saving of ModelTableFile against small SQLite files
 * that ZjfWriter makes in a temporary directory. A test first writes its rows and lets the writer
 * commit, by an explicit call or at the end of a scope, and only then opens the file. Some
 * expectations are spelled out; those of the large set-wise walks are read from the same file
 * through entityById() and the entity's own methods, so the two ways of reading check each other.
 */
#include "suite/modeltable/ModelTableFile.h"
#include "suite/modeltable/ZjfFormat.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace suite::modeltable;

namespace {

// The number fields keep EntityRow's default of 0, so an entity made here spans 0 to 0 unless the
// caller sets its range. Leaving the parent out stores NULL, while passing "" stores an empty id,
// which can name an entity.
EntityRow ent(std::string id, std::string type, std::optional<std::string> parent = {},
              std::string fileId = "1") {
  EntityRow e;
  e.fileId = std::move(fileId);
  e.entityId = std::move(id);
  e.entityType = std::move(type);
  e.parentId = std::move(parent);
  return e;
}

// Every field of an entity as one text, for comparing two readings of the same row.
std::string keyText(const ModelTableEntity& e) {
  return e.fileId + ":" + e.entityId;
}

// The "?" after a number marks a value that isNumber() rejects, which keeps a text such as "12"
// that was read as a number apart from one that was not. In the same way "no parent" differs from
// "P=" with an empty id, and the last sign tells whether the parent exists.
std::string rowText(const ModelTableEntity& e) {
  std::string out = std::to_string(e.ord) + "|" + keyText(e) + "|" + e.entityType + "|" + e.caption;
  for (unsigned f = 0; f < suite::modeltable::kNumberFields; ++f)
    out += "|" + e.numberText(static_cast<suite::modeltable::NumberField>(f)) +
           (e.isNumber(static_cast<suite::modeltable::NumberField>(f)) ? "" : "?");
  out += e.parentId ? "|P=" + *e.parentId : "|no parent";
  out += e.parentExists ? "+" : "-";
  return out;
}

// Rewinds first, so the cursor's position on entry does not matter. A null cursor gives the same
// empty list as one without rows; tests that care about the difference compare with nullptr
// themselves.
std::vector<std::string> ids(ModelTableCursor* c) {
  std::vector<std::string> out;
  if (!c)
    return out;
  for (c->moveFirst(); !c->atEnd(); c->moveNext())
    out.push_back(c->current().entityId);
  return out;
}

// A program with a nested tree and relations, one of them dangling.
void writeTree(const std::filesystem::path& p) {
  ZjfWriter w(p);
  w.setting("ModelName", "Cobol").setting("CreatedTime", "2026-12-18 10:00:00");
  w.file("1", "PROG.cbl", "PROG").file("2", "COPY.cpy", "COPY");
  // The ranges nest: S1 covers 0 to 100, S2 10 to 50 and S3 20 to 30. S4 and S5 stay at 0 to 0, so
  // position 25 of file 1 lies in the first three alone.
  EntityRow prog = ent("S1", "PROGRAM");
  prog.fromSel = 0;
  prog.toSel = 100;
  w.entity(prog);
  EntityRow para = ent("S2", "PARAGRAPH", "S1");
  para.fromSel = 10;
  para.toSel = 50;
  w.entity(para);
  EntityRow stmt = ent("S3", "STATEMENT", "S2");
  stmt.fromSel = 20;
  stmt.toSel = 30;
  w.entity(stmt);
  w.entity(ent("S4", "PARAGRAPH", "S1"));
  w.entity(ent("S5", "STATEMENT", "S9")); // parent missing
  w.relation("CALLS", "S2", "S9");        // dangling, but names CALLS first
  w.relation("USES", "S2", "S3");
  w.relation("CALLS", "S2", "S4");
  w.relation("USES", "S2", "S1");
  w.relation("CALLS", "S3", "S2");
  // Name occurs twice, the first time with spaces around it, to show that a lookup takes the first
  // value and does not trim it.
  w.attribute("S2", "Name", " MAIN ").attribute("S2", "Line", "10").attribute("S2", "Name", "X");
  w.commit();
}

} // namespace

TEST(ModelTableFile, OpenRejectsWhatIsNotAModelTableFile) {
  TempDir dir;
  std::ofstream(dir / "text.zjf") << "plain text, not a database";
  {
    platform::db::Database db(dir / "other.zjf", platform::db::Database::Mode::Create);
    db.exec("CREATE TABLE T(a)");
  }
  {
    ZjfWriter w(dir / "future.zjf", 1);
    // commit() also closes the writer's connection, so the next one can change the version without
    // meeting a lock.
    w.commit();
    platform::db::Database db(dir / "future.zjf", platform::db::Database::Mode::ReadWrite);
    db.exec("PRAGMA user_version=7");
  }
  // The four names fail for different reasons: no file, no SQLite database, a database without the
  // application id, and one with the right id but an unknown version 7.
  for (const char* name : {"missing.zjf", "text.zjf", "other.zjf", "future.zjf"}) {
    ModelTableFile f;
    EXPECT_THROW(f.open(dir / name), ModelTableError) << name;
    EXPECT_FALSE(f.isOpen()) << name;
  }
}

TEST(ModelTableFile, EntityCursorWalksBlocksBothWays) {
  TempDir dir;
  {
    // The writer is never committed by hand; its destructor does that at the closing brace, before
    // the file is opened.
    ZjfWriter w(dir / "big.zjf");
    for (int i = 1; i <= 2500; ++i)
      w.entity(ent("S" + std::to_string(i), "T"));
  }
  ModelTableFile f;
  ASSERT_TRUE(f.open(dir / "big.zjf"));
  auto c = f.entityList();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->count(), 2500);
  // atStart() means before the first row, not on it, and a new cursor already stands on S1.
  EXPECT_FALSE(c->atStart());
  int n = 0;
  // n counts along with the cursor, up to 2500 here and back down to 0 below, so a row skipped or
  // given twice at a block's edge breaks the comparison.
  for (; !c->atEnd(); c->moveNext())
    EXPECT_EQ(c->current().entityId, "S" + std::to_string(++n));
  EXPECT_EQ(n, 2500);
  EXPECT_THROW(c->current(), ModelTableError);
  // From past the end, one step back lands on the last row, S2500. The loop then runs until the
  // cursor stands before S1, from where a single moveNext() returns to it.
  for (c->movePrevious(); !c->atStart(); c->movePrevious())
    EXPECT_EQ(c->current().entityId, "S" + std::to_string(n--));
  EXPECT_EQ(n, 0);
  c->moveNext();
  EXPECT_EQ(c->current().entityId, "S1");
  c->moveFirst();
  EXPECT_EQ(c->current().entityId, "S1");
}

TEST(ModelTableFile, EmptyFileHasNoEntityList) {
  TempDir dir;
  // Even without rows the writer creates the tables and sets the application id, so the file opens
  // normally.
  ZjfWriter(dir / "e.zjf").commit();
  ModelTableFile f;
  ASSERT_TRUE(f.open(dir / "e.zjf"));
  // No entities means no cursor at all rather than an empty one, so callers have to test for null.
  EXPECT_EQ(f.entityList(), nullptr);
  EXPECT_EQ(f.setting("ModelName", "dflt"), "dflt");
}

TEST(ModelTableFile, EntitiesSettingsAndFiles) {
  TempDir dir;
  writeTree(dir / "t.zjf");
  ModelTableFile f;
  ASSERT_TRUE(f.open(dir / "t.zjf"));
  // The name was written as "ModelName"; Settings.Name is compared without regard to letter case.
  EXPECT_EQ(f.setting("modelname"), "Cobol");
  EXPECT_EQ(f.fileIds(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(f.fileById("2").moduleName, "COPY");
  // An unknown file id gives a record with empty fields, while an unknown entity id throws.
  EXPECT_EQ(f.fileById("7").fileName, "");
  EXPECT_THROW(f.entityById("S99"), ModelTableError);
  ModelTableEntity s2 = f.entityById("S2");
  EXPECT_EQ(s2.key(), (suite::modeltable::EntityKey{"1", "S2"}));
  EXPECT_EQ(ModelTableFile::fileIdOfKey(s2.key()), "1");
  EXPECT_EQ(ModelTableFile::entityIdOfKey(s2.key()), "S2");
  EXPECT_EQ(s2.parent()->entityId, "S1");
  // S5 does carry a parent id, S9, but no row has it. parentExists tells this case apart from a
  // parent that can be read.
  EXPECT_FALSE(f.entityById("S5").parentExists);
  EXPECT_FALSE(f.entityById("S5").parent());
  // Names come in stored order with repeats kept, and a missing attribute reads as an empty text.
  EXPECT_EQ(s2.attributeNames(), (std::vector<std::string>{"Name", "Line", "Name"}));
  EXPECT_EQ(s2.attributeValue("Name"), " MAIN ");
  EXPECT_EQ(s2.attributeValue("None"), "");
}

TEST(ModelTableFile, RelationsGroupByFirstNameAndSkipMissingTargets) {
  TempDir dir;
  writeTree(dir / "t.zjf");
  ModelTableFile f;
  f.open(dir / "t.zjf");
  ModelTableEntity s2 = f.entityById("S2");
  // CALLS comes first because S2's earliest relation row has that type, although its target S9
  // does not exist.
  EXPECT_EQ(s2.relationNames(true), (std::vector<std::string>{"CALLS", "USES"}));
  std::vector<std::string> got;
  for (auto& r : s2.relations(true))
    got.push_back(r.relType + ">" + r.entity.entityId);
  // Rows are grouped by type and keep their stored order inside a group, so CALLS>S4 moves ahead
  // of USES>S3, which was written before it. The row to S9 yields no entity and is left out.
  EXPECT_EQ(got, (std::vector<std::string>{"CALLS>S4", "USES>S3", "USES>S1"}));
  // The count includes the dangling row: S2 CALLS S9 and S2 CALLS S4 make 2, though relations()
  // gives only S4. With false the entity is on the right side, where S3 CALLS S2 is the one match.
  EXPECT_EQ(s2.relationCount("CALLS", true), 2);
  EXPECT_EQ(s2.relationCount("CALLS", false), 1);
  EXPECT_EQ(ids(s2.relatedEntities("CALLS", false).get()), (std::vector<std::string>{"S3"}));
  EXPECT_EQ(s2.relatedEntities("NONE", true), nullptr);
}

TEST(ModelTableFile, TreeWalks) {
  TempDir dir;
  writeTree(dir / "t.zjf");
  ModelTableFile f;
  f.open(dir / "t.zjf");
  ModelTableEntity s1 = f.entityById("S1");
  // One level down from S1 are S2 and S4. S3 hangs below S2, and S5 belongs to the missing S9, so
  // it is in no result here.
  EXPECT_EQ(ids(s1.children(1).get()), (std::vector<std::string>{"S2", "S4"}));
  // The walk leaves out the entity it starts from. An empty type accepts all types; otherwise "|"
  // separates the accepted ones, and a type that never occurs, such as NONE, adds nothing.
  EXPECT_EQ(ids(s1.subTree("").get()), (std::vector<std::string>{"S2", "S3", "S4"}));
  EXPECT_EQ(ids(s1.subTree("STATEMENT|NONE").get()), (std::vector<std::string>{"S3"}));
  ModelTableEntity s3 = f.entityById("S3");
  // With an empty type the nearest ancestor is the answer, which is the direct parent; with a type
  // the climb goes on until it matches or the parents run out.
  EXPECT_EQ(s3.ancestor("")->entityId, "S2");
  EXPECT_EQ(s3.ancestor("PROGRAM")->entityId, "S1");
  EXPECT_FALSE(s3.ancestor("FILE"));
  EXPECT_EQ(ids(f.entitiesAt("1", 25).get()), (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_EQ(f.entitiesAt("2", 25), nullptr);
}

TEST(ModelTableFile, ParentCycleEndsTheWalks) {
  TempDir dir;
  {
    ZjfWriter w(dir / "c.zjf");
    // Each of the two is the other's parent. Looking for a type that neither has would climb for
    // ever without a check for entities already seen, and the subtree of S1 must not come back to
    // S1 itself.
    w.entity(ent("S1", "A", "S2")).entity(ent("S2", "B", "S1"));
  }
  ModelTableFile f;
  f.open(dir / "c.zjf");
  EXPECT_FALSE(f.entityById("S1").ancestor("C"));
  EXPECT_EQ(ids(f.entityById("S1").subTree("").get()), (std::vector<std::string>{"S2"}));
}

TEST(ModelTableFile, DeleteChangesTheDiskOnlyAtSave) {
  TempDir dir;
  writeTree(dir / "t.zjf");
  ModelTableFile f;
  f.open(dir / "t.zjf");
  // Taken before the deletion on purpose, to check below that the cursor still counts five rows.
  auto before = f.entityList();
  f.deleteEntity("S2");
  EXPECT_THROW(f.deleteEntity("S2"), ModelTableError);
  EXPECT_FALSE(f.findEntity("S2"));
  // S3 CALLS S2 was stored. As relationCount() also counts dangling rows, a 0 shows that the
  // relation row went with the entity and is not merely hidden.
  EXPECT_EQ(f.entityById("S3").relationCount("CALLS", true), 0);
  EXPECT_EQ(before->count(), 5); // a cursor taken before keeps its rows
  {
    // A second reader of the same path still finds S2, so the deletion has so far touched only the
    // first object's working copy.
    ModelTableFile disk;
    disk.open(dir / "t.zjf");
    EXPECT_TRUE(disk.findEntity("S2"));
  }
  f.save(dir / "t.zjf");
  ModelTableFile saved;
  ASSERT_TRUE(saved.open(dir / "t.zjf"));
  EXPECT_FALSE(saved.findEntity("S2"));
  EXPECT_EQ(saved.entityCount(), 4);
  EXPECT_EQ(saved.setting("ModelName"), "Cobol");
  // Counts whatever else lies in the directory, so a temporary file left behind by the save would
  // be noticed.
  int leftovers = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path))
    leftovers += e.path().filename() != "t.zjf";
  EXPECT_EQ(leftovers, 0);
}

TEST(ModelTableFile, SetWiseWalksFollowDeletions) {
  TempDir dir;
  writeTree(dir / "t.zjf");
  ModelTableFile f;
  f.open(dir / "t.zjf");
  // Writes one entity as its id, "^" if its parent exists, and its relations in brackets: those
  // where it stands on the left as bare ids, those where it stands on the right after "<".
  auto walk = [&] {
    std::string out;
    f.forEachEntity([&](const ModelTableEntityDetails& d) {
      out += d.entity.entityId + (d.entity.parentExists ? "^" : "") + "(";
      for (const auto& r : d.left)
        out += r.entityId + " ";
      for (const auto& r : d.right)
        out += "<" + r.entityId + " ";
      out += ") ";
    });
    return out;
  };
  // For S2 this reads: the parent S1 exists; it calls S4 and uses S3 and S1, while the row to S9
  // is skipped; and S3 calls it. S5 has neither an existing parent nor relations.
  EXPECT_EQ(walk(), "S1(<S2 ) S2^(S4 S3 S1 <S3 ) S3^(S2 <S2 ) S4^(<S2 ) S5() ");
  f.deleteEntity("S4");
  EXPECT_EQ(walk(), "S1(<S2 ) S2^(S3 S1 <S3 ) S3^(S2 <S2 ) S5() ");
  // Without S1 the entity S2 loses its "^" as well as the relation to S1. This walk follows one
  // made after an earlier deletion, so anything kept from that walk has to be brought up to date.
  f.deleteEntity("S1"); // the working copy changes again
  EXPECT_EQ(walk(), "S2(S3 <S3 ) S3^(S2 <S2 ) S5() ");
}

TEST(ModelTableFile, VersionOneReadsWithoutModuleName) {
  TempDir dir;
  {
    // The version 1 table has no ModuleName column, so a query that names it would fail; the
    // reader has to supply the empty text itself.
    ZjfWriter w(dir / "v1.zjf", 1);
    w.file("1", "A.cbl");
  }
  ModelTableFile f;
  ASSERT_TRUE(f.open(dir / "v1.zjf"));
  EXPECT_EQ(f.version(), 1);
  EXPECT_EQ(f.fileById("1").fileName, "A.cbl");
  EXPECT_EQ(f.fileById("1").moduleName, "");
}

TEST(ModelTableFile, SetWiseWalkGivesWhatEachEntityGives) {
  TempDir dir;
  writeTree(dir / "t.zjf");
  {
    ZjfWriter w(dir / "more.zjf");
    w.entity(ent("S1", "A")).entity(ent("S2", "B")).entity(ent("S3", "C"));
    // S1's types first occur in the order Z, A, M, which is not alphabetical, so sorting the
    // groups by name would show. The first M row and one A row point at missing entities.
    w.relation("Z", "S1", "S2").relation("A", "S1", "S3").relation("Z", "S1", "S3");
    w.relation("A", "S1", "S9").relation("M", "S1", "S8").relation("M", "S1", "S2");
    w.relation("Z", "S3", "S1");
  }
  {
    // Ids given twice (each copy joins every row of its id), rows of ids that no entity has, an
    // empty parent id that names an entity, and a parent given only by a later row.
    ZjfWriter w(dir / "dup.zjf");
    w.entity(ent("S2", "B", "S3")).entity(ent("S1", "A", "S2")).entity(ent("S2", "C", "S7"));
    EntityRow last = ent("S3", "D", "");
    last.caption = "MOVE A TO B";
    w.entity(ent("", "E", "S1", "2")).entity(last);
    w.relation("R", "S1", "S2").relation("Q", "S2", "S1").relation("R", "S2", "S2");
    w.relation("Q", "S7", "S8").relation("R", "S8", "S2").relation("Q", "S1", "");
    w.attribute("S2", "N", "a").attribute("S9", "N", "lost").attribute("S2", "M", "b");
    w.attribute("", "N", "e");
  }
  {
    // Rows in an order of their own: relations by type, each type's rows and the attributes
    // shuffled, the first entity's rows last, self relations, ids given twice (the second copy
    // late) and rows of ids that no entity has, so the rows of an entity come early, late and
    // far apart.
    ZjfWriter w(dir / "scattered.zjf");
    auto id = [](unsigned k) { return "E" + std::to_string(k); };
    // k % 30 makes the rows 30 and 31 repeat the ids E0 and E1, this time with the type LATE.
    for (unsigned k = 0; k < 32; ++k) {
      EntityRow e = ent(id(k % 30), k < 30 ? "T" + std::to_string(k % 4) : "LATE");
      e.caption = "MOVE " + std::to_string(k) + " TO X";
      w.entity(e);
    }
    // A linear congruential generator with a fixed seed scatters the rows without relying on a
    // random source. The upper bits are used because the low bits of such a generator repeat after
    // short periods; the unsigned overflow is well defined.
    uint32_t seed = 7;
    auto next = [&seed](unsigned range) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % range;
    };
    for (const char* type : {"B", "A", "C"})
      for (unsigned k = 0; k < 40; ++k) {
        // from lies in 1 to 32. In about a third of the draws to equals it and gives a self
        // relation; otherwise it lies in 0 to 31. E0 is therefore never on the left in these rows.
        const unsigned from = 1 + next(32), to = next(3) == 0 ? from : next(32);
        w.relation(type, id(from), id(to)); // 30 and 31 name no entity
      }
    for (unsigned k = 0; k < 60; ++k)
      w.attribute(id(1 + next(31)), "N" + std::to_string(next(3)), std::to_string(k));
    // These are the only rows with E0 on the left, and its only attributes follow, so the first
    // entity's own rows stand at the very end of both tables.
    w.relation("Z", id(0), id(5)).relation("A", id(5), id(0)).relation("Z", id(0), id(0));
    w.attribute(id(0), "N", "last").attribute(id(0), "M", "very last");
  }
  // A walk of the entities alone builds the index that later walks join by as it reads the rows
  // (a walk that stops midway leaves nothing behind); the other walks build it first.
  for (const char* name : {"t.zjf", "more.zjf", "dup.zjf", "scattered.zjf"})
    for (bool entitiesFirst : {true, false}) {
      // Opened anew for each combination, because an index built by an earlier walk stays with the
      // object and would hide the difference between the two orders.
      ModelTableFile f;
      f.open(dir / name);
      auto key = [](const std::string& type, const std::string& id) { return type + ">" + id; };
      if (entitiesFirst) {
        int n = 0;
        std::unique_ptr<ModelTableCursor> list = f.entityList();
        struct Stop {};
        // The exception thrown by the callback must come out of forEachEntity() unchanged, and the
        // walk after it must again begin at the first row.
        EXPECT_THROW(f.forEachEntity([&](const ModelTableEntityDetails&) { throw Stop{}; }, 0),
                     Stop);
        f.forEachEntity(
            [&](const ModelTableEntityDetails& d) {
              ASSERT_FALSE(list->atEnd());
              EXPECT_EQ(rowText(d.entity), rowText(list->current())) << name;
              EXPECT_TRUE(d.attributes.empty() && d.left.empty() && d.right.empty());
              list->moveNext();
              ++n;
            },
            0);
        EXPECT_EQ(n, f.entityCount());
      }
      using D = ModelTableEntityDetails;
      // Every full walk, whatever parts it asks for; the parts it does not ask for stay empty.
      for (unsigned parts : {unsigned(D::kAll), unsigned(D::kAttributes), unsigned(D::kLeft),
                             unsigned(D::kRight), D::kLeft | D::kRight}) {
        int n = 0;
        // The cursor moves on once per callback and serves as the reference for the row order,
        // duplicates included.
        std::unique_ptr<ModelTableCursor> list = f.entityList();
        f.forEachEntity(
            [&](const ModelTableEntityDetails& d) {
              ASSERT_FALSE(list->atEnd());
              const ModelTableEntity& row = list->current();
              EXPECT_EQ(rowText(d.entity), rowText(row)) << name;
              list->moveNext();
              // This looks up by id alone, so for an id given twice it may return the other row.
              // Only the key is compared for that reason; the row itself was checked against the
              // cursor above.
              ModelTableEntity e = f.entityById(d.entity.entityId);
              EXPECT_EQ(d.entity.key(), e.key());
              EXPECT_EQ(d.attributes,
                        parts & D::kAttributes ? e.attributes() : decltype(e.attributes())())
                  << name << " " << e.entityId;
              for (bool left : {true, false}) {
                // want stays empty when this side was not asked for, so the comparison also fails
                // if the walk fills a part without being told to.
                std::vector<std::string> want, got;
                if (parts & (left ? D::kLeft : D::kRight))
                  for (auto& r : e.relations(left))
                    want.push_back(key(r.relType, keyText(r.entity) + "/" + r.entity.entityType +
                                                      "/" + r.entity.caption));
                for (auto& r : left ? d.left : d.right)
                  got.push_back(key(r.relType, r.fileId + ":" + r.entityId + "/" +
                                                   r.entityType + "/" + r.caption));
                EXPECT_EQ(got, want) << name << " " << e.entityId
                                     << (left ? " left" : " right") << " parts " << parts;
              }
              ++n;
            },
            parts);
        EXPECT_EQ(n, f.entityCount());
      }
      // A brief walk gives the same rows with the entity's ids and type alone.
      std::unique_ptr<ModelTableCursor> list = f.entityList();
      f.forEachEntity(
          [&](const ModelTableEntityDetails& d) {
            const ModelTableEntity& row = list->current();
            EXPECT_EQ(d.entity.ord, row.ord);
            // The expected text ends in a bare "|", which requires an empty caption even where the
            // stored one is not. The related entities are held to the same rule.
            EXPECT_EQ(keyText(d.entity) + "|" + d.entity.entityType + "|" + d.entity.caption,
                      keyText(row) + "|" + row.entityType + "|");
            EXPECT_EQ(d.attributes, row.attributes());
            auto related = row.relations(true);
            ASSERT_EQ(d.left.size(), related.size());
            for (size_t k = 0; k < related.size(); ++k)
              EXPECT_EQ(d.left[k].relType + "|" + d.left[k].entityId + "|" + d.left[k].caption,
                        related[k].relType + "|" + related[k].entity.entityId + "|");
            list->moveNext();
          },
          ModelTableEntityDetails::kAll | ModelTableEntityDetails::kBrief);
      // The cursor advanced once per callback, so standing at the end shows that the brief walk
      // left out no row.
      EXPECT_TRUE(list->atEnd());
    }
}

TEST(ModelTableFile, AFullWalkHoldsTablesWhoseRowsStandFarFromTheirEntities) {
  // The rows come in the reverse order of the entities, so reading them alongside the entities
  // would keep nearly all of them waiting: the walk holds these tables whole, and still gives
  // what each entity gives.
  TempDir dir;
  const int n = 25000;
  auto id = [](int k) { return "S" + std::to_string(k); };
  {
    ZjfWriter w(dir / "far.zjf");
    for (int k = 0; k < n; ++k) {
      EntityRow e = ent(id(k), k % 2 ? "A" : "B");
      e.caption = "C" + std::to_string(k);
      w.entity(e);
    }
    for (int k = n - 1; k >= 0; --k) {
      // NEXT and BACK together form a ring, in which 24999 leads back to 0. USES points at k / 2,
      // so ids below 12500 are used twice, for instance 5 by 10 and 11, and entity 0 uses itself.
      w.relation(k % 3 ? "NEXT" : "BACK", id(k), id((k + 1) % n));
      w.relation("USES", id(k), id(k / 2));
      // Line is given twice for each entity, so that repeated names and their order are checked as
      // well.
      for (const char* name : {"Line", "Name", "Line"})
        w.attribute(id(k), name, std::to_string(k));
    }
  }
  ModelTableFile f;
  f.open(dir / "far.zjf");
  auto text = [](const std::string& type, const std::string& id, const std::string& caption) {
    return type + ">" + id + "/" + caption;
  };
  int k = 0;
  f.forEachEntity([&](const ModelTableEntityDetails& d) {
    // Compares 25 of the 25000 entities (2, 1002, up to 24002), as the single reads are the costly
    // part. The increment sits in the condition so that k still counts the rows that are skipped.
    if (k++ % 1000 != 2)
      return;
    ModelTableEntity e = f.entityById(d.entity.entityId);
    EXPECT_EQ(d.attributes, e.attributes()) << e.entityId;
    for (bool left : {true, false}) {
      std::vector<std::string> want, got;
      for (auto& r : e.relations(left))
        want.push_back(text(r.relType, r.entity.entityId, r.entity.caption));
      for (auto& r : left ? d.left : d.right)
        got.push_back(text(r.relType, r.entityId, r.caption));
      EXPECT_EQ(got, want) << e.entityId << (left ? " left" : " right");
    }
  });
  EXPECT_EQ(k, n);
}

TEST(ModelTableFile, NumbersAreReadAsStoredWithAMarkWhereThereIsNone) {
  TempDir dir;
  {
    ZjfWriter w(dir / "n.zjf");
    w.entity(ent("S1", "P"));
    w.entity(ent("S2", "P"));
    // EntityRow can hold only integers and nulls, so the odd values go in by SQL, inside the
    // writer's open transaction. The columns have INTEGER affinity: SQLite stores 3.0 and '-4' as
    // integers, while 'abc' and 2.5 remain a text and a real.
    w.database().exec(
        "UPDATE TGS SET FromRow = 'abc', ToRow = NULL, FromCol = 2.5, ToCol = ' 12',"
        " FromSel = 3.0, SeqNo = '-4', NestLevel = '', OutToSel = '+-1', FileEnd = '+7'"
        " WHERE EntityId = 'S1'");
  }
  ModelTableFile f;
  ASSERT_TRUE(f.open(dir / "n.zjf"));
  // NULL and an empty text both read as "" and count as no number. ToSel is not in the UPDATE and
  // stands for an ordinary value, the default 0.
  struct Want {
    NumberField field;
    bool number;
    const char* text;
  } wants[] = {{kFromRow, false, "abc"}, {kToRow, false, ""},   {kFromCol, false, "2.5"},
               {kToCol, true, "12"},     {kFromSel, true, "3"}, {kSeqNo, true, "-4"},
               {kNestLevel, false, ""},  {kToSel, true, "0"},   {kOutToSel, false, "+-1"},
               {kFileEnd, true, "7"}};
  // The single read and the set-wise walk read numbers alike.
  std::vector<ModelTableEntity> readings{f.entityById("S1")};
  f.forEachEntity([&](const ModelTableEntityDetails& d) {
    if (d.entity.entityId == "S1")
      readings.push_back(d.entity);
  });
  ASSERT_EQ(readings.size(), 2u);
  for (const ModelTableEntity& e : readings)
    for (const Want& w : wants) {
      EXPECT_EQ(e.isNumber(w.field), w.number) << kNumberFieldNames[w.field];
      EXPECT_EQ(e.numberText(w.field), w.text) << kNumberFieldNames[w.field];
      // A value that is no number still gives 0 from number(), so only isNumber() tells it from a
      // stored 0.
      if (!w.number)
        EXPECT_EQ(e.number(w.field), 0) << kNumberFieldNames[w.field];
    }
  // The next entity read into the same storage has no marks left over.
  ModelTableEntity s2 = f.entityById("S2");
  EXPECT_EQ(s2.notNumbers, 0);
}

TEST(ModelTableFile, FileIdAndEntityIdStayApart) {
  TempDir dir;
  {
    ZjfWriter w(dir / "k.zjf");
    // Both ids contain a colon. Joined as one text they would read "1:x:x:y", which can be split
    // in several ways, so the key has to keep its two parts separate.
    w.entity(ent("x:y", "P", {}, "1:x"));
  }
  ModelTableFile f;
  ASSERT_TRUE(f.open(dir / "k.zjf"));
  ModelTableEntity e = f.entityById("x:y");
  EXPECT_EQ(ModelTableFile::fileIdOfKey(e.key()), "1:x");
  EXPECT_EQ(ModelTableFile::entityIdOfKey(e.key()), "x:y");
}

TEST(ModelTableFile, SaveKeepsTheFilesMode) {
  TempDir dir;
  writeTree(dir / "m.zjf");
  // 0640 differs both from the 0644 that a new file gets under the common umask 022 and from the
  // 0600 of mkstemp, so a save that lost the mode would be seen.
  std::filesystem::permissions(dir / "m.zjf", std::filesystem::perms(0640));
  ModelTableFile f;
  ASSERT_TRUE(f.open(dir / "m.zjf"));
  f.deleteEntity("S4");
  // Where the process may give files away (as root), the owner is kept too.
  const bool mayChown = geteuid() == 0 && chown((dir / "m.zjf").c_str(), 4321, 4321) == 0;
  f.save(dir / "m.zjf");
  EXPECT_EQ(std::filesystem::status(dir / "m.zjf").permissions(), std::filesystem::perms(0640));
  struct stat st {};
  ASSERT_EQ(stat((dir / "m.zjf").c_str(), &st), 0);
  // Checked only where the chown above succeeded; an ordinary user cannot give a file away, and
  // the test then covers the mode alone.
  if (mayChown) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
  f.save(dir / "new.zjf"); // a new file keeps the mode it is made with
  EXPECT_TRUE(std::filesystem::exists(dir / "new.zjf"));
}

TEST(ModelTableFile, WalFilesOfOtherToolsAreLeftAsFound) {
  TempDir dir;
  const std::filesystem::path p = dir / "w.zjf";
  writeTree(p);
  // Lists the side files in a fixed order, so the result can be compared with a plain vector.
  auto sideFiles = [&] {
    std::vector<std::string> out;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      if (std::filesystem::exists(p.string() + suffix))
        out.push_back(suffix);
    return out;
  };
  {
    platform::db::Database other(p, platform::db::Database::Mode::ReadWrite);
    // WAL mode is recorded in the database file and outlasts this connection. Closing the last
    // connection writes the WAL back and removes -wal and -shm, which the assertion after the
    // block relies on.
    other.exec("PRAGMA journal_mode=WAL");
  }
  ASSERT_TRUE(sideFiles().empty()); // the other tool closed its WAL
  {
    ModelTableFile f;
    ASSERT_TRUE(f.open(p));
    EXPECT_EQ(f.entityCount(), 5);
    // Checked while the file is still open and again after closing, since side files might exist
    // only for as long as a reader does.
    EXPECT_EQ(sideFiles(), std::vector<std::string>{});
  }
  EXPECT_EQ(sideFiles(), std::vector<std::string>{});
  // A tool that still has the file open keeps rows in its WAL: they are read and the WAL stays.
  platform::db::Database other(p, platform::db::Database::Mode::ReadWrite);
  // With automatic checkpoints off the deletion stays in the -wal file and the main file still
  // holds five rows, so a count of 4 proves that the WAL was read. This connection has to live to
  // the end of the test, because closing it would remove the WAL.
  other.exec("PRAGMA wal_autocheckpoint=0; DELETE FROM TGS WHERE EntityId = 'S5'");
  const auto walSize = std::filesystem::file_size(p.string() + "-wal");
  {
    ModelTableFile f;
    ASSERT_TRUE(f.open(p));
    EXPECT_EQ(f.entityCount(), 4);
  }
  // The same side files at the same size show that the reader neither wrote the WAL back and
  // truncated it nor added to it.
  EXPECT_EQ(sideFiles(), (std::vector<std::string>{"-wal", "-shm"}));
  EXPECT_EQ(std::filesystem::file_size(p.string() + "-wal"), walSize);
}
