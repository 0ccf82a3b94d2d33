/*
 * Checks ReplaceFileContents on real files, with TestFileOps making chosen steps fail. Before
 * every test the fixture writes a target with known old contents; the tests then look at the
 * target's contents, mode, owner and link, and at whether a temporary file is left beside it. The
 * count inPlaceOpens tells a replacement by rename from the fallback that overwrites the target.
 */
#include "replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "test_dir.h"
#include "test_file_ops.h"

namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = dir.Path("settings.ini");
    temp = target + kReplaceTempSuffix;
    WriteFile(target, "old contents\n");
  }

  TestDir dir;
  TestFileOps ops;
  std::string target;
  std::string temp;
};

TEST_F(ReplaceFileTest, ReplacesContentsAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(ReplaceFileContents(target, "new\n", ops));
  EXPECT_EQ(ReadFile(target), "new\n");
  EXPECT_FALSE(Exists(temp));
}

TEST_F(ReplaceFileTest, AnyFailingStepLeavesTargetUntouched) {
  static const struct {
    const char* name;
    int createErrno;
    // Bytes that may be written before writes fail: -1 sets no limit, and 5 stops partway through
    // the 27 bytes written below.
    int64_t writeBudget;
    int fsyncErrno;
    int renameErrno;
  } cases[] = {
      {"no space for the temporary file", ENOSPC, -1, 0, 0},
      {"read-only file system", EROFS, -1, 0, 0},
      {"first write refused", 0, 0, 0, 0},
      {"write refused midway", 0, 5, 0, 0},
      {"fsync fails", 0, -1, EIO, 0},
      {"rename fails", 0, -1, 0, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFileOps failing;
    failing.createErrno = c.createErrno;
    failing.writeBudget = c.writeBudget;
    failing.fsyncErrno = c.fsyncErrno;
    failing.renameErrno = c.renameErrno;
    EXPECT_FALSE(ReplaceFileContents(target, "a much longer new contents\n", failing));
    EXPECT_EQ(ReadFile(target), "old contents\n");
    EXPECT_FALSE(Exists(temp));
    // The fallback is for EACCES and EPERM alone; ENOSPC and EROFS must fail without opening the
    // target for writing.
    EXPECT_EQ(failing.inPlaceOpens, 0);
  }
}

TEST_F(ReplaceFileTest, KeepsModeOfTheOriginal) {
  // The temporary file is created with 0600, so 0640 can only come from copying the original's
  // mode.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFileContents(target, "new\n", ops));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ReplaceFileTest, KeepsOwnerWhereAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(ReplaceFileContents(target, "new\n", ops));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(ReplaceFileTest, ThroughSymlinkReplacesTargetAndKeepsLink) {
  const std::string link = dir.Path("link.ini");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(ReplaceFileContents(link, "new\n", ops));
  struct stat st;
  // lstat looks at the link itself, which a rename onto the unresolved path would have replaced
  // with a regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(target), "new\n");
  EXPECT_FALSE(Exists(temp));
  EXPECT_FALSE(Exists(link + kReplaceTempSuffix));
}

TEST_F(ReplaceFileTest, StaleTemporaryFileIsReplacedNotAddedTo) {
  // The temporary file is opened with O_EXCL, which would fail on this leftover if it were not
  // unlinked first.
  WriteFile(temp, "left by a killed save");
  ASSERT_TRUE(ReplaceFileContents(target, "new\n", ops));
  EXPECT_EQ(ReadFile(target), "new\n");
  EXPECT_FALSE(Exists(temp));
}

TEST_F(ReplaceFileTest, DirectoryRefusingNewFilesFallsBackToRewriteInPlace) {
  for (int error : {EACCES, EPERM}) {
    SCOPED_TRACE(error);
    TestFileOps refusing;
    refusing.createErrno = error;
    // 29 bytes against the 6 of the new text: without the cut to length, the old tail would remain
    // after the new line.
    WriteFile(target, "old contents that are longer\n");
    ASSERT_TRUE(ReplaceFileContents(target, "short\n", refusing));
    EXPECT_EQ(ReadFile(target), "short\n");
    EXPECT_EQ(refusing.inPlaceOpens, 1);
  }
}

}  // namespace
