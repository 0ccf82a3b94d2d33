/*
 * Drives ReplaceFileContents against real files in a test directory, with a TestFileOps that makes
 * a chosen step fail. The fixture writes a fresh target before each test; a test then injects a
 * fault, saves, and looks at the returned bool, the bytes, the inode and whether a copy is left.
 * The inode tells the two ways of saving apart: a rename over the target gives it a new one, a
 * rewrite in place keeps it. Tests that go through several cases use a new TestFileOps for each,
 * so no fault or spent write budget reaches the next.
 */
#include "replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fixed_names.h"
#include "test_dir.h"
#include "test_file_ops.h"

namespace {

// 39 bytes against the 48 of kNew, so an in-place save has to find room for 9 bytes past the old
// end.
const char kOld[] = "old contents, longer than the new ones\n";
const char kNew[] = "a much longer new contents, which grow the file\n";

// Gives 0 when the file cannot be examined, so two failed lookups compare equal.
ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One failing step of a save, by the TestFileOps switch it sets.
struct Fault {
  const char* step;
  int error;
};

// The write steps set only a byte budget and leave fault.error unused. A step name that matches
// nothing here sets no fault, and the save would then run undisturbed.
void Inject(TestFileOps* ops, const Fault& fault) {
  const std::string step = fault.step;
  if (step == "create") ops->createErrno = fault.error;
  if (step == "open target") ops->openTargetErrno = fault.error;
  if (step == "first write") ops->writeBudget = 0;
  if (step == "write midway") ops->writeBudget = 5;
  if (step == "fsync") ops->fsyncErrno = fault.error;
  if (step == "rename") ops->renameErrno = fault.error;
  if (step == "fchown") ops->fchownErrno = fault.error;
  if (step == "fchmod") ops->fchmodErrno = fault.error;
  if (step == "setxattr") ops->setXattrErrno = fault.error;
  if (step == "fallocate") ops->fallocateErrno = fault.error;
  if (step == "ftruncate") ops->ftruncateErrno = fault.error;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = dir.Path("settings.ini");
    copy = target + NFTEST_TEMP_SUFFIX;
    WriteFile(target, kOld);
    // Every file on a file system with extended attributes carries one,
    // so that copying them is a step of every save.
    xattrs = setxattr(target.c_str(), "user.nftest", "kept", 4, 0) == 0;
  }

  // A second name for the target: the save must then rewrite it in place.
  void AddHardLink() { ASSERT_EQ(link(target.c_str(), dir.Path("other-name").c_str()), 0); }

  TestDir dir;
  TestFileOps ops;
  std::string target;
  std::string copy;
  // False where the file system refuses user attributes; the checks and cases that depend on one
  // are then skipped.
  bool xattrs = false;
};

TEST_F(ReplaceFileTest, ReplacesTheFileWithASyncedCopy) {
  const ino_t before = Inode(target);
  ASSERT_TRUE(ReplaceFileContents(target, kNew, ops));
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_NE(Inode(target), before) << "rewritten in place, not replaced";
  EXPECT_FALSE(Exists(copy));
}

// The errors at the copy's steps are ones KeepsFileAsItIs accepts, so the save must end without
// trying the in-place rewrite. A target that cannot be opened fails earlier, before a copy is
// made, whatever the error is unless ENOENT.
TEST_F(ReplaceFileTest, LackOfRoomReadOnlyOrIoErrorLeavesTargetUntouched) {
  static const Fault cases[] = {
      {"create", ENOSPC}, {"create", EROFS},  {"create", EDQUOT},       {"first write", ENOSPC},
      {"write midway", ENOSPC}, {"fsync", EIO}, {"rename", EIO},       {"rename", ENOSPC},
      {"open target", EROFS}, {"open target", EACCES}, {"open target", EPERM},
  };
  for (const Fault& fault : cases) {
    SCOPED_TRACE(testing::Message() << fault.step << ": " << strerror(fault.error));
    WriteFile(target, kOld);
    // Taken after WriteFile, so that only the save itself can account for a change.
    const ino_t before = Inode(target);
    TestFileOps failing;
    Inject(&failing, fault);
    EXPECT_FALSE(ReplaceFileContents(target, kNew, failing));
    EXPECT_EQ(ReadFile(target), kOld);
    EXPECT_EQ(Inode(target), before);
    EXPECT_FALSE(Exists(copy));
  }
}

