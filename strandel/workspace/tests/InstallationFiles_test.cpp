// The options documents the installation ships: pugixml writes them back byte for byte (so a
// document loaded and saved without changes stays as it was), each one is valid against the DTD
// beside it, and the Global options make the legacy program sources verifiable.
#include "platform/xml/Xml.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/valid.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
// The shipped tree, not the build's copy of it.
std::filesystem::path homeSource() {
  return std::filesystem::path(KESTRION_SOURCE_DIR) / "home";
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char* kDocuments[] = {"Data/Options.Global.xml", "Templates/Options/Options.User.xml",
                            "Templates/Options/Options.Workspace.xml",
                            "Templates/Options/Options.Project.xml"};
} // namespace

TEST(InstallationFiles, OptionsDocumentsAreInTheFormPugixmlWrites) {
  for (const char* name : kDocuments) {
    std::string text = readAll(homeSource() / name);
    pugi::xml_document doc;
    ASSERT_TRUE(platform::xml::loadText(doc, text)) << name;
    EXPECT_EQ(platform::xml::toText(doc), text) << name;
  }
}

TEST(InstallationFiles, OptionsDocumentsAreValidAgainstTheDtdBesideThem) {
  for (const char* name : kDocuments) {
    std::filesystem::path path = homeSource() / name;
    ASSERT_TRUE(std::filesystem::exists(path.parent_path() / "KSOptions.dtd")) << name;
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << name;
    xmlValidCtxtPtr ctxt = xmlNewValidCtxt();
    xmlDtdPtr dtd = xmlParseDTD(
        nullptr, reinterpret_cast<const xmlChar*>((path.parent_path() / "KSOptions.dtd").c_str()));
    ASSERT_NE(dtd, nullptr);
    EXPECT_EQ(xmlValidateDtd(ctxt, doc, dtd), 1) << name;
    xmlFreeDtd(dtd);
    xmlFreeValidCtxt(ctxt);
    xmlFreeDoc(doc);
  }
  EXPECT_EQ(readAll(homeSource() / "Data/KSOptions.dtd"),
            readAll(homeSource() / "Templates/Options/KSOptions.dtd"));
}

TEST(InstallationFiles, GlobalOptionsListTheSearchDaemonAndVerifyTheProgramSources) {
  pugi::xml_document doc;
  ASSERT_TRUE(platform::xml::loadFile(doc, homeSource() / "Data/Options.Global.xml"));
  EXPECT_TRUE(doc.select_node("//LIST[@ID='Daemons']"));
  // The code search's daemon, started when a search first asks for it.
  pugi::xpath_node_set daemons = doc.select_nodes("//LIST[@ID='Daemons']/CASE");
  ASSERT_EQ(daemons.size(), 1u);
  pugi::xml_node search = daemons.first().node();
  EXPECT_STREQ(search.attribute("NAME").value(), "TGSearchEngine");
  EXPECT_STREQ(search.select_node("TEXT[@NAME='ActiveX']/@VALUE").attribute().value(),
               "Truvaskel.TGSearchEngine");
  EXPECT_STREQ(search.select_node("BOOL[@NAME='OnDemand']/@VALUE").attribute().value(), "true");
  std::vector<std::string> verifiable;
  for (auto n : doc.select_nodes("//CASE[@ID='Inventory']/LIST/CASE/TEXT[@NAME='Verify']"))
    verifiable.push_back(n.node().parent().attribute("NAME").value());
  EXPECT_EQ(verifiable, (std::vector<std::string>{"COBOL", "PLI", "NATURAL", "JCL", "CL", "RPG",
                                                  "DDL", "BMS"}));
}
