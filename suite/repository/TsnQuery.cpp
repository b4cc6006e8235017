// Query descriptions compiled to SQL.
#include "suite/repository/TsnQuery.h"
#include "suite/repository/Schema.h"

#include "platform/xml/Xml.h"
#include "suite/repository/RepositoryErrors.h"

#include <re2/re2.h>

namespace suite::repository {

using pa::CallKind;
using pa::Variant;

namespace {

const char* kSource = "TsnApi.tsnQuery";

// Does not return, so a function with a result can end in this call, as switchValue does.
[[noreturn]] void queryError(const std::string& text) {
  raise(rerr::BadQuery, kSource, text);
}

// TypeName and RelationName columns hold ids; the record shows the model's name for them, which
// spares the statement a lookup per record.
enum class FieldKind { Integer, Text, Attribute, TypeName, RelationName };

// One column of the SELECT list: sql is its expression, name is what the record calls it, and kind
// tells fieldValueOf how to read the stored value. attrType counts for the kind Attribute alone;
// other kinds leave it at Text.
struct FieldColumn {
  std::string name;
  std::string sql;
  FieldKind kind;
  AttributeType attrType = AttributeType::Text;
};

// Reads a switch attribute. Missing or empty text means off, the words match in any letter case,
// and a number is on unless it is zero: "2" is on, "0" is off. Text that is neither a switch word
// nor a number raises.
bool switchValue(std::string_view text) {
  if (text.empty())
    return false;
  if (pa::equalsIgnoreCase(text, "true"))
    return true;
  if (pa::equalsIgnoreCase(text, "false"))
    return false;
  double d;
  if (Variant::parseNumber(text, d))
    return d != 0;
  queryError("Invalid switch '" + std::string(text) + "'");
}

// Splits a field list into (field, alias) pairs, in list order. "ID:Key, Name" gives (ID, Key) and
// (Name, Name), since a field without a colon is its own alias. Blank items are skipped, so an
// empty list or a trailing comma adds nothing, but an item with one side of the colon blank, such
// as "ID:", raises. Only the first colon splits: "Name:a:b" has the alias "a:b".
std::vector<std::pair<std::string, std::string>> parseFields(std::string_view list) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view item = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto trim = [](std::string_view s) {
      while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
      return std::string(s);
    };
    if (!trim(item).empty()) {
      size_t colon = item.find(':');
      std::string field = trim(item.substr(0, colon));
      std::string alias = colon == std::string_view::npos ? field : trim(item.substr(colon + 1));
      if (field.empty() || alias.empty())
        queryError("Invalid field list '" + std::string(list) + "'");
      out.emplace_back(field, alias);
    }
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
  }
  return out;
}

// A condition of a compiled description: where its values go, so that a description of the same
// structure binds its own values to the same SQL.
struct ConditionSite {
  size_t element; // among the conditions of the description, in document order
  std::vector<const EntityTypeData*> types;
  std::string alias;
  size_t first;    // parameters before its own
  std::string sql; // what it compiled to
};

// The elements of a description with a condition, in document order, and the key of its
// structure: element and attribute names and values, with each condition reduced to its shape.
void describe(const QueryElement& n, std::string& key, std::vector<const QueryElement*>& conds) {
  // Quotes and backslashes are escaped so that a value cannot end its own quoting and make two
  // different structures share one key.
  auto quoted = [&key](std::string_view text) {
    key += '"';
    for (char c : text) {
      if (c == '"' || c == '\\')
        key += '\\';
      key += c;
    }
    key += '"';
  };
  key += '<';
  key += n.name;
  for (const auto& [name, value] : n.attributes) {
    key += ' ';
    key += name;
    key += '=';
    // The key takes just the shape of a condition, which lets descriptions that differ in
    // condition values share compiled SQL. The values are fetched again through conds. An empty
    // condition leaves no entry there, in step with Compiler::object, which compiles nothing for
    // it.
    if (name == "cond") {
      quoted(conditionShape(value));
      if (!value.empty())
        conds.push_back(&n);
    } else {
      quoted(value);
    }
  }
  key += '>';
  for (const auto& c : n.children)
    describe(*c, key, conds);
  key += "</>";
}

} // namespace

// One object description compiled: the SQL, its bound values, and where the values of the
// scope and of the conditions go.
struct CompiledQuery {
  std::vector<FieldColumn> fields;
  std::string sql;      // ordered
  std::string countSql; // the number of its records
  std::vector<SqlValue> binds;
  std::vector<size_t> scopeSlots;
  std::vector<ConditionSite> sites;
  size_t conditions = 0;
};

namespace {

// Builds the SQL of one object description.
class Compiler {
public:
  // The conditions have to come from describe on the same element tree that root receives, because
  // object finds a condition's position by comparing element addresses. The list is held by
  // reference and must outlive the compiler.
  Compiler(Store& store, int64_t scopeFolder, const std::vector<const QueryElement*>& conds)
      : store_(store), model_(*store.model()), scope_(scopeFolder), conds_(conds) {}

  SqlBuilder b;
  std::vector<FieldColumn> fields;
  std::string joins;
  std::vector<std::string> where;
  std::vector<std::string> order;
  std::vector<size_t> scopeSlots;
  std::vector<ConditionSite> sites;

