// Where the block goes and what the destination keeps: access control
// lists, files that can be written but not replaced, links planted by other
// users, descriptors handed on by the caller, append-only folders, a
// destination that is the source itself.

#include <sys/mount.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

const Bytes kBlock{0, 1, 2, 8, 9, 10};  // 8 3 2 of Iota(64)

class Dest : public VelkrisTest {
 protected:
  void SetUp() override { Write("src", Iota(64)); }
};

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

bool HaveCommand(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

ino_t InodeOf(const std::string& name) {
  struct stat st {};
  stat(name.c_str(), &st);
  return st.st_ino;
}

// ---- what a replaced file keeps ----

TEST_F(Dest, AReplacedFileKeepsItsAclAndNoOneGainsAccess) {
  REQUIRE_POSIX("POSIX ACLs set by setfacl; velkris.exe keeps the security descriptor instead");
  REQUIRE_LINUX_EXTRAS("extended attributes, and so no ACLs, to carry over");
  if (!HaveCommand("setfacl")) GTEST_SKIP() << "setfacl is not installed (Debian's acl package)";
  const std::string out = dir / "out";
  WriteFile(out, Bytes{4, 2});
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  if (std::system(("setfacl -m u:nobody:rw " + out + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system takes no ACLs";
  }
  const std::string before = Shell("getfacl -cp " + out);
  const mode_t mode = ModeOf(out);
  ASSERT_NE(before.find("user:nobody:rw-"), std::string::npos);

  const RunResult r = Run({"out", "src", "8", "3", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(out), kBlock);
  EXPECT_EQ(Shell("getfacl -cp " + out), before) << "the ACL, and with it the mask, is kept";
  EXPECT_EQ(ModeOf(out), mode) << "the group bits stay the mask, not the group's own";
}

TEST_F(Dest, AReplacedFileKeepsItsExtendedAttributes) {
  REQUIRE_POSIX("extended attributes");
  REQUIRE_LINUX_EXTRAS("extended attributes to carry over");
  const std::string out = dir / "out";
  WriteFile(out, Bytes{4, 2});
  if (setxattr(out.c_str(), "user.origin", "scanner", 7, 0) != 0) {
    GTEST_SKIP() << "this file system takes no user attributes";
  }
  ASSERT_EQ(Run({"out", "src", "8", "3", "2"}).status, 0);
  char value[16] = {};
  EXPECT_EQ(getxattr(out.c_str(), "user.origin", value, sizeof value), 7);
  EXPECT_STREQ(value, "scanner");
}

// ---- files that can be written but not replaced ----

// A sticky folder open to all, holding `out`: another user's file that
// anyone may write; runs as nobody then may write it but not replace it.
#define PLANT_ANOTHER_USERS_FILE_IN_A_STICKY_FOLDER()                                \
  REQUIRE_UNPRIVILEGED();                                                            \
  if (!IsRoot()) GTEST_SKIP() << "needs root to give files to other users";          \
  ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);                                      \
  Write("out", Bytes(1000, 0xEE));                                         \
  ASSERT_EQ(chown((dir / "out").c_str(), 4321, 4321), 0);                            \
  ASSERT_EQ(chmod((dir / "out").c_str(), 0666), 0)

// Another user's writable file in a sticky folder (such as /tmp): the folder
// refuses the rename, so the finished block is copied over the file, which
// stays the same file.
TEST_F(Dest, AnotherUsersFileInAStickyFolderIsWrittenOver) {
  REQUIRE_POSIX("owners, sticky folders and runs as nobody");
  PLANT_ANOTHER_USERS_FILE_IN_A_STICKY_FOLDER();
  const std::string out = dir / "out";
  ASSERT_EQ(chmod((dir / "src").c_str(), 0644), 0);
  const ino_t inode = InodeOf(out);
  RunOptions options;
  options.unprivileged = true;
  const RunResult r = Run({"out", "src", "8", "3", "2"}, options);
  EXPECT_EQ(r.out, Banner("out"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(out), kBlock) << "written over and cut to the block";
  EXPECT_EQ(InodeOf(out), inode);
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
}

// A failed cut leaves such a file as it was: the block is complete in its
// temporary before the file is touched.
TEST_F(Dest, AFailedCutLeavesAFileInAStickyFolderAsItWas) {
  REQUIRE_POSIX("owners, sticky folders, runs as nobody and a file size limit");
  PLANT_ANOTHER_USERS_FILE_IN_A_STICKY_FOLDER();
  const std::string out = dir / "out";
  Write("big", Iota(1 << 16));
  ASSERT_EQ(chmod((dir / "big").c_str(), 0644), 0);
  RunOptions options;
  options.unprivileged = true;
  options.file_size_limit = 4096;
  const RunResult r = Run({"out", "big", "256", "256", "256"}, options);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(ReadFile(out), Bytes(1000, 0xEE));
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "big", "src"}));
}

TEST_F(Dest, ABindMountedFileIsWrittenOver) {
  REQUIRE_POSIX("bind mounts");
  REQUIRE_LINUX_EXTRAS("statx() to see a mount point on the same file system");
  if (!IsRoot()) GTEST_SKIP() << "needs root to bind-mount a file";
  const std::string out = dir / "out";
  const std::string behind = dir / "behind";
  WriteFile(out, Bytes(1000, 0xEE));
  WriteFile(behind, Bytes(500, 0xDD));
  if (mount(behind.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here";
  }
  const RunResult r = Run({"out", "src", "8", "3", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(out), kBlock);
  umount(out.c_str());
  EXPECT_EQ(ReadFile(behind), kBlock) << "the mounted file itself got the block";
  EXPECT_EQ(ReadFile(out), Bytes(1000, 0xEE)) << "the file under the mount is untouched";
  EXPECT_EQ(Files(), (std::set<std::string>{"behind", "out", "src"}));
}

// ---- links ----

// In a sticky folder anyone may plant a link, so one is followed only when
// it belongs to the user or to the folder's owner; root's run must not be
// sent to any file a planted link names.
TEST_F(Dest, ALinkPlantedByAnotherUserInAStickyFolderIsRefused) {
  REQUIRE_POSIX("symbolic links owned by another user");
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant another user's link";
  ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
  Write("victim", Bytes{4, 2});
  ASSERT_EQ(symlink("victim", (dir / "out").c_str()), 0);
  ASSERT_EQ(lchown((dir / "out").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(symlink("created", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(lchown((dir / "dangling").c_str(), kNobody, kNobody), 0);
  for (const char* name : {"out", "dangling"}) {
    const RunResult r = Run({name, "src", "8", "3", "2"});
    EXPECT_EQ(r.out, Banner(name) + "file error on destination !");
    EXPECT_EQ(r.status, 27);
  }
  EXPECT_EQ(Read("victim"), (Bytes{4, 2}));
  EXPECT_EQ(Files(), (std::set<std::string>{"dangling", "out", "src", "victim"}));

  // The user's own link there is followed, and stays a link.
  ASSERT_EQ(lchown((dir / "out").c_str(), 0, 0), 0);
  EXPECT_EQ(Run({"out", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("victim"), kBlock);
  struct stat st {};
  ASSERT_EQ(lstat((dir / "out").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The same rule holds for a link standing for a folder on the way: a run
// sent through another user's link in a sticky folder would write wherever
// that user pleased, whatever the system's own setting for such links.
TEST_F(Dest, ALinkPlantedByAnotherUserAsAFolderOnTheWayIsRefused) {
  REQUIRE_POSIX("symbolic links owned by another user");
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant another user's link";
  std::filesystem::create_directories(dir.path / "sticky");
  std::filesystem::create_directories(dir.path / "victim");
  ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
  Write("victim/t", Bytes{4, 2});
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "sticky/mid").c_str()), 0);
  ASSERT_EQ(lchown((dir / "sticky/mid").c_str(), kNobody, kNobody), 0);
  // Root's own link to a name through it, and a relative way to the same.
  ASSERT_EQ(symlink("sticky/mid/t", (dir / "own").c_str()), 0);
  for (const char* name : {"sticky/mid/t", "sticky/mid/new", "own", "sticky/../sticky/mid/./t"}) {
    const RunResult r = Run({name, "src", "8", "3", "2"});
    EXPECT_EQ(r.out, Banner(name) + "file error on destination !") << name;
    EXPECT_EQ(r.status, 27) << name;
  }
  EXPECT_EQ(Read("victim/t"), (Bytes{4, 2}));
  EXPECT_EQ(Files("victim"), (std::set<std::string>{"t"}));

  // The user's own link there is followed, as is the folder owner's.
  ASSERT_EQ(lchown((dir / "sticky/mid").c_str(), 0, 0), 0);
  EXPECT_EQ(Run({"own", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("victim/t"), kBlock);
  ASSERT_EQ(lchown((dir / "sticky/mid").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown((dir / "sticky").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(Run({"sticky/mid/new", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("victim/new"), kBlock);
}

// Links on the way are followed from their own folder, to the folder above
// and through /proc as the kernel would.
TEST_F(Dest, LinksToFoldersOnTheWayAreFollowed) {
  REQUIRE_POSIX("symbolic links, which wine follows itself");
  std::filesystem::create_directories(dir.path / "a" / "b");
  ASSERT_EQ(symlink("a/b", (dir / "down").c_str()), 0);
  ASSERT_EQ(symlink("../..", (dir / "a/b/up").c_str()), 0);
  ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "a/b/abs").c_str()), 0);
  EXPECT_EQ(Run({"down/up/one", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("one"), kBlock);
  EXPECT_EQ(Run({"down/abs/b/../two", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("a/two"), kBlock);
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  EXPECT_EQ(Run({"loop/x", "src", "8", "3", "2"}).status, 27);
  if (kLinuxExtras) {
    EXPECT_EQ(Run({"/proc/self/cwd/down/three", "src", "8", "3", "2"}).status, 0);
    EXPECT_EQ(Read("a/b/three"), kBlock);
  }
}

// Walked part by part, a folder on the way that may only be searched, not
// read (a 0711 home), is passed as the kernel's own walk passes it.
TEST_F(Dest, ASearchOnlyFolderOnTheWayIsPassed) {
  REQUIRE_POSIX("POSIX permissions and runs as nobody");
  REQUIRE_LINUX_EXTRAS("O_PATH, and Linux no O_SEARCH, to open a folder it may not read");
  REQUIRE_UNPRIVILEGED();
  std::filesystem::create_directories(dir.path / "home" / "pub");
  ASSERT_EQ(chmod((dir / "src").c_str(), 0644), 0);
  ASSERT_EQ(chmod((dir / "home/pub").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "home").c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0711), 0);
  RunOptions options;
  options.unprivileged = true;
  EXPECT_EQ(Run({"home/pub/out", "src", "8", "3", "2"}, options).status, 0);
  EXPECT_EQ(Read("home/pub/out"), kBlock);
}

// A link's relative target is read from the link's own folder, however the
// folders on the way are named.
TEST_F(Dest, LinksAreFollowedFromTheirOwnFolder) {
  REQUIRE_POSIX("symbolic links, which wine follows itself");
  std::filesystem::create_directories(dir.path / "a" / "b");
  Write("a/target", Bytes{4, 2});
  ASSERT_EQ(symlink("../target", (dir / "a/b/first").c_str()), 0);
  ASSERT_EQ(symlink("b/first", (dir / "a/second").c_str()), 0);
  ASSERT_EQ(symlink("a/second", (dir / "out").c_str()), 0);
  ASSERT_EQ(symlink("a/missing", (dir / "new").c_str()), 0);
  EXPECT_EQ(Run({"out", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("a/target"), kBlock);
  EXPECT_EQ(Run({"new", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("a/missing"), kBlock) << "a dangling link names the file to make";
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  EXPECT_EQ(Run({"loop", "src", "8", "3", "2"}).status, 27);
}

// ---- descriptors handed on by the caller ----

// /dev/stdout after >> appends, as - does; nothing before it is lost.
TEST_F(Dest, DevStdoutAppendedToKeepsWhatCameBefore) {
  REQUIRE_POSIX("/dev/stdout");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/stdout leads on Linux");
  const std::string log = dir / "log";
  WriteFile(log, Bytes{'E', 'A', 'R', 'L', 'Y'});
  Plumbing plumbing;
  plumbing.append_stdout = log;
  const RunResult r = RunPiped({"--quiet", "/dev/stdout", "src", "8", "3", "2"}, plumbing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(log), (Bytes{'E', 'A', 'R', 'L', 'Y', 0, 1, 2, 8, 9, 10}));
  EXPECT_EQ(Files(), (std::set<std::string>{"log", "src"}));
}

// The shell opened the file; the folder's permissions no longer matter.
TEST_F(Dest, DevStdoutToAWritableFileInAClosedFolderIsWritten) {
  REQUIRE_POSIX("/dev/stdout and runs as nobody");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/stdout leads on Linux");
  REQUIRE_UNPRIVILEGED();
  const std::string log = dir / "log";
  WriteFile(log, Bytes{});
  ASSERT_EQ(chmod(log.c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "src").c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  RunOptions options;
  options.unprivileged = true;
  options.stdout_path = log;
  const RunResult r = Run({"--quiet", "/dev/stdout", "src", "8", "3", "2"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(log), kBlock);
}

// Runs velkris with descriptor 3 open on `fd`, standard output thrown away.
int RunWithDescriptor3(int fd, const std::vector<std::string>& args, const std::string& cwd) {
  const std::string binary = TestedBinary();
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(fd, 3) != 3 || chdir(cwd.c_str()) != 0) _exit(125);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(126);
  }
  const int status = WaitForRun(child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes ReadAll(int fd) {
  Bytes bytes(1 << 20);
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// 3<> opens a file for writing at its start without cutting it: the block
// goes there, over the old bytes, and the rest stays.
TEST_F(Dest, DevFdIsWrittenFromItsOffset) {
  REQUIRE_POSIX("/dev/fd");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/fd leads on Linux");
  const std::string file = dir / "file";
  WriteFile(file, Bytes(20, 0xEE));
  const int fd = open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
  EXPECT_EQ(RunWithDescriptor3(fd, {"velkris", "/dev/fd/3", "src", "8", "3", "2"}, dir.path), 0);
  close(fd);
  Bytes expected(20, 0xEE);
  std::copy(kBlock.begin(), kBlock.end(), expected.begin() + 4);
  EXPECT_EQ(ReadFile(file), expected);
}

// One unnamed file as both ends: the block is cut from what it held.
TEST_F(Dest, OneUnnamedFileAsSourceAndDestination) {
  REQUIRE_POSIX("/dev/fd and unlinked open files");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/fd leads on Linux");
  const std::string file = dir / "f";
  // Larger than one batch of reads, so that writes would run ahead of them.
  const Bytes original = Iota(1 << 16);
  WriteFile(file, original);
  const int fd = open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(file.c_str()), 0);
  EXPECT_EQ(RunWithDescriptor3(fd, {"velkris", "/dev/fd/3", "/dev/fd/3", "4", "8", "3000"}, dir.path), 0);
  // Written through the descriptor from its offset 0; the rest stays.
  Bytes expected = ModelCut(original, 4, 8, 3000);
  expected.insert(expected.end(), original.begin() + static_cast<long>(expected.size()), original.end());
  EXPECT_EQ(ReadAll(fd), expected);
  close(fd);
  EXPECT_EQ(Files(), (std::set<std::string>{"src"}));
}

// A failed run through a descriptor leaves the file as long as it was, not
// as long as the space reserved for the block.
TEST_F(Dest, AFailedRunToARedirectedStandardOutputCutsTheFileBack) {
  const char* failing = "/sys/class/net/lo/speed";
  if (access(failing, R_OK) != 0) GTEST_SKIP() << failing << " is not here to fail its reads";
  const std::string out = dir / "out.raw";
  WriteFile(out, Bytes{});
  RunOptions options;
  options.stdout_path = out;
  const RunResult r = Run({"-", failing, "4096", "4096", "600"}, options);
  EXPECT_EQ(r.err, "read error on source!");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(ReadFile(out).size(), 0u);
}

// Starts `velkris - - 4096 4096 4096` reading the pipe `feed` and writing to
// `name` opened with `flags`, as a shell's `<` and `>` or `>>` would hand
// them on; the pipe's reading end is closed here.
pid_t CutFromPipeInto(const std::string& name, int flags, const int feed[2]) {
  const std::string binary = TestedBinary();
  const pid_t child = fork();
  if (child == 0) {
    close(feed[1]);
    dup2(feed[0], 0);
    const int file = open(name.c_str(), flags);
    dup2(file, 1);
    execl(binary.c_str(), "velkris", "-", "-", "4096", "4096", "4096", nullptr);
    _exit(126);
  }
  close(feed[0]);
  return child;
}

// Interrupted, it does the same, then ends by the signal.
TEST_F(Dest, AnInterruptedRunToARedirectedStandardOutputCutsTheFileBack) {
  REQUIRE_POSIX("wine cannot cut back a file it was handed as a Unix descriptor (SetEndOfFile fails)");
  const std::string out = dir / "out.raw";
  WriteFile(out, Bytes{});
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  const pid_t child = CutFromPipeInto(out, O_WRONLY, feed);
  // More than one batch of output, so that some of it is written.
  const Bytes some(3 << 20, 7);
  ASSERT_EQ(write(feed[1], some.data(), some.size()), static_cast<ssize_t>(some.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGINT);
  const int status = WaitForRun(child);
  close(feed[1]);
  if (TestingWindows()) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kControlCExit);
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  }
  EXPECT_EQ(ReadFile(out).size(), 0u) << "neither the reserved space nor the rows written stay";
}

// Runs velkris in `cwd` through the shell, with descriptors 3 to 9 closed
// and the shell's `redirections` (a descriptor closed, a file opened
// read-write), as a script would.
int RunInShell(const std::string& redirections, const std::vector<std::string>& args, const std::string& cwd) {
  std::string command = "cd '" + cwd + "' && exec '" + TestedBinary() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  // Whatever the test itself was handed stays out of it.
  return std::system((command + " 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- " + redirections).c_str());
}

int ExitStatus(int waited) { return WIFEXITED(waited) ? WEXITSTATUS(waited) : -1; }

// A descriptor the caller left closed is not there: its number may by now
// be a file the run opened itself (the source, standard input taken), which
// must never get the block.
struct ClosedDescriptor {
  const char* name;
  std::vector<std::string> args;
  const char* redirections;
  int status;
};

const ClosedDescriptor kClosedDescriptors[] = {
    // The text cannot be printed on the closed standard output: 255.
    {"DevStdoutClosed", {"/dev/stdout", "-", "16", "4", "2"}, "< in >&- 2>/dev/null", 255},
    // 3 would be standard input as the run takes it.
    {"DevFd3Closed", {"/dev/fd/3", "-", "16", "4", "2"}, "< in >/dev/null", 27},
    {"ProcSelfFd3Closed", {"/proc/self/fd/3", "-", "16", "4", "2"}, "< in >/dev/null", 27},
    {"AFolderOnTheWay", {"/dev/fd/3/x", "in", "16", "4", "2"}, ">/dev/null 3>&-", 27},
    {"DashWithStandardOutputClosed", {"-", "-", "16", "4", "2"}, "<> in >&- 2>/dev/null", 27},
    // Tile 3 would be the source's own descriptor.
    {"TilesThroughDevFd", {"--tiles", "/dev/fd/#", "in", "16", "4", "2"}, "</dev/null >/dev/null 2>/dev/null", 27},
};

void PrintTo(const ClosedDescriptor& row, std::ostream* os) { *os << row.name; }

class ClosedDescriptors : public Dest, public testing::WithParamInterface<ClosedDescriptor> {};

TEST_P(ClosedDescriptors, AreRefused) {
  REQUIRE_POSIX("the shell's redirections and /dev/fd");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/fd leads on Linux");
  const Bytes input = Iota(64);
  Write("in", input);
  EXPECT_EQ(ExitStatus(RunInShell(GetParam().redirections, GetParam().args, dir.path)), GetParam().status);
  EXPECT_EQ(Read("in"), input) << "the run's own descriptor got the block";
  EXPECT_EQ(Files(), (std::set<std::string>{"in", "src"}));
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedDescriptors, testing::ValuesIn(kClosedDescriptors), RowName());

// Nor is a source named by such a number: it may reach the run's own
// temporary for the block, which holds no source.
TEST_F(Dest, ASourceThroughAClosedDescriptorIsNotFound) {
  REQUIRE_POSIX("/dev/fd");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/fd leads on Linux");
  for (int fd = 3; fd < 10; ++fd) {
    const std::string source = "/dev/fd/" + std::to_string(fd);
    EXPECT_EQ(ExitStatus(RunInShell(">/dev/null", {"out", source, "8", "3", "2"}, dir.path)), 1) << source;
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"src"}));
}

// With standard error closed, its number may go to the run's own copy of
// standard output; --progress must not write its line into the block.
TEST_F(Dest, ProgressWithStandardErrorClosedStaysOutOfTheBlock) {
  REQUIRE_POSIX("closed descriptors and a pipe read late");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/stdout leads on Linux");
  const Bytes source = Iota(1 << 20);
  Write("big", source);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string binary = TestedBinary();
  const std::string cwd = dir.path.string();
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    dup2(out[1], 1);
    close(out[1]);
    close(2);
    if (chdir(cwd.c_str()) != 0) _exit(125);
    execl(binary.c_str(), "velkris", "--progress", "/dev/stdout", "big", "1024", "1000", "1024", nullptr);
    _exit(126);
  }
  close(out[1]);
  // The pipe fills and holds the run past the first progress line's time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Bytes got;
  unsigned char chunk[65536];
  for (ssize_t n = 0; (n = read(out[0], chunk, sizeof chunk)) > 0;) got.insert(got.end(), chunk, chunk + n);
  close(out[0]);
  const int status = WaitForRun(child);
  EXPECT_EQ(ExitStatus(status), 0);
  EXPECT_TRUE(got == ModelCut(source, 1024, 1000, 1024)) << "got " << got.size() << " bytes";
}

// Appending (>>), the file may take other writers' lines meanwhile: a run
// that ends early leaves every byte it did not write, theirs included.
TEST_F(Dest, AnInterruptedAppendKeepsWhatOthersAppended) {
  REQUIRE_POSIX("signals and O_APPEND descriptors");
  const std::string log = dir / "log";
  WriteFile(log, Bytes{'E', 'A', 'R', 'L', 'Y'});
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  const pid_t child = CutFromPipeInto(log, O_WRONLY | O_APPEND, feed);
  const Bytes some(3 << 20, 7);
  ASSERT_EQ(write(feed[1], some.data(), some.size()), static_cast<ssize_t>(some.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int other = open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(write(other, "OTHER", 5), 5);
  close(other);
  kill(child, SIGINT);
  const int status = WaitForRun(child);
  close(feed[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  const Bytes kept = ReadFile(log);
  const std::string text(kept.begin(), kept.end());
  EXPECT_EQ(text.rfind("EARLY", 0), 0U);
  EXPECT_NE(text.find("OTHER"), std::string::npos) << "another writer's bytes were cut away";
}

// /dev/stdout carries the block as - does: a failure's text goes to
// standard error, never into the file standard output is.
TEST_F(Dest, DevStdoutToAFileGetsTheBlockAndNoText) {
  REQUIRE_POSIX("/dev/stdout");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/stdout leads on Linux");
  const char* failing = "/sys/class/net/lo/speed";
  const std::string out = dir / "out.raw";
  WriteFile(out, Bytes{});
  RunOptions options;
  options.stdout_path = out;
  const RunResult done = Run({"/dev/stdout", "src", "8", "3", "2"}, options);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(ReadFile(out), kBlock);
  if (access(failing, R_OK) != 0) GTEST_SKIP() << failing << " is not here to fail its reads";
  WriteFile(out, Bytes{});
  const RunResult failed = Run({"/dev/stdout", failing, "4096", "4096", "600"}, options);
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(failed.err, "read error on source!");
  EXPECT_EQ(ReadFile(out).size(), 0U);
}

// ---- append-only folders: new names, no renames ----

struct AppendOnlyFolder {
  std::string path;
  bool set = false;
  explicit AppendOnlyFolder(std::string folder) : path(std::move(folder)) {
    set = std::system(("chattr +a " + path + " 2>/dev/null").c_str()) == 0;
  }
  ~AppendOnlyFolder() {
    if (set) (void)std::system(("chattr -a " + path).c_str());
  }
};

TEST_F(Dest, AnAppendOnlyFolderTakesANewFileAndLeavesNothingBehind) {
  REQUIRE_POSIX("chattr and the named-temporaries twin");
  REQUIRE_LINUX_EXTRAS("unnamed temporaries or file flags, which an append-only folder needs");
  if (!IsRoot() || !HaveCommand("chattr")) GTEST_SKIP() << "needs root and chattr";
  std::filesystem::create_directory(dir.path / "log");
  Write("log/old", Bytes{4, 2});
  AppendOnlyFolder folder(dir / "log");
  if (!folder.set) GTEST_SKIP() << "this file system has no append-only folders";

  const RunResult old = Run({"log/old", "src", "8", "3", "2"});
  EXPECT_EQ(old.out, Banner("log/old") + "file error on destination !") << "no rename there";
  EXPECT_EQ(old.status, 27);
  EXPECT_EQ(Read("log/old"), (Bytes{4, 2}));

  EXPECT_EQ(Run({"log/new", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("log/new"), kBlock);

  // Without unnamed files a temporary would stay there for good.
  RunOptions named;
  named.binary = VELKRIS_NAMED_TEMPS_BINARY;
  EXPECT_EQ(Run({"log/other", "src", "8", "3", "2"}, named).status, 27);
  EXPECT_EQ(Files("log"), (std::set<std::string>{"new", "old"}));
}

}  // namespace
