// The DBA command's pieces that tests reach: the reader of point list files, the job parameter
// lookup and the command itself.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace strandel::commands {

class Executor;

// Reads records of ten fields. Fields are separated by commas or line ends, so a record may run
// over several lines; a field may be quoted (it may then hold commas); leading blanks are
// skipped, and blank lines hold no field. A record that cannot be read, or a last record that is
// short, comes back with a problem that names its line, and never with fields of another record.
class PointListReader {
public:
  static constexpr size_t kFields = 10;
  struct Record {
    std::vector<std::string> fields;
    int line = 0; // where it starts
  };
  explicit PointListReader(std::istream& in);
  // False at the end of the file. With a problem, the record is not to be used.
  bool next(Record& record, std::string& problem);

private:
  static bool splitFields(const std::string& line, std::vector<std::string>& fields,
                          std::string& error);
  std::istream& in_;
  std::vector<std::string> pending_;
  int line_ = 0;
};

// The value of a script variable of the running job ("Prm.Export"), "" when there is none.
std::string JobParameter(const std::string& name);

// The DBA command on a point list file.
void RunDBA(const std::string& fileName, Executor& executor);

} // namespace strandel::commands
