/*
 * Checks that each CreateRuntime call makes the runtime it returns the current singleton, that the
 * runtime keeps the addresses of the maps it was given, and that deleting the current one sets the
 * singleton pointer back to null.
 */
#include "analysis/clarune/ProgDFAInfo.h"

#include <gtest/gtest.h>

#include "analysis/clarune/RunTime/CLRuntime.h"

using namespace krnl;

TEST(ProgDFAInfo, CreateRuntimeReplacesTheSingleton) {
  NodeIntMap m1, m2;
  DeclSeqMap m3(CompareNodes, GetKeyFromNode);
  cl::ProgDFAInfo factory;
  EXPECT_EQ(factory.GetName(), String());
  CmnRuntime* first = factory.CreateRuntime(&m1, &m2, &m3);
  EXPECT_EQ(cl::CLRuntime::instance, first);
  EXPECT_EQ(first->GetAliasMap(), &m1);
  EXPECT_EQ(first->GetSecondMap(), &m2);
  EXPECT_EQ(first->GetDeclSequences(), &m3);
  EXPECT_EQ(first->GetTraceSwitch(), String("Off"));
  CmnRuntime* second = factory.CreateRuntime(&m1, nullptr, &m3);
  EXPECT_EQ(cl::CLRuntime::instance, second);
  EXPECT_EQ(second->GetSecondMap(), nullptr);
  delete second;
  EXPECT_EQ(cl::CLRuntime::instance, nullptr);
}
