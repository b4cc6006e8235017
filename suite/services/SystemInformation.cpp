// User and computer names.
#include "suite/services/SystemInformation.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace suite::services {

std::string SystemInformation::UserName() {
  // An empty USER counts as not set. The variable is looked up on each call; only the fallback
  // below is kept.
  if (const char* user = std::getenv("USER"); user && *user)
    return user;
  // The password file is read once per process.
  static const std::string fromPasswordFile = [] {
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    // A user without an entry gives result 0 with found null, so both are tested. The name lies in
    // buffer and must be copied before the lambda returns.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
      return std::string(found->pw_name);
    return std::to_string(::getuid());
  }();
  return fromPasswordFile;
}

std::string SystemInformation::ComputerName() {
  char buf[256] = {};
  // The zeroed last byte is never offered to gethostname, so even a name cut to fit is terminated.
  if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0])
    return "localhost";
  return buf;
}

} // namespace suite::services