  // The root object has the fixed alias o0, which execute relies on when it writes the FROM clause
  // and the trailing id and type columns.
  void root(const QueryElement& n) {
    if (n.name != "object")
      queryError("A query description starts with an object element, not '" + n.name + "'");
    object(n, "o0", joins, where, &fields, true);
  }

  // One counter serves both letters, and it starts at 1, so a first relation gives r1 and o2 and
  // nothing collides with the root's o0. Names depend on the description's structure alone, which
  // keeps the SQL of equal structures equal.
  std::string newAlias(char c) { return std::string(1, c) + std::to_string(++aliases_); }

  // Compiles an object element and, through relatedRows and relationFrom, what is nested in it.
  // The parameters joins, where and fields hide the members of the same name: a subquery passes
  // its own lists so that its joins and conditions stay inside it. The builder b, scopeSlots and
  // sites are shared by the whole statement, so parameters are numbered in the order of
  // compilation, which differs from their order in the SQL text. A null fields means that no
  // columns are wanted.
  void object(const QueryElement& n, const std::string& alias, std::string& joins,
              std::vector<std::string>& where, std::vector<FieldColumn>* fields, bool ordered) {
    std::vector<const EntityTypeData*> types;
    bool anyType = true;
    std::string type = n.attribute("type");
    if (!type.empty()) {
      anyType = false;
      // An exact type name is tried first; only when the model has no such type is the text taken
      // as a pattern. The pattern must match a whole type name, in any letter case, so "Pro" does
      // not select "Process" while "Pro.*" does.
      if (auto t = model_.entityType(type)) {
        types.push_back(&t->data());
      } else {
        // Matched in time linear in the name, whatever the pattern: a query file's pattern
        // cannot make the query backtrack without end.
        re2::RE2::Options options;
        options.set_case_sensitive(false);
        options.set_log_errors(false);
        const re2::RE2 re(type, options);
        if (!re.ok())
          queryError("'" + type + "' is neither an entity type nor a valid regular expression");
        for (const auto& e : model_.data().entityTypes)
          if (re2::RE2::FullMatch(e.name, re))
            types.push_back(&e);
      }
      // A pattern that matches no type is not an error: the constant 0 makes the WHERE clause
      // false and the query returns no records.
      if (types.empty()) {
        where.push_back("0");
      } else {
        std::string in;
        for (const auto* t : types)
          in += (in.empty() ? "" : ", ") + b.param(int64_t(t->id));
        where.push_back(alias + ".type_id IN (" + in + ")");
      }
    }
    // The switch has an effect only when execute was given a scope folder. It then keeps objects
    // with a BelongsTo relation straight to that folder; objects in folders below it do not
    // qualify.
    if (switchValue(n.attribute("switch")) && scope_ != 0) {
      if (!store_.belongsTo())
        queryError("The model has no relation BelongsTo");
      // The definition's parameter is taken first, as a separate step, so that b.size() is then
      // the index of the folder's value. Building both parameters inside the expression below
      // would leave scopeSlots pointing at the definition id, and bindValues would overwrite that.
      std::string def = b.param(int64_t(store_.belongsTo()->id));
      scopeSlots.push_back(b.size());
      where.push_back("EXISTS (SELECT 1 FROM relation s WHERE s.obj0 = " + alias +
                      ".id AND s.def_id = " + def + " AND s.obj1 = " + b.param(scope_) + ")");
    }
    ConditionScope scope{model_, anyType ? std::vector<const EntityTypeData*>{} : types, alias};
    if (std::string cond = n.attribute("cond"); !cond.empty()) {
      // Taken before the condition compiles, since bindValues later restarts the numbering from
      // this count to get the same SQL text.
      size_t first = b.size();
      std::string sql = compileCondition(cond, scope, b);
      size_t element = 0;
      while (element < conds_.size() && conds_[element] != &n)
        ++element;
      // The site keeps its own copy of the SQL; this has to come before the next line, which moves
      // the string away.
      sites.push_back({element, scope.types, alias, first, sql});
      where.push_back(std::move(sql));
    }
    if (ordered)
      order.push_back(alias + ".id");

    for (const auto& childPart : n.children) {
      const QueryElement& child = *childPart;
      if (child.name != "related")
        queryError("An object element holds related elements, not '" + child.name + "'");
      std::string mode = child.attribute("mode");
      // Without a mode, a related element adds joined rows to the result; count adds one number
      // column; has, and, or become conditions that add neither rows nor columns.
      if (mode.empty())
        relatedRows(child, alias, joins, where, fields, ordered);
      else if (pa::equalsIgnoreCase(mode, "count")) {
        std::string sql = "(SELECT count(*) FROM " + relationFrom(child, alias) + ")";
        std::string name = "Count";
        // The column takes the alias of the first listed field: "Type:Links" and "Links" both name
        // it Links, and an empty list leaves Count.
        auto list = parseFields(child.attribute("fields"));
        if (!list.empty())
          name = list.front().second;
        if (fields)
          fields->push_back({name, sql, FieldKind::Integer});
      } else {
        where.push_back(filter(child, alias));
      }
    }

    if (!fields)
      return;
    // An object's own columns come after those of its related elements. For a root with the field
    // Name, a related element with Type:Rel and a partner with ID, the record's order is ID, Rel,
    // Name. Lookup by name takes the first match, so on equal names the partner's column wins.
    for (const auto& item : parseFields(n.attribute("fields"))) {
      const std::string& field = item.first;
      const std::string& as = item.second;
      if (pa::equalsIgnoreCase(field, "ID"))
        fields->push_back({as, alias + ".id", FieldKind::Integer});
      else if (pa::equalsIgnoreCase(field, "Name"))
        fields->push_back({as, alias + ".name", FieldKind::Text});
      else if (pa::equalsIgnoreCase(field, "Type"))
        fields->push_back({as, alias + ".type_id", FieldKind::TypeName});
      else {
        // Without a type, the first entity type in model order that has the attribute supplies its
        // id and value type; otherwise just the selected types are searched. The field names ID,
        // Name and Type are taken before this, so an attribute with such a name is not reachable
        // here.
        const AttributeData* a = nullptr;
        auto search = [&](const EntityTypeData& e) {
          for (const auto& x : e.attributes)
            if (pa::equalsIgnoreCase(x.name, field))
              return &x;
          // The cast gives both returns of the lambda the same type; a bare nullptr would make its
          // return type ambiguous.
          return static_cast<const AttributeData*>(nullptr);
        };
        if (anyType)
          for (const auto& e : model_.data().entityTypes) {
            if ((a = search(e)))
              break;
          }
        else
          for (const auto* e : types)
            if ((a = search(*e)))
              break;
        if (!a)
          queryError("'" + field + "' is not an attribute of " +
                     (type.empty() ? "any entity type" : type));
        fields->push_back(
            {as, attributeValueSql(b, alias, a->attributeId), FieldKind::Attribute, a->type});
      }
    }
  }

