// Fuzz target: any text as a program, run with a step bound against a sink that takes every
// output line, then the same text as an Eval expression. Script errors are expected; crashes,
// hangs and sanitizer reports are not.
#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/KsError.h"
#include "platform/script/ScriptEngine.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::automation;

class Sink : public Dispatch {
public:
  Variant invoke(std::string_view, CallKind, std::span<Variant> args) override {
    for (Variant& a : args)
      a = Variant(int32_t(1)); // exercise by-reference write-back
    return Variant("ok");
  }
  std::string typeName() const override { return "Sink"; }
};

constexpr uint64_t kSteps = 5000;
constexpr uint64_t kNestedSteps = 200;
int gEnginesLeft = 0;
// The engines a script made: one may hold another, or itself, in a variable (`e.UpdateVar "k", e`),
// a cycle that only clearing their memory ends.
std::vector<std::weak_ptr<platform::script::ScriptEngine>> gEngines;

void setup() {
  auto& registry = ComponentRegistry::instance();
  // No plug-ins from an installation folder: only the engine itself can be created.
  registry.setComponentFolder(std::filesystem::path("/nonexistent-kestrion-fuzz"));
  // Engines that a script creates get a small step bound and there are few of them per input,
  // so that the work of one input stays bounded however engines nest.
  registry.registerFactory(platform::script::kScriptEngineProgId, []() -> DispatchPtr {
    if (gEnginesLeft <= 0)
      throw KsError(err::CannotCreate, "fuzz", "Cannot create object");
    --gEnginesLeft;
    auto engine = std::make_shared<platform::script::ScriptEngine>();
    engine->setStepLimit(kNestedSteps);
    gEngines.push_back(engine);
    return engine;
  });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  gEnginesLeft = 20;
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::script::ScriptEngine engine;
  engine.setStepLimit(kSteps);
  auto sink = std::make_shared<Sink>();
  engine.updateVar("Sink", Variant(sink));
  engine.updateVar("_", Variant::missing());
  engine.setProgramText("Stream = Sink service \"Exec\"\r\noutput Stream\r\n" + text +
                        "\r\nclose Stream");
  try {
    engine.run();
  } catch (const KsError&) {
  }
  (void)engine.currentLine();
  (void)engine.currentLineNumber();
  try {
    engine.eval(text);
  } catch (const KsError&) {
  }
  engine.clearMemory();
  for (auto& made : gEngines)
    if (auto alive = made.lock())
      alive->clearMemory();
  gEngines.clear();
  return 0;
}
