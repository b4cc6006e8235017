// Stand-ins for the diagram engines. Each draws from the repository of the workspace it is given:
// "Tarquenz.TiveskaEngine" the call diagram of the program a source produces (its Calls closure),
// "Harsovend.WZEngine" one batch-application diagram per JCL of the current project (the programs
// it Runs and their Calls), "Jeltafron.FQEngine" the closure of one object over every relation it
// has. The diagram is DOT text that we write; for an output ending in .svg it is drawn by
// Graphviz's dot, run with an argument vector. "Oskelmar.Server" lists the formats: dot always,
// svg when dot is installed. The flowchart engines refuse with -1.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <string>
#include <vector>

namespace suite::components {

// A diagram: its nodes (id text, label) and edges (from, to, label), each once.
struct Diagram {
  struct Node {
    std::string id, label;
  };
  struct Edge {
    std::string from, to, label;
  };
  std::string title;
  std::vector<Node> nodes;
  std::vector<Edge> edges;
};

// The DOT text of a diagram; every name is quoted, so nothing in it can change the graph.
std::string DotText(const Diagram& diagram);
// Writes the diagram to the file: DOT for .dot and .gv, SVG through dot for .svg; "" when it is
// written, else why not. The file appears whole or not at all.
std::string WriteDiagram(const Diagram& diagram, const std::string& file);
// Whether Graphviz's dot can be run.
bool DotInstalled();

void registerDiagramEngines(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