  std::vector<RelationPath> paths(const QueryElement& rel) {
    auto p = model_.resolveSelector(rel.attribute("selector"));
    return p;
  }

  std::string defList(const std::vector<RelationPath>& p) {
    std::string in;
    for (const auto& x : p)
      in += (in.empty() ? "" : ", ") + b.param(int64_t(x.definition->id));
    // IN (NULL) is true for no row, so a selector that resolves to no definition finds no
    // relations instead of producing invalid SQL.
    return in.empty() ? "NULL" : in;
  }

  // " AND r.def_id IN (...)", or nothing when the selector takes every definition.
  std::string defFilter(const std::string& r, const std::vector<RelationPath>& p) {
    // The test compares counts, so it relies on the selector listing a definition at most once.
    if (p.size() == model_.data().relations.size())
      return "";
    return " AND " + r + ".def_id IN (" + defList(p) + ")";
  }

  // Returns the object element inside a related element, or null when it has no children; the
  // callers then accept any partner object. A second child, or one that is not an object, raises.
  const QueryElement* partnerOf(const QueryElement& rel) {
    const QueryElement* partner = nullptr;
    for (const auto& c : rel.children) {
      if (c->name != "object" || partner)
        queryError("A related element holds exactly one object element");
      partner = c.get();
    }
    return partner;
  }

  // Adds a relation and its partner object to the row source. These are inner joins: an object
  // with three matching relations yields three records, and one with none yields no record. Two
  // such related elements side by side multiply, so 3 and 2 relations give 6 records.
  void relatedRows(const QueryElement& rel, const std::string& alias, std::string& joins,
                   std::vector<std::string>& where, std::vector<FieldColumn>* fields,
                   bool ordered) {
    auto p = paths(rel);
    // The start side of the first path is used for the whole join, so the paths of one selector
    // have to share it. With side 0 the current object is obj0 and the partner obj1; with side 1
    // they change places.
    int side = p.empty() ? 0 : p.front().startSide;
    std::string r = newAlias('r'), o = newAlias('o');
    const char* near = side == 0 ? "obj0" : "obj1";
    const char* far = side == 0 ? "obj1" : "obj0";
    joins += " JOIN relation " + r + " ON " + r + "." + near + " = " + alias + ".id" +
             defFilter(r, p) + " JOIN object " + o + " ON " + o + ".id = " + r + "." + far;
    if (ordered) {
      // The relation's far column is the partner's id; ordering by it lets the relation index
      // deliver the records in order, with no sort per query.
      order.push_back(r + ".def_id");
      order.push_back(r + "." + far);
    }
    if (const QueryElement* partner = partnerOf(rel))
      object(*partner, o, joins, where, fields, ordered);
    if (!fields)
      return;
    for (const auto& [field, as] : parseFields(rel.attribute("fields"))) {
      if (!pa::equalsIgnoreCase(field, "Type"))
        queryError("A related element delivers the field Type, not '" + field + "'");
      fields->push_back({as, r + ".def_id", FieldKind::RelationName});
    }
  }

  // "relation r JOIN object o ... WHERE ..." of a relation subquery from alias.
  std::string relationFrom(const QueryElement& rel, const std::string& alias) {
    auto p = paths(rel);
    int side = p.empty() ? 0 : p.front().startSide;
    std::string r = newAlias('r'), o = newAlias('o');
    const char* near = side == 0 ? "obj0" : "obj1";
    const char* far = side == 0 ? "obj1" : "obj0";
    std::string subJoins;
    std::vector<std::string> subWhere{r + "." + near + " = " + alias + ".id" + defFilter(r, p)};
    if (const QueryElement* partner = partnerOf(rel))
      object(*partner, o, subJoins, subWhere, nullptr, false);
    std::string sql = "relation " + r + " JOIN object " + o + " ON " + o + ".id = " + r + "." +
                      far + subJoins + " WHERE ";
    for (size_t i = 0; i < subWhere.size(); ++i)
      sql += (i ? " AND " : "") + subWhere[i];
    return sql;
  }

