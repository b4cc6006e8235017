// Festrun3.KSLog: the workspace log, kept in the workspace's repository database so that it moves
// with the workspace. A series groups the entries of one method run (SeriesStart ... SeriesFinish);
// entries record the method, return code, object and message with their time.
#pragma once

#include "platform/automation/Dispatch.h"
#include "platform/db/Sqlite.h"

#include <optional>

namespace suite::components {

class WorkspaceLog : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Festrun3.KSLog";

  // Opens the log of the workspace folder's Tamsel.mdb (never creating the database); false when
  // it cannot be opened.
  bool OpenDB(const std::string& workspaceFolder);
  void CloseDB();
  bool isOpen() const { return db_.isOpen(); }
  void SeriesStart(const std::string& method);
  void SeriesFinish(int32_t returnCode);
  void Add(const std::string& method, int32_t returnCode, const std::string& objectId,
           const std::string& message);

  // OpenDB(KSWS), CloseDB, SeriesStart(method), SeriesFinish(rc), Add(method, rc, id, message).
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "KSLog"; }

private:
  platform::db::Database& open();

  platform::db::Database db_;
  std::optional<int64_t> series_;
};

} // namespace suite::components
