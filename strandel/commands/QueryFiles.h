// QDL files: XML files of named repository queries. Every "query" element, at any depth, is a query
// named by its attribute "name"; its "object" children are object descriptions in the query
// vocabulary, all added to one query. Nothing else of the file is read.
//
// These are the reading steps without the run log, so that the executor's commands and the fuzz
// target share them.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace strandel::commands {

// The path to load: a name without extension gets ".qdl"; the name itself, then the folder named
// by the environment variable StrandelQdl, then <home>/Scripts/GTV/QDL; the first file that
// exists wins, else the name itself.
std::string FindQDLFile(const std::string& fileName);

// The "name" attribute of a query, "" when it has none.
std::string QueryNameOf(const pugi::xml_node& query);
// Every query of the document in document order.
std::vector<pugi::xml_node> QueriesOf(const pugi::xml_document& doc);
// The query that a name chooses: "" the first one, else the first whose name equals the text
// exactly. Names are compared in code, so any text works. Raises a described error when there is
// no such query.
pugi::xml_node ChooseQuery(const pugi::xml_document& doc, std::string_view queryName);

// Evaluates the bracketed expressions of the element's attributes and those of its descendants in
// place. eval is given a script text literal: the value in double quotes with its own double
// quotes doubled, so the value can never end the literal and run as script code.
using TextEvaluator = std::function<std::string(const std::string& literal)>;
void ExpandExpressions(pugi::xml_node element, const TextEvaluator& eval);
// The script text literal of a value: "..." with "" for each double quote.
std::string ScriptTextLiteral(std::string_view value);

} // namespace strandel::commands