  // Turns a has, and, or element into one SQL condition, calling itself for the parts of and and
  // or. Parts that would deliver rows or a count are refused, because they have no truth value to
  // combine.
  std::string filter(const QueryElement& rel, const std::string& alias) {
    std::string mode = rel.attribute("mode");
    if (pa::equalsIgnoreCase(mode, "has"))
      return "EXISTS (SELECT 1 FROM " + relationFrom(rel, alias) + ")";
    bool isAnd = pa::equalsIgnoreCase(mode, "and");
    if (!isAnd && !pa::equalsIgnoreCase(mode, "or"))
      queryError("Unknown related mode '" + mode + "'");
    std::string sql;
    for (const auto& cp : rel.children) {
      const QueryElement& c = *cp;
      std::string childMode = c.attribute("mode");
      if (c.name != "related" || childMode.empty() || pa::equalsIgnoreCase(childMode, "count"))
        queryError("'" + mode + "' combines has, and, or elements only");
      sql += (sql.empty() ? "" : (isAnd ? " AND " : " OR ")) + filter(c, alias);
    }
    // The parentheses keep an OR group together when the caller joins it to other conditions with
    // AND. An empty group takes the neutral value: an empty and is true, an empty or is false.
    return sql.empty() ? (isAnd ? "1" : "0") : "(" + sql + ")";
  }

private:
  Store& store_;
  const RepositoryModel& model_;
  int64_t scope_;
  const std::vector<const QueryElement*>& conds_;
  int aliases_ = 0;
};

// The compiled description with the values of this one; false when its conditions do not
// compile to the SQL of the compiled one (then it is compiled afresh).
bool bindValues(const CompiledQuery& q, const RepositoryModel& model,
                const std::vector<const QueryElement*>& conds, int64_t folder,
                std::vector<SqlValue>& binds) {
  if (conds.size() != q.conditions)
    return false;
  // The copy already holds the type and relation ids, which the structure fixes. Only the folder
  // and the condition values are replaced. On a false return binds may be partly overwritten, and
  // execute then replaces it as a whole.
  binds = q.binds;
  for (size_t slot : q.scopeSlots)
    binds[slot] = folder;
  for (const auto& site : q.sites) {
    if (site.element >= conds.size())
      return false;
    // Numbering continues from the count at which the condition was first compiled. If five
    // parameters preceded it, its values go to binds[5] onwards, and the text can equal the stored
    // SQL only when the numbers agree.
    SqlBuilder b(site.first);
    ConditionScope scope{model, site.types, site.alias};
    if (compileCondition(conds[site.element]->attribute("cond"), scope, b) != site.sql ||
        b.size() > binds.size())
      return false;
    for (size_t i = 0; i < b.binds().size(); ++i)
      binds[site.first + i] = b.binds()[i];
  }
  return true;
}

// Converts one column by its kind. A type or relation id that the model does not know gives Null,
// the same as a missing value, so one unknown id does not stop the reading of the record.
Variant fieldValueOf(const platform::db::Statement& st, int col, const FieldColumn& f,
                     const RepositoryModel& model) {
  if (st.isNull(col))
    return Variant::null();
  switch (f.kind) {
  case FieldKind::TypeName: {
    auto t = model.entityTypeById(st.getInt(col));
    return t ? Variant(t->name()) : Variant::null();
  }
  case FieldKind::RelationName: {
    auto d = model.relationDefinitionById(st.getInt(col));
    return d ? Variant(d->name()) : Variant::null();
  }
  case FieldKind::Integer:
    return columnValue(st, col, AttributeType::Integer);
  case FieldKind::Text:
    return Variant(st.getText(col));
  case FieldKind::Attribute:
    return columnValue(st, col, f.attrType);
  }
  return Variant::null();
}

} // namespace

// One object description, run. The first rows are read ahead into a bounded buffer, so a small
// result is counted without a second statement; a larger one is counted by a count(*) query.
struct tsnQuery::Plan {
  struct Row {
    std::vector<Variant> values;
    int64_t rootId;
    int32_t rootType;
  };
  static constexpr size_t kReadAhead = 512;

  // Declared before the statement, so it is destroyed after it: the plan keeps the store alive for
  // as long as it holds a statement of that store.
  std::shared_ptr<Store> store;
  std::shared_ptr<const CompiledQuery> query;
  std::vector<SqlValue> binds;
  platform::db::Statement st;
  bool live = false; // the statement may have further rows
  std::vector<Row> ahead;
  size_t aheadPos = 0;
  Row row;

  // Hands the statement back under the SQL text it was taken with, so that a later run of the same
  // description can take it again. This happens whenever plans_ is cleared, also when the records
  // were not read to the end.
  ~Plan() {
    if (store && query)
      store->returnStatement(query->sql, std::move(st));
  }

  const std::vector<FieldColumn>& fields() const { return query->fields; }