// Here the error says only that a copy will not do, so the save must still succeed through the
// descriptor opened on the target at the start.
TEST_F(ReplaceFileTest, CopyThatCannotStandInFallsBackToRewriteInPlace) {
  static const Fault cases[] = {
      {"create", EACCES},       {"create", EPERM},   {"create", ENAMETOOLONG}, {"create", EEXIST},
      {"rename", EBUSY},        {"rename", EXDEV},   {"rename", EPERM},        {"fchown", EINVAL},
      {"fchown", EPERM},        {"fchmod", EPERM},   {"setxattr", EOPNOTSUPP}, {"setxattr", EPERM},
  };
  for (const Fault& fault : cases) {
    SCOPED_TRACE(testing::Message() << fault.step << ": " << strerror(fault.error));
    if (std::string(fault.step) == "setxattr" && !xattrs) continue;
    WriteFile(target, kOld);
    const ino_t before = Inode(target);
    TestFileOps failing;
    Inject(&failing, fault);
    // The fchown step runs only where the copy's owner differs.
    if (std::string(fault.step) == "fchown") {
      ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(ReplaceFileContents(target, kNew, failing));
    EXPECT_EQ(ReadFile(target), kNew);
    EXPECT_EQ(Inode(target), before);
    EXPECT_FALSE(Exists(copy));
    // With the owner back to the process's own, a new copy matches it and later cases skip the
    // fchown step, so they reach their own fault.
    ASSERT_EQ(chown(target.c_str(), geteuid(), getegid()), 0);
  }
}

// The directory is synced after the rename, so the new contents are already in place when the
// failure is reported.
TEST_F(ReplaceFileTest, FailedDirectorySyncReportsFailureWithTheNewContentsInPlace) {
  ops.dirFsyncErrno = EIO;
  EXPECT_FALSE(ReplaceFileContents(target, kNew, ops));
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_FALSE(Exists(copy));
}

// A refused reservation ends the save before any write. Without fallocate, the tail goes first: a
// budget of 3 puts 3 of its 9 bytes after byte 39, and ftruncate back to 39 restores the old file.
TEST_F(ReplaceFileTest, InPlaceRewriteThatFindsNoRoomLeavesTargetAsItWas) {
  AddHardLink();
  static const struct {
    const char* name;
    int fallocateErrno;
    int64_t writeBudget;
  } cases[] = {
      {"reservation refused", ENOSPC, -1},
      {"no fallocate, the new tail does not fit", EOPNOTSUPP, 3},
      {"no fallocate, nothing fits", EOPNOTSUPP, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFileOps full;
    full.fallocateErrno = c.fallocateErrno;
    full.writeBudget = c.writeBudget;
    EXPECT_FALSE(ReplaceFileContents(target, kNew, full));
    EXPECT_EQ(ReadFile(target), kOld);
  }
}

TEST_F(ReplaceFileTest, InPlaceRewriteKeepsEveryNameAndCutsToLength) {
  AddHardLink();
  // 0 reserves through fallocate, EOPNOTSUPP by writing the tail first. Each round grows the file
  // from 39 to 48 bytes, then cuts it to 6, where no tail is needed.
  for (int fallocateErrno : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(fallocateErrno);
    TestFileOps inPlace;
    inPlace.fallocateErrno = fallocateErrno;
    const ino_t before = Inode(target);
    ASSERT_TRUE(ReplaceFileContents(target, kNew, inPlace));
    EXPECT_EQ(ReadFile(dir.Path("other-name")), kNew);
    ASSERT_TRUE(ReplaceFileContents(target, "short\n", inPlace));
    EXPECT_EQ(ReadFile(dir.Path("other-name")), "short\n");
    EXPECT_EQ(Inode(target), before);
    EXPECT_FALSE(Exists(copy));
    WriteFile(target, kOld);
  }
}

// Only the result is checked, since a failure after the room is reserved may leave old and new
// bytes mixed.
TEST_F(ReplaceFileTest, InPlaceRewriteReportsEveryFailingStep) {
  AddHardLink();
  for (const Fault& fault : {Fault{"write midway", ENOSPC}, Fault{"ftruncate", EIO}, Fault{"fsync", EIO}}) {
    SCOPED_TRACE(fault.step);
    TestFileOps failing;
    Inject(&failing, fault);
    EXPECT_FALSE(ReplaceFileContents(target, kNew, failing));
  }
}

TEST_F(ReplaceFileTest, NonRegularTargetIsLeftAlone) {
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string link = dir.Path("link.ini");
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  // A FIFO with no reader refuses a non-blocking open for writing with ENXIO; a blocking open
  // would wait for a reader and hang the test.
  EXPECT_FALSE(ReplaceFileContents(link, kNew, ops));
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(Exists(fifo + NFTEST_TEMP_SUFFIX));
}

TEST_F(ReplaceFileTest, KeepsModeOwnerAndExtendedAttributes) {
  // Differs from the 0600 a copy is created with, so the mode check passes only if the mode was
  // carried over.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    // Attributes in the trusted namespace need privilege to set and to see, hence only as root.
    ASSERT_EQ(setxattr(target.c_str(), "trusted.nftest", "t", 1, 0), 0);
  }
  const ino_t before = Inode(target);
  ASSERT_TRUE(ReplaceFileContents(target, kNew, ops));
  EXPECT_NE(Inode(target), before);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Zeroed because getxattr adds no terminator, which the string comparison needs.
  char value[16] = {};
  if (xattrs) {
    EXPECT_EQ(getxattr(target.c_str(), "user.nftest", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(getxattr(target.c_str(), "trusted.nftest", value, sizeof value), 1);
  }
}

// Renaming over the link's own path would turn the link into a regular file; the copy must be
// named after the resolved target.
TEST_F(ReplaceFileTest, ThroughSymlinkReplacesTargetAndKeepsLink) {
  const std::string link = dir.Path("link.ini");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(ReplaceFileContents(link, kNew, ops));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_FALSE(Exists(copy));
  EXPECT_FALSE(Exists(link + NFTEST_TEMP_SUFFIX));
}

// If the stale copy were not unlinked first, O_EXCL would fail with EEXIST and the save would fall
// back to rewriting in place. The contents would still be right, and only the last check would
// notice the stray copy.
TEST_F(ReplaceFileTest, StaleCopyIsReplacedNotAddedTo) {
  WriteFile(copy, "left by a killed save");
  ASSERT_TRUE(ReplaceFileContents(target, kNew, ops));
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_FALSE(Exists(copy));
}

// Opening the target gives ENOENT, which leads to CreateFile: a copy with no original to take
// attributes from, renamed into place.
TEST_F(ReplaceFileTest, TargetGoneSinceLoadingIsMadeAnew) {
  ASSERT_EQ(unlink(target.c_str()), 0);
  ASSERT_TRUE(ReplaceFileContents(target, kNew, ops));
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_FALSE(Exists(copy));
}

}  // namespace
