/*
 * Checks how DOS-style names become names on a case-sensitive file system, and how errno values
 * become DOS error numbers. The path tests compare the resolved string itself, so separators count
 * as much as letter case.
 */
#include "runtime/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/dos_error.h"
#include "runtime/testing.h"

namespace rt {
namespace {

using rt::testing::TempDir;
using rt::testing::WriteFile;

TEST(DosPath, ComponentsMatchWithoutRegardToCase) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Board");
  WriteFile(dir / "Board/VIVAZU.DAT", "x");
  const std::string base = dir.path();
  EXPECT_EQ(ResolveDosPath(base + "\\board\\vivazu.dat"), base + "/Board/VIVAZU.DAT");
  // Doubled separators of either kind shrink to one slash.
  EXPECT_EQ(ResolveDosPath(base + "//BOARD\\\\Vivazu.Dat"), base + "/Board/VIVAZU.DAT");
  EXPECT_EQ(ResolveDosPath(base + "/board/"), base + "/Board/");
}

TEST(DosPath, ExactNameWinsOverOtherCases) {
  TempDir dir;
  // Both names must exist side by side, so the temporary directory has to be on a case-sensitive
  // file system.
  WriteFile(dir / "a.txt", "lower");
  WriteFile(dir / "A.TXT", "upper");
  EXPECT_EQ(ResolveDosPath(dir / "A.TXT"), dir / "A.TXT");
  EXPECT_EQ(ResolveDosPath(dir / "a.txt"), dir / "a.txt");
  // No exact match: the choice does not depend on directory order.
  EXPECT_EQ(ResolveDosPath(dir / "A.txt"), dir / "A.TXT");
}

TEST(DosPath, MissingComponentsKeepTheNameAsGiven) {
  TempDir dir;
  // Neither New nor File.Ans exists, so their case stays while the backslashes still become
  // slashes.
  EXPECT_EQ(ResolveDosPath(dir.path() + "\\New\\File.Ans"), dir / "New/File.Ans");
  EXPECT_EQ(ResolveDosPath("relative\\name"), "relative/name");
  EXPECT_EQ(ResolveDosPath(""), "");
}

TEST(DosError, MapsErrnoOntoDosNumbers) {
  TempDir dir;
  EXPECT_EQ(DosErrorFromErrno(ENOENT, IoDirection::kRead, dir / "missing"), kFileNotFound);
  // The same errno gives another number here because the directory nodir is missing too, not just
  // the file.
  EXPECT_EQ(DosErrorFromErrno(ENOENT, IoDirection::kRead, dir / "nodir/missing"), kPathNotFound);
  struct Case {
    int error_number;
    IoDirection direction;
    int expected;
  } cases[] = {
      {ENOTDIR, IoDirection::kRead, 3},  {EMFILE, IoDirection::kRead, 4},
      {EACCES, IoDirection::kWrite, 5},  {EISDIR, IoDirection::kWrite, 5},
      {EBADF, IoDirection::kRead, 6},    {ENOSPC, IoDirection::kWrite, 101},
      {EROFS, IoDirection::kWrite, 150}, {EIO, IoDirection::kRead, 100},
      {EIO, IoDirection::kWrite, 101},   {ENXIO, IoDirection::kWrite, 152},
  };
  for (const Case& c : cases) {
    // EIO stands in the table twice: 100 when reading, 101 when writing.
    EXPECT_EQ(DosErrorFromErrno(c.error_number, c.direction), c.expected) << c.error_number;
  }
}

}  // namespace
}  // namespace rt