  // Reads the next row from the statement into out. Once the statement has ended, live stays false
  // and it is not stepped again. The column layout is the one execute writes: the fields, then the
  // root's id and type, so with three fields these are columns 3 and 4.
  bool read(Row& out) {
    if (!live)
      return false;
    if (!st.step()) {
      live = false;
      return false;
    }
    const auto& f = fields();
    const RepositoryModel& model = *store->model();
    out.values.clear();
    out.values.reserve(f.size());
    for (size_t i = 0; i < f.size(); ++i)
      out.values.push_back(fieldValueOf(st, static_cast<int>(i), f[i], model));
    out.rootId = st.getInt64(static_cast<int>(f.size()));
    out.rootType = st.getInt(static_cast<int>(f.size() + 1));
    return true;
  }

  // Opens the statement and reads ahead; returns the number of rows.
  int64_t open() {
    st = store->takeStatement(query->sql);
    bindAll(st, binds);
    live = true;
    Row r;
    // The moved-from row can be reused because read clears its values before filling them.
    while (ahead.size() < kReadAhead && read(r))
      ahead.push_back(std::move(r));
    // A result of 511 rows reaches its end inside the loop and is counted from the buffer. With
    // exactly 512 the loop stops before the end is seen, so live is still true and the count query
    // runs.
    if (!live)
      return static_cast<int64_t>(ahead.size());
    auto count = store->takeStatement(query->countSql);
    // The count statement wraps the same SELECT, parameters included, so it takes the same bound
    // values.
    bindAll(count, binds);
    int64_t n = count.step() ? count.getInt64(0) : 0;
    store->returnStatement(query->countSql, std::move(count));
    return n;
  }

  // Serves the buffered rows first, then reads straight from the statement, which open left just
  // behind the last buffered row. Records thus keep the order of the SQL.
  bool next() {
    if (aheadPos < ahead.size()) {
      row = std::move(ahead[aheadPos++]);
      if (aheadPos == ahead.size()) {
        ahead.clear();
        aheadPos = 0;
      }
      return true;
    }
    return read(row);
  }
};

// ---- QueryElement, QueryNode ----

const std::string* QueryElement::find(std::string_view name) const {
  for (const auto& a : attributes)
    if (a.first == name)
      return &a.second;
  return nullptr;
}

// A missing attribute reads as empty text; use find where the difference matters. The pointer is
// into the element and lives no longer than it.
const char* QueryElement::attribute(std::string_view name) const {
  const std::string* v = find(name);
  return v ? v->c_str() : "";
}

// Copies the element into a tree of its own, so the XML document may go away afterwards. Child
// nodes that are not elements, such as text and comments, are dropped. It recurses once per level,
// which is why addObject checks the depth first.
std::shared_ptr<const QueryElement> QueryElement::fromXml(const pugi::xml_node& element) {
  auto e = std::make_shared<QueryElement>();
  e->name = element.name();
  for (auto a : element.attributes())
    e->attributes.emplace_back(a.name(), a.value());
  for (auto c : element.children())
    if (c.type() == pugi::node_element)
      e->children.push_back(fromXml(c));
  return e;
}

void QueryElement::appendTo(pugi::xml_node parent) const {
  auto e = parent.append_child(name.c_str());
  for (const auto& [n, v] : attributes)
    e.append_attribute(n.c_str()).set_value(v.c_str());
  for (const auto& c : children)
    c->appendTo(e);
}

QueryNode::QueryNode(std::shared_ptr<const QueryElement> part) : part_(std::move(part)) {}

std::shared_ptr<QueryNode> QueryNode::fromElement(const pugi::xml_node& element) {
  return std::make_shared<QueryNode>(QueryElement::fromXml(element));
}

// The XML form is built on first use and then kept; it cannot go stale because the part is const.
// The returned node points into that document and is valid only while this QueryNode exists.
pugi::xml_node QueryNode::element() const {
  if (!doc_) {
    doc_ = std::make_unique<pugi::xml_document>();
    part_->appendTo(*doc_);
  }
  return doc_->first_child();
}

Variant QueryNode::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const pa::MemberTable<QueryNode> table =
      pa::MemberTable<QueryNode>()
          .property("baseName", [](QueryNode& n) { return Variant(n.part()->name); })
          .property("nodeName", [](QueryNode& n) { return Variant(n.part()->name); })
          .property("tagName", [](QueryNode& n) { return Variant(n.part()->name); })
          .property("xml",
                    [](QueryNode& n) {
                      return Variant(platform::xml::toText(n.element(), pugi::format_raw));
                    })
          .method("getAttribute", 1, 1, [](QueryNode& n, std::span<Variant> a) {
            // Uses find and not attribute, so a script gets Null for an absent attribute and empty
            // text for one that is set but empty.
            const std::string* v = n.part()->find(a[0].toText());
            return v ? Variant(*v) : Variant::null();
          });
  return table.invoke(*this, member, kind, args);
}

Variant QueryField::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const pa::MemberTable<QueryField> table =
      pa::MemberTable<QueryField>()
          .property("Name", [](QueryField& f) { return Variant(f.name_); })
          .property("Value", [](QueryField& f) { return f.value_; })
          .property("Text", [](QueryField& f) { return Variant(f.text()); });
  return table.invoke(*this, member, kind, args);
}

// ---- tsnQuery ----

