// User and computer names.
#include "suite/services/SystemInformation.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace suite::services {

std::string SystemInformation::UserName() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  return std::to_string(::getuid());
}

std::string SystemInformation::ComputerName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
  return buf;
}

} // namespace suite::services
