#include "sessiondiag/trace.h"

#include <gtest/gtest.h>

namespace vrel::sessiondiag {
namespace {

TEST(Trace, KeysInOrderWithTheirOmissions) {
  Trace begin;
  begin.utc = WallTime{} + std::chrono::seconds(1'765'000'000) + 500ms;
  begin.workerPid = 77;
  begin.id = 3;
  begin.operation = kOpen;
  begin.phase = kBegin;
  begin.owner = kOwnerUnknown;
  begin.sequence = 9;
  EXPECT_EQ(json::encode(begin).value(),
            R"({"utc":"2025-12-06T05:46:40.5Z","worker_pid":77,"id":3,"operation":"open","phase":"begin",)"
            R"("owner_pid":0,"owner":"unknown","sequence":9,"success":false})");

  Trace end = begin;
  end.phase = kEnd;
  end.format = 13;
  end.formats = {13, 49161};
  end.bytes = 12;
  end.count = 2;
  end.durationMs = 4;
  end.success = true;
  end.errorCode = 5;
  end.dropped = 40;
  const std::string text = json::encode(end).value();
  EXPECT_EQ(text,
            R"({"utc":"2025-12-06T05:46:40.5Z","worker_pid":77,"id":3,"operation":"open","phase":"end",)"
            R"("owner_pid":0,"owner":"unknown","sequence":9,"format":13,"formats":[13,49161],"bytes":12,"count":2,)"
            R"("duration_ms":4,"success":true,"error_code":5,"dropped":40})");
  EXPECT_EQ(json::decode<Trace>(text, json::kStrict).value(), end);
}

TEST(Trace, OwnerCategories) {
  struct Case {
    std::u16string image;
    std::string_view category;
  };
  const Case cases[] = {
      {u"C:\\Program Files\\Graphisoft\\ArchiCAD 27\\ARCHICAD.exe", kOwnerArchicad},
      {u"C:\\x\\archicad-starter.exe", kOwnerArchicad},
      {u"C:\\Program Files\\Vrel\\vrel-sync-node.exe", kOwnerVrel},
      {u"C:\\Program Files\\Vrel\\VREL-clipboard-agent.exe", kOwnerVrel},
      {u"C:\\Program Files\\Vrel\\VrelSyncNode-1.2.exe", kOwnerVrel},
      {u"C:\\Program Files\\Vrel\\VrelSyncNodeX.exe", kOwnerOther},
      {u"D:\\Vrel Fernlink.exe", kOwnerVrel},
      {u"C:\\Windows\\explorer.exe", kOwnerOther},
      {u"/usr/bin/archicad", kOwnerArchicad},
      {u"C:\\folder\\", kOwnerUnknown},
      {u"", kOwnerUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category));
    EXPECT_EQ(ownerCategory(c.image), c.category);
  }
}

}  // namespace
}  // namespace vrel::sessiondiag