tsnQuery::tsnQuery(std::shared_ptr<Store> store) : store_(std::move(store)) {}
// Defaulted here, where Plan is a complete type, because destroying plans_ destroys the plans.
tsnQuery::~tsnQuery() = default;

// Drops the descriptions along with the results. execute drops just the results, so running it
// again without clear repeats the same descriptions, and objects added in between join them.
void tsnQuery::clear() {
  description_.clear();
  plans_.clear();
  planIndex_ = 0;
  active_ = false;
}

namespace {
// A description method given an empty reference (a part that built no element, such as a
// script's description list with too many arguments) would quietly run without that part.
void refuseEmptyReferences(std::string_view method, std::span<const Variant> args) {
  for (const Variant& v : args)
    if (v.isObject() && !v.object())
      queryError(std::string(method) +
                 " received an empty reference in place of a description element (a description "
                 "part that built no element, such as a list of more than nine arguments)");
}

// Returns null for an empty reference as well as for a plain value, so it cannot tell a missing
// part from a failed one; refuseEmptyReferences has to run before it for that.
std::shared_ptr<QueryNode> nodeOf(const Variant& v) {
  if (!v.isObject() || !v.object())
    return nullptr;
  auto n = std::dynamic_pointer_cast<QueryNode>(v.object());
  if (!n)
    queryError("A query description part must be an element that a query method made");
  return n;
}
} // namespace

// Builds an object element. The cond argument may be text or a related element; an element becomes
// the first child, ahead of those in related, and leaves the cond attribute empty. Parts are
// shared with the nodes passed in, not copied.
std::shared_ptr<QueryNode> tsnQuery::object(bool switchOn, std::string_view type,
                                            std::string_view fields, const Variant& cond,
                                            std::span<const Variant> related) {
  auto e = std::make_shared<QueryElement>();
  e->name = "object";
  std::string condText;
  std::vector<std::shared_ptr<QueryNode>> children;
  if (auto n = nodeOf(cond))
    children.push_back(n);
  else if (!cond.isOmitted() && !cond.isNull() && !cond.isObject())
    condText = cond.toText();
  // The four attributes are written in a fixed order, even when empty. describe puts attributes
  // into the key as they come, so a fixed order lets equal calls find the same compiled query.
  e->attributes.reserve(4);
  e->attributes.emplace_back("switch", switchOn ? "true" : "false");
  e->attributes.emplace_back("type", type);
  e->attributes.emplace_back("fields", fields);
  e->attributes.emplace_back("cond", std::move(condText));
  for (const auto& r : related)
    if (auto n = nodeOf(r))
      children.push_back(n);
  for (const auto& n : children) {
    if (n->part()->name != "related")
      queryError("Object takes related elements, not '" + n->part()->name + "'");
    e->children.push_back(n->part());
  }
  return std::make_shared<QueryNode>(std::move(e));
}

std::shared_ptr<QueryNode> tsnQuery::related(std::string_view mode, std::string_view selector,
                                             std::string_view fields, const Variant& object) {
  auto e = std::make_shared<QueryElement>();
  e->name = "related";
  // The attribute is left out for an empty mode; the compiler reads its absence as a request for
  // joined rows.
  if (!mode.empty())
    e->attributes.emplace_back("mode", mode);
  e->attributes.emplace_back("selector", selector);
  e->attributes.emplace_back("fields", fields);
  if (auto n = nodeOf(object)) {
    if (n->part()->name != "object")
      queryError("Related takes an object element, not '" + n->part()->name + "'");
    e->children.push_back(n->part());
  }
  return std::make_shared<QueryNode>(std::move(e));
}

// Builds an and or or group without looking at the kind of its parts; Compiler::filter checks them
// when the query is executed.
std::shared_ptr<QueryNode> tsnQuery::combine(std::string_view mode,
                                             std::span<const Variant> parts) {
  auto e = std::make_shared<QueryElement>();
  e->name = "related";
  e->attributes.emplace_back("mode", mode);
  for (const auto& p : parts)
    if (auto n = nodeOf(p))
      e->children.push_back(n->part());
  return std::make_shared<QueryNode>(std::move(e));
}

