// The file name checks of the report members: a name, a valid file part and one of the known
// extensions (compared whole, case ignored); on success the name is made absolute.
#pragma once

#include <initializer_list>
#include <string>

namespace strandel::commands::detail {

bool CheckReportFileName(std::string& fileName, std::initializer_list<const char*> extensions);

} // namespace strandel::commands::detail
