// SystemInformation: who runs the program and on which computer.
#pragma once

#include <string>

namespace suite::services {

class SystemInformation {
public:
  // The login name ($USER, else the password database, else the numeric id).
  static std::string UserName();
  // This computer's host name.
  static std::string ComputerName();
};

} // namespace suite::services