void tsnQuery::addObject(const pugi::xml_node& element) {
  if (!element || std::string_view(element.name()) != "object")
    queryError("AddObject takes an object element");
  // Descriptions are read and compiled recursively; a file nested without bound must not
  // exhaust the stack.
  constexpr int kMaxDepth = 100;
  int depth = 0;
  // Walks the tree without recursion, down to a first child where there is one, otherwise on to
  // the next sibling. The root has depth 0, so a node at depth 100 passes and one at 101 raises.
  // The check has to finish before fromXml below, which does recurse.
  for (pugi::xml_node n = element; n;) {
    if (pugi::xml_node child = n.first_child()) {
      n = child;
      if (++depth > kMaxDepth)
        queryError("The object description is nested deeper than " + std::to_string(kMaxDepth) +
                   " elements");
      continue;
    }
    // Climbs until a node has a next sibling, reducing depth with each step. Stopping at element
    // keeps the walk from going on to siblings of the element itself.
    while (n && n != element && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    n = n && n != element ? n.next_sibling() : pugi::xml_node();
  }
  description_.push_back(QueryElement::fromXml(element));
}

void tsnQuery::addObject(const std::shared_ptr<QueryNode>& node) {
  if (!node || node->part()->name != "object")
    queryError("AddObject takes an object element");
  description_.push_back(node->part());
}

// Runs the added descriptions in order, one plan each, and returns the sum of their record counts.
// A plan reuses compiled SQL when the store has some for the same structure, and compiles
// otherwise. The old results go before anything else can fail, so after an error the query stands
// at its end instead of on a stale record. An empty scope gives folder 0, which means no
// restriction.
int64_t tsnQuery::execute(std::string_view scope) {
  store_->check();
  plans_.clear();
  planIndex_ = 0;
  active_ = false;
  int64_t folder = scope.empty() ? 0 : folderIdFromText(*store_, scope, kSource);
  int64_t total = 0;
  std::string key;
  std::vector<const QueryElement*> conds;
  for (const auto& root : description_) {
    // A scope adds a condition to the SQL, so runs with and without one need separate keys. The
    // folder id is a bound value and stays out of the key: folders 12 and 40 share one statement.
    key.assign(folder ? "scope" : "all");
    conds.clear();
    describe(*root, key, conds);
    auto plan = std::make_unique<Plan>();
    plan->store = store_;
    plan->query = store_->compiledQuery(key);
    if (plan->query && !bindValues(*plan->query, *store_->model(), conds, folder, plan->binds))
      plan->query = nullptr;
    if (!plan->query) {
      Compiler c(*store_, folder, conds);
      c.root(*root);
      auto q = std::make_shared<CompiledQuery>();
      std::string select;
      for (const auto& f : c.fields)
        select += f.sql + ", ";
      // These two columns follow the fields in each plan, as Plan::read expects, even if the
      // description asks for no fields.
      select += "o0.id, o0.type_id";
      std::string unordered = "SELECT " + select + " FROM object o0" + c.joins;
      if (!c.where.empty()) {
        unordered += " WHERE ";
        for (size_t i = 0; i < c.where.size(); ++i)
          unordered += (i ? " AND " : "") + c.where[i];
      }
      // The order list cannot be empty, since the root is compiled as ordered and adds o0.id.
      q->sql = unordered + " ORDER BY ";
      for (size_t i = 0; i < c.order.size(); ++i)
        q->sql += (i ? ", " : "") + c.order[i];
      // Counting does not depend on order, so the wrapped SELECT leaves out ORDER BY.
      q->countSql = "SELECT count(*) FROM (" + unordered + ")";
      q->fields = std::move(c.fields);
      q->binds = c.b.binds();
      q->scopeSlots = std::move(c.scopeSlots);
      q->sites = std::move(c.sites);
      q->conditions = conds.size();
      plan->binds = q->binds;
      plan->query = q;
      store_->keepCompiledQuery(key, std::move(q));
    }
    plans_.push_back(std::move(plan));
    total += plans_.back()->open();
  }
  startPlan();
  return total;
}

// Moves to the next record, passing over plans that are empty or used up. It serves both the first
// record after execute and each later step. At the end planIndex_ equals the number of plans and
// active_ is false, which is why the accessors test active_ before they index plans_.
void tsnQuery::startPlan() {
  active_ = false;
  while (planIndex_ < plans_.size()) {
    if (plans_[planIndex_]->next()) {
      active_ = true;
      return;
    }
    ++planIndex_;
  }
}

void tsnQuery::moveNext() {
  if (!active_)
    return;
  store_->check();
  startPlan();
}

// Taken from the plan of the current record: with several descriptions the fields can change from
// one record to the next.
size_t tsnQuery::fieldCount() const {
  return active_ ? plans_[planIndex_]->fields().size() : 0;
}

const std::string& tsnQuery::fieldName(size_t i) const {
  if (!active_ || i >= plans_[planIndex_]->fields().size())
    throw pa::KsError(pa::err::SubscriptOutOfRange, kSource, "Subscript out of range");
  return plans_[planIndex_]->fields()[i].name;
}

Variant tsnQuery::fieldValue(size_t i) const {
  if (!active_ || i >= plans_[planIndex_]->row.values.size())
    throw pa::KsError(pa::err::SubscriptOutOfRange, kSource, "Subscript out of range");
  return plans_[planIndex_]->row.values[i];
}

// The first column with the name wins, in any letter case. At the end of the query there is no
// record to search, so this raises as well.
Variant tsnQuery::field(std::string_view name) const {
  if (active_) {
    const Plan& p = *plans_[planIndex_];
    for (size_t i = 0; i < p.fields().size(); ++i)
      if (pa::equalsIgnoreCase(p.fields()[i].name, name))
        return p.row.values[i];
  }
  raise(rerr::UnknownName, kSource, "The record has no field '" + std::string(name) + "'");
}

// Builds the object from the root id and type kept in the row. The name is read from the database
// now, because the record need not contain it; an object deleted since its row was read raises
// ObjectNotFound.
std::shared_ptr<RepositoryObject> tsnQuery::current() {
  if (!active_)
    raise(rerr::ObjectNotFound, kSource, "The query is at its end");
  const Plan::Row& p = plans_[planIndex_]->row;
  auto type = store_->model()->entityTypeById(p.rootType);
  auto& st = store_->statement("SELECT name FROM object WHERE id = ?1");
  st.bind(1, p.rootId);
  if (!type || !st.step())
    raise(rerr::ObjectNotFound, kSource, "Object #" + std::to_string(p.rootId) + " does not exist");
  auto obj = std::make_shared<RepositoryObject>(store_, p.rootId, &type->data(), st.getText(0));
  // Ends the read on the store's statement; it has to follow getText, which needs the current row.
  st.reset();
  return obj;
}

Variant tsnQuery::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using Self = tsnQuery;
  using A = std::span<Variant>;
  auto text = [](A a, size_t i) {
    Variant v = pa::argOr(a, i, "");
    return v.isNull() || v.isObject() ? std::string() : v.toText();
  };
  auto nodeArg = [](A a, size_t i) { return i < a.size() ? a[i] : Variant(); };
  // Built on the first call and shared by later ones, so the lambdas capture text and nodeArg by
  // value; references would dangle after that first call.
  static const pa::MemberTable<Self> table =
      pa::MemberTable<Self>()
          .method("Clear", 0, 0,
                  [](Self& q, A) {
                    q.clear();
                    return Variant();
                  })
          .method("Object", 0, 9,
                  [text, nodeArg](Self& q, A a) {
                    refuseEmptyReferences("Object", a);
                    Variant sw = pa::argOr(a, 0, false);
                    bool on = sw.isNull() ? false : sw.toBool();
                    // After switch, type, fields and condition, the limit of nine arguments leaves
                    // room for five related elements.
                    std::span<const Variant> rest =
                        a.size() > 4 ? a.subspan(4) : std::span<const Variant>();
                    return Variant(q.object(on, text(a, 1), text(a, 2), nodeArg(a, 3), rest));
                  })
          .method("Related", 1, 3,
                  [text, nodeArg](Self& q, A a) {
                    refuseEmptyReferences("Related", a);
                    return Variant(q.related("", text(a, 0), text(a, 1), nodeArg(a, 2)));
                  })
          .method("HasRelated", 1, 3,
                  [text, nodeArg](Self& q, A a) {
                    refuseEmptyReferences("HasRelated", a);
                    return Variant(q.related("has", text(a, 0), text(a, 1), nodeArg(a, 2)));
                  })
          .method("CountRelated", 1, 3,
                  [text, nodeArg](Self& q, A a) {
                    refuseEmptyReferences("CountRelated", a);
                    return Variant(q.related("count", text(a, 0), text(a, 1), nodeArg(a, 2)));
                  })
          .method("CondAnd", 0, -1,
                  [](Self& q, A a) {
                    refuseEmptyReferences("CondAnd", a);
                    return Variant(q.combine("and", a));
                  })
          .method("CondOr", 0, -1,
                  [](Self& q, A a) {
                    refuseEmptyReferences("CondOr", a);
                    return Variant(q.combine("or", a));
                  })
          .method("AddObject", 1, 1,
                  [](Self& q, A a) {
                    refuseEmptyReferences("AddObject", a);
                    // Text is parsed as XML into a local document, which may end here because
                    // addObject copies what it needs. Empty text without a root element is refused
                    // by addObject.
                    if (a[0].isString()) {
                      pugi::xml_document doc;
                      auto r = platform::xml::loadText(doc, a[0].str());
                      if (!r)
                        queryError("Invalid object description: " + r.reason);
                      q.addObject(doc.document_element());
                    } else {
                      auto n = nodeOf(a[0]);
                      if (!n)
                        queryError("AddObject takes an object element");
                      q.addObject(n);
                    }
                    return Variant();
                  })
          .method("Execute", 0, 2,
                  [text](Self& q, A a) {
                    int64_t n = q.execute(text(a, 0));
                    // A count up to 2147483647 is returned as a 32-bit integer, a larger one as
                    // 64-bit. A second argument, when given, receives the same value.
                    Variant count = n <= INT32_MAX ? Variant(static_cast<int32_t>(n)) : Variant(n);
                    if (a.size() >= 2)
                      a[1] = count;
                    return count;
                  })
          .property("EOF", [](Self& q) { return Variant(q.eof()); })
          .method("MoveNext", 0, 0,
                  [](Self& q, A) {
                    q.moveNext();
                    return Variant();
                  })
          .property("Current", [](Self& q) { return Variant(q.current()); })
          .raw("Fields", [](Self& q, CallKind, A a) {
            if (!a.empty()) {
              if (a[0].isString())
                return Variant(std::make_shared<QueryField>(a[0].str(), q.field(a[0].str())));
              // Positions start at 0. A negative number becomes a huge size_t, which the range
              // check in fieldName turns into the subscript error.
              size_t i = static_cast<size_t>(a[0].toInt64());
              return Variant(std::make_shared<QueryField>(q.fieldName(i), q.fieldValue(i)));
            }
            auto c = pa::Collection::make();
            for (size_t i = 0; i < q.fieldCount(); ++i) {
              auto f = std::make_shared<QueryField>(q.fieldName(i), q.fieldValue(i));
              // When two columns share a name, the later one is added without a key, so it can
              // still be reached by position and the collection keeps the full number of fields.
              if (!c->addUnique(Variant(f), f->name()))
                c->add(Variant(f));
            }
            return Variant(c);
          });
  return table.invoke(*this, member, kind, args);
}

} // namespace suite::repository
