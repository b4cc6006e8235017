// The daemons of a workspace object: components named in the Global options (LIST ID="Daemons",
// one CASE per daemon with TEXT NAME="ActiveX" holding the ProgID) that run while a job works.
// Daemons not marked OnDemand start once, with the first opened workspace; an on-demand one starts
// when a command asks for it by name. All are ended, last started first, with the workspace object.
#pragma once

#include "platform/automation/Collection.h"

#include <pugixml.hpp>

#include <string_view>

namespace strandel::workspace {

class Daemons {
public:
  // Starts every daemon that is not on demand, once for the lifetime of this object. A CASE of
  // the list without a NAME raises KsError after the daemons before it have started.
  void CallDaemons(const pugi::xml_node& globalOptions,
                   const platform::automation::DispatchPtr& workspace);
  // The running daemon of that name (names compare without regard to case here, but exactly in
  // the options), started when needed; nullptr when the options do not name it or its component
  // cannot be created.
  platform::automation::DispatchPtr Daemon(std::string_view name,
                                           const pugi::xml_node& globalOptions,
                                           const platform::automation::DispatchPtr& workspace);
  // Calls DeInit of every running daemon, last started first, and forgets them.
  void KillDaemons();

  size_t running() const { return list_.count(); }

private:
  platform::automation::Collection list_;
  bool called_ = false;
};

} // namespace strandel::workspace
