// The receive folders' room: the quota over the three folders, the free-space margin, at most
// two reservations, and folders that are missing or are links.
#include "engine/transfer/receive_space.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing_files.h"
#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"

namespace vrel::engine {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kGiB = int64_t{1} << 30;


std::string refusal(const Result<SpaceReservation>& r) { return r ? std::string("accepted") : r.error().text(); }

class ReceiveSpaceTest : public ::testing::Test {
 protected:
  fs::path folder(std::string_view name) const { return fs::path(data.path()) / std::string(name); }

  TempFolder data;
  uint64_t freeBytes = uint64_t{1} << 50;
  ReceiveSpace space{data.path(), [this](const std::string&) -> Result<uint64_t> { return freeBytes; }};
  const Context ctx = Context::background();
};

TEST_F(ReceiveSpaceTest, TheQuotaCountsTheThreeFoldersTogether) {
  SKIP_ON_WINDOWS("a file grown to a size is not sparse there: this would write 19.5 GiB");
  writeSparse(folder(kClipboardTransfersFolder) / "copy-1" / "a", 10 * kGiB);
  writeSparse(folder(kFilesReceivedFolder) / "copy-2" / "b", 9 * kGiB);
  writeSparse(folder(kDragTransfersFolder) / "copy-3" / "deep" / "c", kGiB / 2);
  EXPECT_EQ(refusal(space.reserve(ctx, kGiB * 6 / 10, 20)), kErrQuotaReached);
  EXPECT_EQ(refusal(space.reserve(ctx, kGiB / 2, 0)), "accepted");  // 0 counts as 20
  // The quota is the setting's, read at every reservation.
  EXPECT_EQ(refusal(space.reserve(ctx, 0, 19)), kErrQuotaReached);
}

TEST_F(ReceiveSpaceTest, RoomHeldByRunningReceptionsCounts) {
  auto first = space.reserve(ctx, 12 * kGiB, 20);
  ASSERT_TRUE(first);
  EXPECT_EQ(refusal(space.reserve(ctx, 9 * kGiB, 20)), kErrQuotaReached);
  first->release();
  EXPECT_EQ(refusal(space.reserve(ctx, 9 * kGiB, 20)), "accepted");
}

TEST_F(ReceiveSpaceTest, AtMostTwoReceptionsHoldRoomAndEachGivesItBackOnce) {
  auto first = space.reserve(ctx, 100, 20);
  auto second = space.reserve(ctx, 100, 20);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(refusal(space.reserve(ctx, 0, 20)), kErrReceptionsBusy);
  EXPECT_EQ(refusal(space.reserve(ctx, -1, 20)), kErrReceptionsBusy);
  first->release();
  first->release();
  auto third = space.reserve(ctx, 0, 20);
  EXPECT_TRUE(third);
  EXPECT_EQ(refusal(space.reserve(ctx, 0, 20)), kErrReceptionsBusy);
  {
    SpaceReservation gone = std::move(*second);
  }
  EXPECT_EQ(refusal(space.reserve(ctx, 0, 20)), "accepted");
}

TEST_F(ReceiveSpaceTest, TheDiskKeepsOneGibibyteFree) {
  freeBytes = 2'000'000'000;
  EXPECT_EQ(refusal(space.reserve(ctx, 1'500'000'000, 20)),
            "espace disque insuffisant : 2.0 Go disponibles, 1.5 Go à recevoir");
  auto held = space.reserve(ctx, 2'000'000'000 - kGiB, 20);
  EXPECT_EQ(refusal(held), "accepted");
  // What running receptions hold is asked of the disk too.
  EXPECT_EQ(refusal(space.reserve(ctx, 1, 20)), "espace disque insuffisant : 2.0 Go disponibles, 0.9 Go à recevoir");
}

TEST_F(ReceiveSpaceTest, MissingFoldersAreEmptyAndALinkedFolderRefusesEverything) {
  SKIP_ON_WINDOWS("making a symbolic link takes a privilege a user does not have");
  EXPECT_EQ(refusal(space.reserve(ctx, 0, 20)), "accepted");
  fs::create_directories(fs::path(data.path()) / "ailleurs");
  fs::create_directory_symlink(fs::path(data.path()) / "ailleurs", folder(kFilesReceivedFolder));
  EXPECT_EQ(refusal(space.reserve(ctx, 0, 20)), kErrUnsafeFolder);
}

TEST(CacheBytes, CountsFilesBelowTheFolder) {
  TempFolder root;
  const fs::path cache = fs::path(root.path()) / "cache";
  EXPECT_EQ(cacheBytes(Context::background(), cache.string()).value_or(-1), 0);
  writeSparse(cache / "copy-1" / "a", 1000);
  writeSparse(cache / "copy-1" / "sub" / "b", 24);
  EXPECT_EQ(cacheBytes(Context::background(), cache.string()).value_or(-1), 1024);

  CancelSource ended(Context::background());
  ended.cancel();
  auto cancelled = cacheBytes(ended.context(), cache.string());
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(kCancelled));
}

TEST(CacheBytes, CountsALinkWithoutFollowingIt) {
  SKIP_ON_WINDOWS("making a symbolic link takes a privilege a user does not have");
  TempFolder root;
  const fs::path cache = fs::path(root.path()) / "cache";
  writeSparse(cache / "copy-1" / "a", 1000);
  writeSparse(fs::path(root.path()) / "outside" / "big", 1 << 20);
  fs::create_directory_symlink(fs::path(root.path()) / "outside", cache / "link");
  const auto linkSize = static_cast<int64_t>((fs::path(root.path()) / "outside").string().size());
  EXPECT_EQ(cacheBytes(Context::background(), cache.string()).value_or(-1), 1000 + linkSize);
}

TEST(AvailableDiskBytes, AsksTheFileSystem) {
  TempFolder root;
  auto free = availableDiskBytes(root.path());
  ASSERT_TRUE(free) << free.error().text();
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(availableDiskBytes(std::string("a\0b", 3)));
  EXPECT_FALSE(availableDiskBytes(root.path() + "/absent"));
}

}  // namespace
}  // namespace vrel::engine
