// Reading the model definition: the attribute types first, then the entity types with their
// attributes, then the inheritance links and the relations.
#include "quarrane/verifier/ModelInfo.h"

#include "platform/automation/Dispatch.h"

#include <cmath>
#include <cstdlib>

namespace quarrane::verifier {

namespace {
// Folded keys live only in index_. The entries keep the spelling they were added with, so messages
// show the model's own text.
std::string fold(std::string_view key) {
  return platform::automation::foldCase(std::string(key));
}
constexpr const char* kCrLf = "\r\n";
} // namespace

std::string trimBlanks(std::string_view s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos)
    return {};
  size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

// The index holds a position, not a pointer, so growth of the vector breaks no lookup. The
// position is taken before the append: with two entries present, the third is indexed as 2. On a
// refusal the value passed in is dropped.
template <class T> bool KeyedCollection<T>::add(std::string_view key, T value) {
  auto [it, added] = index_.emplace(fold(key), entries_.size());
  if (!added)
    return false;
  entries_.emplace_back(std::string(key), std::move(value));
  return true;
}

template <class T> const T* KeyedCollection<T>::find(std::string_view key) const {
  auto it = index_.find(fold(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

template <class T> T* KeyedCollection<T>::find(std::string_view key) {
  auto it = index_.find(fold(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// The member bodies stand in this source file, so each T used elsewhere needs its instantiation
// here, or the program does not link.
template class KeyedCollection<std::string>;
template class KeyedCollection<KeyedCollection<std::string>>;
template class KeyedCollection<RelationSides>;

namespace {

// Children as the reading counts them: elements, comments, processing instructions and text;
// blank text between elements is no child.
bool isChild(const pugi::xml_node& n) {
  switch (n.type()) {
  case pugi::node_element:
  case pugi::node_comment:
  case pugi::node_pi:
  case pugi::node_cdata:
    return true;
  case pugi::node_pcdata:
    return !trimBlanks(n.value()).empty();
  default:
    return false;
  }
}

bool isElement(const pugi::xml_node& n, const char* name) {
  return n.type() == pugi::node_element && std::string_view(n.name()) == name;
}

// Only a missing attribute raises; one that is present but empty passes and gives an empty text.
std::string required(const pugi::xml_node& n, const char* attr) {
  pugi::xml_attribute a = n.attribute(attr);
  if (!a)
    throw ModelDefinitionError(std::string("The model definition has a ") + n.name() +
                               " element without " + attr);
  return a.value();
}

} // namespace

// Turns the document's order around: from attributes listed under each type to types listed under
// each attribute key. A key is stored together with its first owner, so no owner list is empty,
// and passTGA relies on that when it quotes at(0). AttrOwners must be set before the call.
void ModelInfo::AddEntityAttribute(const std::string& typeId, const std::string& attrKey) {
  if (KeyedCollection<std::string>* owners = AttrOwners->find(attrKey)) {
    owners->add(typeId, typeId); // a repeat is refused
    return;
  }
  KeyedCollection<std::string> owners;
  owners.add(typeId, typeId);
  AttrOwners->add(attrKey, std::move(owners));
}

// The entity types with their attributes and the relations with the inheritance are two stages,
// each skipped when its result is already there. A second run on the same model therefore walks
// neither again until reset.
void ModelInfo::CollectModelInfo(const pugi::xml_document& doc) {
  pugi::xml_node root = doc.child("TESSAGRAMMODEL");
  if (!root)
    throw ModelDefinitionError("The model definition has no element TESSAGRAMMODEL");
  if (!EntityTypes) {
    KeyedCollection<std::string> attrKeys;
    // Only the leading run of ATTRTYPE elements counts. The first child of another kind ends it,
    // so an ATTRTYPE after an ENTITY declares nothing.
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
      if (!isChild(c))
        continue;
      if (!isElement(c, "ATTRTYPE"))
        break;
      std::string name = required(c, "NAME");
      pugi::xml_attribute key = c.attribute("KEY");
      // Maps NAME to KEY, or to NAME itself where KEY is absent. The owners are later filed under
      // the KEY.
      if (!attrKeys.add(name, key ? key.value() : name))
        throw ModelDefinitionError("The model definition declares the attribute type '" + name +
                                   "' twice");
    }
    KeyedCollection<std::string> types;
    if (!AttrOwners)
      AttrOwners.emplace();
    for (pugi::xml_node e : root.children("ENTITY")) {
      // An entity without ID is skipped whole, so its attributes go to no other type.
      pugi::xml_attribute idAttr = e.attribute("ID");
      if (!idAttr)
        continue;
      std::string id = trimBlanks(idAttr.value());
      // A repeated ID is refused here without an error, yet its ATTR elements are still read and
      // join those of the first.
      types.add(id, id);
      for (pugi::xml_node a : e.children("ATTR")) {
        pugi::xml_attribute nameAttr = a.attribute("NAME");
        if (!nameAttr)
          continue;
        if (const std::string* key = attrKeys.find(trimBlanks(nameAttr.value())))
          AddEntityAttribute(id, *key);
      }
    }
    // Set last: if an exception leaves this block, EntityTypes stays absent and the next call
    // reads the stage again.
    EntityTypes = std::move(types);
  }
  if (!RelSides) {
    RelSides.emplace();
    InheritPairs.emplace();
    RelNames.emplace();
    for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
      if (!isElement(e, "ENTITY"))
        continue;
      if (e.attribute("INHERITS")) {
        std::string pair =
            trimBlanks(required(e, "ID")) + kCrLf + trimBlanks(e.attribute("INHERITS").value());
        InheritPairs->add(pair, pair);
      }
      for (pugi::xml_node r = e.first_child(); r; r = r.next_sibling()) {
        if (!isElement(r, "REL"))
          continue;
        std::string relName = trimBlanks(required(r, "RELNAME"));
        RelNames->add(relName, relName);
        std::string side = trimBlanks(required(r, "SIDE"));
        std::string id = trimBlanks(required(e, "ID"));
        char* end = nullptr;
        // The whole text must be a number, and its floor must be 0 or 1: "0.5" is side 0, "1.9" is
        // side 1, while "2", "-0.5" (floor -1) and "1x" raise.
        double number = std::strtod(side.c_str(), &end);
        if (side.empty() || *end != '\0' ||
            (std::floor(number) != 0.0 && std::floor(number) != 1.0))
          throw ModelDefinitionError("The model definition gives the relation '" + relName +
                                     "' the side '" + side + "'");
        const bool sideOne = std::floor(number) == 1.0;
        // Partners: the REL elements from this one on, in this ENTITY and in the later ones.
        for (pugi::xml_node pe = e; pe; pe = pe.next_sibling()) {
          if (!isElement(pe, "ENTITY"))
            continue;
          for (pugi::xml_node p = pe == e ? r : pe.first_child(); p; p = p.next_sibling()) {
            if (!isElement(p, "REL"))
              continue;
            // Sides are numbers: "0" and "00" name the same side.
            std::string otherSide = trimBlanks(p.attribute("SIDE").value());
            char* otherEnd = nullptr;
            double other = std::strtod(otherSide.c_str(), &otherEnd);
            if (otherSide.empty() || *otherEnd != '\0' || std::floor(other) == std::floor(number) ||
                trimBlanks(p.attribute("RELNAME").value()) != relName)
              continue;
            std::string partner = trimBlanks(pe.attribute("ID").value());
            RelSides->add(relName,
                          sideOne ? RelationSides{partner, id} : RelationSides{id, partner});
          }
        }
      }
    }
    // Needs the direct pairs of the whole document, so it runs after the walk.
    BuildInheritance();
  }
}

// Closes the pairs over ancestors in place. With C-B and B-A, the entry C-B finds B-A by the
// prefix "B" plus separator and appends C-A. Both loops read size() anew, so appended pairs are
// extended in turn. Refused repeats make it end even on a cycle.
void ModelInfo::BuildInheritance() {
  if (!InheritPairs)
    return;
  for (size_t i = 0; i < InheritPairs->size(); ++i) {
    // A copy, because add below may move the entries while child and prefix are still being taken
    // from this one's data or used.
    const std::string entry = InheritPairs->at(i).first;
    size_t cut = entry.find(kCrLf);
    const std::string child = entry.substr(0, cut);
    const std::string prefix = entry.substr(cut + 2) + kCrLf;
    for (size_t j = 0; j < InheritPairs->size(); ++j) {
      const std::string& other = InheritPairs->at(j).first;
      if (other.compare(0, prefix.size(), prefix) != 0)
        continue;
      std::string pair = child + kCrLf + other.substr(prefix.size());
      InheritPairs->add(pair, pair);
    }
  }
}

// One lookup of the joined key, relying on the closure being built. A type is not listed as its
// own ancestor unless the links form a cycle, so callers test equality first.
bool ModelInfo::InheritsType(std::string_view type, std::string_view other) const {
  if (!InheritPairs)
    return false;
  return InheritPairs->contains(std::string(type) + kCrLf + std::string(other));
}

} // namespace quarrane::verifier
