// The writers of query outputs: CSV, recordset XML, ERD XML and a report through the report
// component "Parveline.QYReport". Each reads an executed query from its current record to its end
// and leaves it there; the caller clears it.
//
// The CSV, recordset XML and ERD files are written to a temporary file beside the output and
// renamed over it when complete, so a query that fails midway never leaves a truncated file under
// the output's name. Text is UTF-8 with CR LF line ends. The report component is given the output's
// absolute path and chooses its form by the extension.
#pragma once

#include "suite/repository/TsnQuery.h"

#include <string>
#include <string_view>

namespace strandel::commands {

// A double quote, the text with every double quote doubled, a double quote.
std::string CSVQuote(std::string_view text);

// Line 1 holds the field names of the first record, then one line per record; every value quoted.
void WriteCSV(suite::repository::tsnQuery& query, const std::string& outputName);
// <recordset file="..." name="..."> with one <record> of field elements per record. Field names
// must be XML names; values are escaped.
void WriteRecordsetXML(suite::repository::tsnQuery& query, const std::string& outputName,
                       const std::string& queryName);
// An ERD document with one element per record, named by its field Type, whose other fields are
// its attributes.
void WriteERD(suite::repository::tsnQuery& query, const std::string& outputName,
              const std::string& queryName);
// A report made by the component "Parveline.QYReport".
void WriteListReport(suite::repository::tsnQuery& query, const std::string& outputName,
                     const std::string& queryName);

// The writer that an output name's extension chooses, letter case ignored.
enum class QueryOutputKind { CSV, RecordsetXML, ERD, Report };
QueryOutputKind OutputKindOf(std::string_view outputName);
void WriteQueryOutput(suite::repository::tsnQuery& query, const std::string& outputName,
                      const std::string& queryName);

} // namespace strandel::commands
