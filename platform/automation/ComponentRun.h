// The frame of a component's Run: the step's answer, or -1 with the error's text as the message
// when the step raised; the answer also becomes the workspace's ReturnCode.
#pragma once

#include "platform/automation/Dispatch.h"
#include "platform/automation/KsError.h"

#include <cstdint>
#include <exception>
#include <string>

namespace platform::automation {

template <class Step>
int32_t RunComponentStep(const DispatchPtr& workspace, std::string& message, Step&& step) {
  message.clear();
  int32_t rc = -1;
  try {
    rc = step();
  } catch (const KsError& e) {
    message = e.description();
    rc = -1;
  } catch (const std::exception& e) {
    message = e.what();
    rc = -1;
  }
  letProperty(workspace, "ReturnCode", Variant(rc));
  return rc;
}

} // namespace platform::automation
