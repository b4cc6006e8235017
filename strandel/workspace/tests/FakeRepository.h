// A small in-memory repository that answers the members the workspace object calls, so its life
// cycle can be tested with failures the real one does not produce on demand.
#pragma once

#include "platform/automation/Dispatch.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace strandel::workspace::testing {

using namespace platform::automation;

// Held by reference in each fake object and repository a test builds, so it must outlive them. A
// test sets the failure switches before the call it checks and reads the rest afterwards.
struct FakeState {
  // Member names as the caller spelled them, recorded by FakeRepositoryDatabase alone; calls to
  // the objects and the object repository leave no trace here.
  std::vector<std::string> calls;
  bool failCreate = false;
  // Handed back through the fifth argument of Open; any value but 0 also keeps the repository
  // closed.
  int32_t openResult = 0;
  DispatchPtr workspace;
};

class FakeObject : public Dispatch {
public:
  FakeObject(std::string type, int64_t id, std::string name, FakeState& state)
      : type_(std::move(type)), id_(id), state_(state) {
    // The name lives among the ordinary values, so find() sees a later SetValue of "Name" as a
    // rename. Keys in this map are case-sensitive, unlike member names.
    values_["Name"] = std::move(name);
  }
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "Id"))
      return Variant(type_ + "#" + std::to_string(id_));
    // The map lookup adds an empty entry for an unknown name, so reading a value that was never
    // set gives "" instead of an error.
    if (equalsIgnoreCase(member, "Value"))
      return Variant(values_[args[0].toText()]);
    if (equalsIgnoreCase(member, "BeginUpdate"))
      return Variant();
    if (equalsIgnoreCase(member, "SetValue")) {
      // The object is already in the repository's list when this throws, because CreateObject
      // stores it before any value is set.
      if (state_.failCreate)
        throw KsError(5, "FakeObject", "update refused");
      values_[args[0].toText()] = args[1].toText();
      return Variant();
    }
    if (equalsIgnoreCase(member, "Update"))
      return Variant();
    raiseNotSupported("FakeObject", member);
  }
  std::string typeName() const override { return "RepositoryObject"; }
  std::map<std::string, std::string> values_;

private:
  std::string type_;
  int64_t id_;
  FakeState& state_;
};

// The repository's database as far as the workspace uses it: transactions, which the fake keeps
// nothing of.
class FakeDatabase : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant>) override {
    for (const char* m : {"BeginTrans", "CommitTrans", "Rollback"})
      if (equalsIgnoreCase(member, m))
        return Variant();
    raiseNotSupported("FakeDatabase", member);
  }
  std::string typeName() const override { return "Database"; }
};

class FakeObjectRepository : public Dispatch {
public:
  explicit FakeObjectRepository(FakeState& state) : state_(state) {}
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    // Only the name in args[1] is compared; the type in args[0] plays no part in the lookup.
    if (equalsIgnoreCase(member, "ObjectExists"))
      return Variant(find(args[1].toText()) != nullptr);
    if (equalsIgnoreCase(member, "FindObject")) {
      if (auto o = find(args[1].toText()))
        return Variant(o);
      throw KsError(0x80040100, "FindObject", "No FOLDER named " + args[1].toText());
    }
    if (equalsIgnoreCase(member, "ObjectFromId")) {
      for (auto& o : objects)
        if (o->invoke("Id", CallKind::Get, {}).toText() == args[0].toText())
          return Variant(o);
      throw KsError(0x80040100, "ObjectFromId", "No object " + args[0].toText());
    }
    if (equalsIgnoreCase(member, "Database"))
      return Variant(std::make_shared<FakeDatabase>());
    if (equalsIgnoreCase(member, "CreateObject")) {
      // Ids count from 1 and stay unique because nothing is ever taken out of the list: the first
      // folder answers "FOLDER#1", the next object gets 2.
      auto o = std::make_shared<FakeObject>(args[1].toText(), int64_t(objects.size() + 1),
                                            args[0].toText(), state_);
      objects.push_back(o);
      return Variant(o);
    }
    raiseNotSupported("FakeObjectRepository", member);
  }
  std::string typeName() const override { return "ObjectRepository"; }
  // Returns the first object whose name matches without regard to case, or null.
  std::shared_ptr<FakeObject> find(const std::string& name) {
    for (auto& o : objects)
      if (equalsIgnoreCase(o->values_["Name"], name))
        return o;
    return nullptr;
  }
  std::vector<std::shared_ptr<FakeObject>> objects;

private:
  FakeState& state_;
};

class FakeRepositoryDatabase : public Dispatch {
public:
  explicit FakeRepositoryDatabase(FakeState& state)
      : state_(state), repository_(std::make_shared<FakeObjectRepository>(state)) {}
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    // Recorded before the member is examined, so refused and unknown calls are listed too.
    state_.calls.push_back(std::string(member));
    if (equalsIgnoreCase(member, "Workspace")) {
      if (kind == CallKind::Set || kind == CallKind::Let) {
        // Assigning anything that is not an object clears the stored workspace.
        state_.workspace = args[0].isObject() ? args[0].object() : nullptr;
        return Variant();
      }
      return Variant(state_.workspace);
    }
    if (equalsIgnoreCase(member, "Open")) {
      // The call itself returns normally even when opening fails; the caller learns of it from
      // args[4], so it has to pass at least five arguments.
      open_ = state_.openResult == 0;
      args[4] = Variant(state_.openResult);
      return Variant();
    }
    if (equalsIgnoreCase(member, "Close"))
      return open_ = false, Variant();
    if (equalsIgnoreCase(member, "Repository")) {
      // Holds before a successful Open and again after Close.
      if (!open_)
        throw KsError(91, "Repository", "The repository is not open");
      return Variant(repository_);
    }
    raiseNotSupported("FakeRepositoryDatabase", member);
  }
  std::string typeName() const override { return "RepositoryDatabase"; }
  const std::shared_ptr<FakeObjectRepository>& objects() const { return repository_; }

private:
  FakeState& state_;
  // Made once with the database object, so objects created in it survive a Close and a new Open of
  // the same instance.
  std::shared_ptr<FakeObjectRepository> repository_;
  bool open_ = false;
};

} // namespace strandel::workspace::testing
