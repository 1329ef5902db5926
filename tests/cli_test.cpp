// Runs the built velkris as a user would and checks what it prints, its
// status and the files it leaves.

#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "named_rows.h"
#include "run_velkris.h"
#include "test_files.h"
#include "velkris_test.h"

namespace {

// Writes small files into the fixture's folder, starts the program with Run, compares its output
// and status, then reads the folder back with Read and Files. Arguments go in the order
// destination, source, ScreenWidth, CutWidth, CutHeight; expected blocks are spelled out or
// computed by ModelCut. Tables drive the parameterised suites, while the Cli tests hold cases with
// a setup of their own. Together they pin the order of the checks: counts, then destination, then
// source. Status 0 is success, 1 a missing source, 2 a bad count, 27 a refused destination and 255
// a failed read, write or print.
class Cli : public VelkrisTest {
 protected:
  // For runs as nobody: the folder must be open to them.
  void OpenToAll() const { chmod(dir.path.c_str(), 0777); }
};

void ExpectQuietOnStderr(const RunResult& r) { EXPECT_EQ(r.err, "") << "nothing goes to standard error"; }

TEST_F(Cli, NoArgumentShowsTheUsageAndTouchesNothing) {
  const RunResult r = Run({});
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 0);
  ExpectQuietOnStderr(r);
  EXPECT_TRUE(Files().empty());
}

TEST_F(Cli, CutsTheBlockAndPrintsOnlyTheBanner) {
  Write("SCREEN.RAW", Iota(64));
  // Rows are 8 bytes wide and 3 bytes of 2 rows are cut, so the block is bytes 0 to 2 and then 8
  // to 10.
  const RunResult r = Run({"OUT.RAW", "SCREEN.RAW", "8", "3", "2"});
  EXPECT_EQ(r.out, Banner("OUT.RAW"));
  EXPECT_EQ(r.status, 0);
  ExpectQuietOnStderr(r);
  EXPECT_EQ(Read("OUT.RAW"), (Bytes{0, 1, 2, 8, 9, 10}));
  EXPECT_EQ(Files(), (std::set<std::string>{"OUT.RAW", "SCREEN.RAW"})) << "no temporary left";
}

TEST_F(Cli, TypicalScreenCut) {
  Bytes screen(320 * 200);
  // Adding the row number keeps the rows distinct. With i * 7 alone a row starts 2240 % 256 = 192
  // above the one before, so the pattern would repeat after 4 rows; with i / 320 the step is 193,
  // which is odd, and no two of the 200 rows are alike. A row taken from the wrong place therefore
  // shows up.
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  Write("SCREEN.RAW", screen);
  const RunResult r = Run({"OUT.RAW", "SCREEN.RAW", "320", "32", "16"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("OUT.RAW"), ModelCut(screen, 320, 32, 16));
}

TEST_F(Cli, ArgumentsAfterTheFifthAreIgnored) {
  Write("src", Iota(64));
  // The extras would be bad counts or a printf directive if anything looked at them.
  const RunResult r = Run({"out", "src", "8", "3", "2", "junk", "-1", "%n"});
  EXPECT_EQ(r.out, Banner("out"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("out"), (Bytes{0, 1, 2, 8, 9, 10}));
}

TEST_F(Cli, AnExistingDestinationIsReplacedWhole) {
  Write("src", Iota(64));
  // The new block has 6 bytes, so writing over this file without shortening it would leave 994 old
  // bytes behind.
  Write("out", Bytes(1000, 0xEE));
  EXPECT_EQ(Run({"out", "src", "8", "3", "2"}).status, 0);
  EXPECT_EQ(Read("out"), (Bytes{0, 1, 2, 8, 9, 10})) << "no tail of the old content";
}

// The destination serves both as the argument and as the text expected in the banner, byte for
// byte.
struct TypedName {
  const char* name;
  std::string destination;
};

// Names that careless handling would alter: %s and %n act as directives if the name is used as a
// format, a leading dash resembles an option, and the bytes E9 FF are not valid UTF-8.
const TypedName kTypedNames[] = {
    {"PrintfDirectives", "%s%n%x.raw"},
    {"LeadingDash", "-out"},
    {"NotUtf8", "caf\xe9\xff.raw"},
    {"Space", "a b"},
};

class TypedNames : public VelkrisTest, public testing::WithParamInterface<TypedName> {};

TEST_P(TypedNames, ArePrintedAsTyped) {
  const std::string name = GetParam().destination;
  // The byte E9 occurs in the NotUtf8 row alone, so the other names still run on Windows.
  if (TestingWindows() && name.find('\xe9') != std::string::npos) {
    GTEST_SKIP() << "not on Windows: its names are UTF-16, so a name that is not UTF-8 has no Windows twin";
  }
  Write("src", Iota(64));
  const RunResult r = Run({name, "src", "8", "3", "2"});
  EXPECT_EQ(r.out, Banner(name));
  EXPECT_EQ(r.status, 0) << name;
  // Reading the block back under the same name shows that the file name, and not just the banner,
  // was left unaltered.
  EXPECT_EQ(Read(name), (Bytes{0, 1, 2, 8, 9, 10})) << name;
}

INSTANTIATE_TEST_SUITE_P(Table, TypedNames, testing::ValuesIn(kTypedNames), RowName());

// ---- the source cannot be had: status 1, the destination as it was ----

struct MissingSource {
  const char* name;
  std::vector<std::string> args;  // after the destination
};

// GoogleTest finds this overload by argument type and uses it in place of a dump of the struct's
// bytes.
void PrintTo(const MissingSource& c, std::ostream* os) { *os << c.name; }

// The first row gives no counts either, yet the answer is still the missing source and not a
// missing count. The other rows carry valid counts, so that the source is the one thing wrong.
const MissingSource kMissingSources[] = {
    {"OnlyADestination", {}},
    {"NoSuchFile", {"nosuch", "8", "3", "2"}},
    {"AFolder", {"folder", "8", "3", "2"}},
    {"AFifo", {"fifo", "8", "3", "2"}},  // which must not hang the probe
    {"ASocket", {"socket", "8", "3", "2"}},
    {"AnEmptyName", {"", "8", "3", "2"}},
};

class SourceNotFound : public VelkrisTest, public testing::WithParamInterface<MissingSource> {};

TEST_P(SourceNotFound, LeavesTheDestinationAsItWas) {
  // The folder, the FIFO and the socket are made for every row, so the listing is the same
  // whichever source the row names.
  std::filesystem::create_directory(dir.path / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(address.sun_path, (dir / "socket").c_str(), sizeof address.sun_path - 1);
  // Binding is what creates the socket's entry in the folder; nothing connects, so there is no
  // listen().
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // First with no destination, then with one there.
  for (bool existing : {false, true}) {
    if (existing) Write("out", Bytes{9, 8, 7});
    // Taken after the optional Write: in the first pass the listing lacks "out", so a destination
    // created too early is caught, and in the second it holds it, so a removed one is caught.
    const auto before = Files();

    std::vector<std::string> args = {"out"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const RunResult r = Run(args);

    // The error text follows the banner on standard output, and the comparison is exact, so
    // anything printed after it fails the test too.
    EXPECT_EQ(r.out, Banner("out") + "source file not found!") << GetParam().name;
    EXPECT_EQ(r.status, 1) << GetParam().name;
    ExpectQuietOnStderr(r);
    EXPECT_EQ(Files(), before) << GetParam().name << ": nothing created, nothing left";
    if (existing) {
      EXPECT_EQ(Read("out"), (Bytes{9, 8, 7})) << GetParam().name;
    }
  }
  close(sock);
}

INSTANTIATE_TEST_SUITE_P(Table, SourceNotFound, testing::ValuesIn(kMissingSources), RowName());

// ---- the destination cannot be written: status 27, nothing touched ----

struct UnwritableDestination {
  const char* name;
  const char* destination;
};

// These rely on what the test creates: "folder" and "src" exist and "nodir" does not. The trailing
// slash in "src/" asks for a folder where there is a plain file.
const UnwritableDestination kUnwritableDestinations[] = {
    {"InAMissingFolder", "nodir/out"},
    {"AFolder", "folder"},
    {"AFolderWithASlash", "folder/"},
    {"AnEmptyName", ""},
    {"AFileAsAFolder", "src/"},
    {"AMissingFolder", "nodir/"},
};

class DestinationError : public VelkrisTest, public testing::WithParamInterface<UnwritableDestination> {};

TEST_P(DestinationError, IsReportedBeforeTheSourceIsLookedAt) {
  std::filesystem::create_directory(dir.path / "folder");
  Write("src", Iota(64));
  const std::string destination = GetParam().destination;
  // A good source, a missing one and none at all must give the same answer. With a usable
  // destination the last two end in "source file not found!" and status 1, so getting 27 here
  // proves which check runs first.
  for (const std::vector<std::string>& rest :
       {std::vector<std::string>{"src", "8", "3", "2"}, {"nosuch", "8", "3", "2"}, {}}) {
    std::vector<std::string> args = {destination};
    args.insert(args.end(), rest.begin(), rest.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.out, Banner(destination) + "file error on destination !") << destination;
    EXPECT_EQ(r.status, 27) << destination;
    ExpectQuietOnStderr(r);
    EXPECT_EQ(Files(), (std::set<std::string>{"folder", "src"})) << destination;
    // Files lists the top level only, so something left inside the folder needs a check of its
    // own.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "folder"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DestinationError, testing::ValuesIn(kUnwritableDestinations), RowName());

TEST_F(Cli, DestinationErrorIsStatus255WhenTheMessageCannotBePrinted) {
  RunOptions options;
  // Writes to /dev/full fail with "no space left", so the message is lost and the status changes
  // from the usual 27 to 255.
  options.stdout_path = "/dev/full";
  EXPECT_EQ(Run({"nodir/out", "src", "8", "3", "2"}, options).status, 255);
}

// Where a text is the whole answer, one that cannot be printed is a failure.
TEST_F(Cli, TextsThatCannotBePrintedFailTheRun) {
  RunOptions options;
  options.stdout_path = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
    // The empty call needs the placeholder, since back() on an empty vector is undefined.
    EXPECT_EQ(Run(args, options).status, 255) << (args.empty() ? "velkris" : args.back());
  }
}

// Merely opening a FIFO wakes a writer waiting on it, and closing it again
// kills that writer: a FIFO source is known by its type and never opened.
TEST_F(Cli, AFifoSourceIsRefusedWithoutTouchingItsWriter) {
  REQUIRE_POSIX("FIFOs");
  const std::string fifo = dir / "ff";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The child blocks in open() until some process opens the FIFO for reading. Had the run opened
  // and closed it, the child would wake, sleep 200 ms and write with no reader left, which raises
  // SIGPIPE and kills it.
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    // Late enough that a reader that came and went is gone.
    usleep(200000);
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // test process.
    _exit(fd >= 0 && write(fd, "x", 1) == 1 ? 0 : 1);
  }
  usleep(100000);  // the writer is waiting in open() by now
  const RunResult r = Run({"o", "ff", "10", "10", "10"});
  EXPECT_EQ(r.out, Banner("o") + "source file not found!");
  EXPECT_EQ(r.status, 1);
  // This wait must be longer than the child's 200 ms sleep; otherwise the reader opened below
  // could arrive in time to save a writer that the run had woken.
  usleep(400000);  // a writer woken by the run has written into nothing by now
  // Without O_NONBLOCK this open would hang if the writer were already dead.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Back to blocking mode, so that read() waits out the child's sleep instead of failing at once
  // for want of data.
  fcntl(reader, F_SETFL, 0);
  char got = 0;
  EXPECT_EQ(read(reader, &got, 1), 1);
  close(reader);
  int status = 0;
  waitpid(writer, &status, 0);
  // Death by SIGPIPE makes WIFEXITED false, and a short or failed write gives exit code 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer was not killed";
}

TEST_F(Cli, ReadOnlyDestinationIsRefusedAndKept) {
  REQUIRE_POSIX("runs as nobody through setuid; windows/test checks a read-only destination as its own user");
  REQUIRE_UNPRIVILEGED();
  // With the folder writable, a new file could be made and renamed over "out", so the refusal has
  // to come from the file's own mode.
  OpenToAll();
  Write("src", Iota(64));
  Write("out", Bytes{1, 2, 3});
  // Readable by everyone, so that nobody can open the source and the destination is the sole
  // obstacle.
  chmod((dir / "src").c_str(), 0444);
  chmod((dir / "out").c_str(), 0444);
  RunOptions options;
  options.unprivileged = true;
  const RunResult r = Run({"out", "src", "8", "3", "2"}, options);
  EXPECT_EQ(r.out, Banner("out") + "file error on destination !");
  EXPECT_EQ(r.status, 27);
  EXPECT_EQ(Read("out"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ModeOf(dir / "out"), 0444u);
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
}

TEST_F(Cli, UnwritableFolderIsRefused) {
  REQUIRE_POSIX("folder permission bits and runs as nobody");
  REQUIRE_UNPRIVILEGED();
  Write("src", Iota(64));
  chmod((dir / "src").c_str(), 0444);
  // Closed only after the source is in place; from here on no entry can be added to the folder by
  // nobody.
  chmod(dir.path.c_str(), 0555);
  RunOptions options;
  options.unprivileged = true;
  const RunResult r = Run({"out", "src", "8", "3", "2"}, options);
  // Write permission comes back before the checks, because entries cannot be removed from a 0555
  // folder by an ordinary owner.
  chmod(dir.path.c_str(), 0755);
  EXPECT_EQ(r.out, Banner("out") + "file error on destination !");
  EXPECT_EQ(r.status, 27);
  EXPECT_EQ(Files(), (std::set<std::string>{"src"}));
}

TEST_F(Cli, ReadOnlySourceIsCut) {
  REQUIRE_POSIX("permission bits and runs as nobody");
  REQUIRE_UNPRIVILEGED();
  OpenToAll();
  Write("src", Iota(64));
  // Nobody may read this file but not write it, so opening the source for more than reading would
  // fail.
  chmod((dir / "src").c_str(), 0444);
  RunOptions options;
  options.unprivileged = true;
  const RunResult r = Run({"out", "src", "8", "3", "2"}, options);
  EXPECT_EQ(r.out, Banner("out"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("out"), (Bytes{0, 1, 2, 8, 9, 10}));
}

// ---- the destination's place and attributes ----

TEST_F(Cli, SourceAsDestinationIsCutFromItsOriginalContent) {
  Write("a", Iota(64));
  Write("b", Iota(64));
  Write("c", Iota(64));
  // Both names now lead to one file, so writing into it in place would change "c" as well as
  // "c-link".
  ASSERT_EQ(link((dir / "c").c_str(), (dir / "c-link").c_str()), 0);
  // 64 bytes in rows of 8 make 8 rows, so a height of 10 also runs past the end of the source;
  // ModelCut defines the result expected there.
  const Bytes block = ModelCut(Iota(64), 8, 4, 10);
  // Emptying the destination before the source has been read would leave nothing to cut.
  EXPECT_EQ(Run({"a", "a", "8", "4", "10"}).status, 0);
  EXPECT_EQ(Read("a"), block) << "same name";
  EXPECT_EQ(Run({"./b", (dir / "b"), "8", "4", "10"}).status, 0);
  EXPECT_EQ(Read("b"), block) << "another path";
  EXPECT_EQ(Run({"c-link", "c", "8", "4", "10"}).status, 0);
  EXPECT_EQ(Read("c-link"), block) << "a hard link";
  EXPECT_EQ(Read("c"), Iota(64)) << "the source's own name keeps the original";
  // Wine follows symbolic links itself; Windows' own are not made here.
  if (TestingWindows()) {
    EXPECT_EQ(Files(), (std::set<std::string>{"a", "b", "c", "c-link"}));
    return;
  }
  ASSERT_EQ(symlink("a", (dir / "a-sym").c_str()), 0);
  // The first run replaced "a" by its block, so the full source has to be put back.
  Write("a", Iota(64));
  EXPECT_EQ(Run({"a-sym", "a", "8", "4", "10"}).status, 0);
  EXPECT_EQ(Read("a"), block) << "a symbolic link to the source";
  EXPECT_EQ(Files(), (std::set<std::string>{"a", "a-sym", "b", "c", "c-link"}));
}

TEST_F(Cli, SymbolicLinkKeepsPointingToItsTarget) {
  REQUIRE_POSIX("symbolic links, which wine follows itself");
  Write("src", Iota(64));
  std::filesystem::create_directory(dir.path / "sub");
  Write("sub/target", Bytes{5, 5});
  ASSERT_EQ(symlink("sub/target", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("link", (dir / "link2").c_str()), 0);
  // A relative target is resolved from the link's own folder, so this one names sub/new and not a
  // file at the top.
  ASSERT_EQ(symlink("new", (dir / "sub/dangling").c_str()), 0);
  // Two links are followed here: link2 to link, then link to sub/target. Replacing the name that
  // was given would turn link2 into a plain file.
  EXPECT_EQ(Run({"link2", "src", "8", "3", "2"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "link2"));
  EXPECT_EQ(Read("sub/target"), (Bytes{0, 1, 2, 8, 9, 10}));
  EXPECT_EQ(Run({"sub/dangling", "src", "8", "2", "1"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "sub/dangling"));
  EXPECT_EQ(Read("sub/new"), (Bytes{0, 1})) << "a dangling link's target is created";
  // No "new" at the top level, which is where the dangling target would land if it were resolved
  // from the working folder.
  EXPECT_EQ(Files(), (std::set<std::string>{"link", "link2", "src", "sub"}));
}

TEST_F(Cli, PermissionBitsAreKeptOrTakenFromTheUmask) {
  REQUIRE_POSIX("permission bits and the umask");
  Write("src", Iota(64));
  Write("kept", Bytes{1});
  chmod((dir / "kept").c_str(), 0640);
  RunOptions options;
  // A new file under this umask gets 0666 & ~077 = 0600, so finding 0640 on "kept" shows that the
  // old bits were carried over. In the same way 022 gives 0644 and 0 gives 0666.
  options.umask = 077;
  EXPECT_EQ(Run({"kept", "src", "8", "3", "2"}, options).status, 0);
  EXPECT_EQ(ModeOf(dir / "kept"), 0640u);
  EXPECT_EQ(Run({"new077", "src", "8", "3", "2"}, options).status, 0);
  EXPECT_EQ(ModeOf(dir / "new077"), 0600u);
  options.umask = 022;
  EXPECT_EQ(Run({"new022", "src", "8", "3", "2"}, options).status, 0);
  EXPECT_EQ(ModeOf(dir / "new022"), 0644u);
  options.umask = 0;
  EXPECT_EQ(Run({"new000", "src", "8", "3", "2"}, options).status, 0);
  EXPECT_EQ(ModeOf(dir / "new000"), 0666u);
}

TEST_F(Cli, OwnerIsKeptWhenRootReplacesAFile) {
  REQUIRE_POSIX("owners");
  if (!IsRoot()) GTEST_SKIP() << "only root can create a file owned by someone else";
  Write("src", Iota(64));
  Write("out", Bytes{1});
  // A file newly created by root would belong to root, so both ids survive only if they are kept
  // or set again.
  ASSERT_EQ(chown((dir / "out").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(Run({"out", "src", "8", "3", "2"}).status, 0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
}

TEST_F(Cli, DevicesAreWrittenDirectly) {
  Write("src", Iota(64));
  const RunResult null = Run({"/dev/null", "src", "8", "3", "2"});
  EXPECT_EQ(null.out, Banner("/dev/null"));
  EXPECT_EQ(null.status, 0);
  // /dev/full opens without trouble and fails on writing, hence the write error with 255 and not
  // the 27 of a destination that is refused.
  const RunResult full = Run({"/dev/full", "src", "8", "3", "2"});
  EXPECT_EQ(full.out, Banner("/dev/full") + "write error on destination !");
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(Files(), (std::set<std::string>{"src"}));
}

TEST_F(Cli, AFifoDestinationIsWrittenDirectly) {
  Write("src", Iota(64));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  Bytes received;
  // Opening a FIFO for writing waits for a reader, and Run waits for the program, so the reading
  // has to happen on another thread.
  std::thread reader([&] { received = Read("fifo"); });
  const RunResult r = Run({"fifo", "src", "8", "3", "2"});
  // The join comes before any look at "received", which the thread fills; it also guarantees that
  // the reader has seen the end of the data.
  reader.join();
  EXPECT_EQ(r.out, Banner("fifo"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(received, (Bytes{0, 1, 2, 8, 9, 10}));
  EXPECT_EQ(Files(), (std::set<std::string>{"fifo", "src"}));
}

// /dev/stdout and /dev/fd/N (a shell's >(...)) lead through /proc to
// whatever the descriptor is; the block is written through it, from where
// it stands, as to standard output itself.
TEST_F(Cli, DevStdoutIsWhatStandardOutputIs) {
  REQUIRE_POSIX("/dev/stdout");
  REQUIRE_LINUX_EXTRAS("/proc, through which /dev/stdout leads on Linux");
  Write("src", Iota(64));
  // Standard output carries the block, so no banner goes there, as with -.
  const RunResult piped = Run({"/dev/stdout", "src", "8", "3", "2"});
  // The explicit length is needed because the text starts with a zero byte; \b, \t and \n are the
  // bytes 8, 9 and 10.
  EXPECT_EQ(piped.out, std::string("\0\1\2\b\t\n", 6));
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
  Write("captured", Bytes(100, 0xEE));
  RunOptions options;
  options.stdout_path = dir / "captured";
  EXPECT_EQ(Run({"--quiet", "/dev/stdout", "src", "8", "3", "2"}, options).status, 0);
  Bytes expected = Bytes(100, 0xEE);
  // The block covers the first 6 bytes and the other 94 stay 0xEE. The temporary lives until the
  // end of this statement, so its iterator is valid for the copy.
  std::copy_n(Bytes{0, 1, 2, 8, 9, 10}.begin(), 6, expected.begin());
  EXPECT_EQ(Read("captured"), expected) << "written from the descriptor's offset, nothing cut";
  EXPECT_EQ(Files(), (std::set<std::string>{"captured", "src"}));
}

// ---- failures during the copy: status 255, the old destination kept ----

TEST_F(Cli, WriteFailureKeepsTheOldDestination) {
  REQUIRE_POSIX("a file size limit (RLIMIT_FSIZE)");
  Write("src", Iota(4096));
  Write("out", Bytes{4, 2});
  RunOptions options;
  // The block is 64 x 64 = 4096 bytes, so the limit stops it part way, after the destination has
  // been accepted. The old two bytes survive only if the data did not go straight into "out".
  options.file_size_limit = 1000;
  const RunResult r = Run({"out", "src", "64", "64", "64"}, options);
  EXPECT_EQ(r.out, Banner("out") + "write error on destination !");
  EXPECT_EQ(r.status, 255);
  ExpectQuietOnStderr(r);
  EXPECT_EQ(Read("out"), (Bytes{4, 2}));
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
  // With no old file to keep, a failed run must not leave a partial one under the new name.
  const RunResult fresh = Run({"fresh", "src", "64", "64", "64"}, options);
  EXPECT_EQ(fresh.status, 255);
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"})) << "a new name is not taken";
}

TEST_F(Cli, ReadFailureKeepsTheOldDestination) {
  REQUIRE_POSIX("reads failed by an LD_PRELOAD shim");
  Write("src", Iota(4096));
  Write("out", Bytes{4, 2});
  RunOptions options;
  // The source opens normally and fails when read, which is why the message differs from "source
  // file not found!".
  options.env = Preloading(FAILING_READS);
  const RunResult r = Run({"out", "src", "64", "64", "64"}, options);
  EXPECT_EQ(r.out, Banner("out") + "read error on source!");
  EXPECT_EQ(r.status, 255);
  ExpectQuietOnStderr(r);
  EXPECT_EQ(Read("out"), (Bytes{4, 2}));
  EXPECT_EQ(Files(), (std::set<std::string>{"out", "src"}));
}

// ---- the counts: status 2, no file touched ----

struct BadCall {
  // The message is what follows the banner, which names args[0]; a row therefore needs at least a
  // destination.
  const char* name;
  std::vector<std::string> args;  // after the program name
  const char* message;
};

// Counts are judged from left to right, each for presence and form before the next: "8", "x"
// without a height reports the invalid CutWidth, not the missing CutHeight. 65536 is one past the
// largest count accepted. "old" exists beforehand and "new" does not, so the rows cover both a
// file kept and a file not created.
const BadCall kBadCalls[] = {
    {"NoScreenWidth", {"new", "src"}, "missing ScreenWidth!"},
    {"NoCutWidth", {"new", "src", "8"}, "missing CutWidth!"},
    {"NoCutHeight", {"old", "src", "8", "3"}, "missing CutHeight!"},
    {"NegativeScreenWidth", {"old", "src", "-1", "3", "2"}, "invalid ScreenWidth!"},
    {"CutWidthPast65535", {"old", "src", "8", "65536", "2"}, "invalid CutWidth!"},
    {"HexadecimalCutHeight", {"old", "src", "8", "3", "0x20"}, "invalid CutHeight!"},
    {"ExponentScreenWidth", {"old", "src", "1e3", "3", "2"}, "invalid ScreenWidth!"},
    {"CutWidthWithTrailingLetters", {"old", "src", "8", "12abc", "2"}, "invalid CutWidth!"},
    {"EmptyCutHeight", {"old", "src", "8", "3", ""}, "invalid CutHeight!"},
    {"MalformedScreenWidthWithoutTheRest", {"old", "src", "abc"}, "invalid ScreenWidth!"},
    {"MalformedCutWidthWithoutCutHeight", {"old", "src", "8", "x"}, "invalid CutWidth!"},
    {"MissingCountBeforeMissingSource", {"old", "nosuch", "8"}, "missing CutWidth!"},
    {"BadCountBeforeBadDestination", {"nodir/out", "src", "x", "3", "2"}, "invalid ScreenWidth!"},
};

// The brackets make an empty argument visible, as in the EmptyCutHeight row.
void PrintTo(const BadCall& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << '[' << a << ']';
}

class BadCommandLine : public VelkrisTest, public testing::WithParamInterface<BadCall> {};

TEST_P(BadCommandLine, NamesTheFirstBadCount) {
  Write("src", Iota(64));
  Write("old", Bytes{3, 1});
  const RunResult r = Run(GetParam().args);
  EXPECT_EQ(r.out, Banner(GetParam().args[0]) + GetParam().message);
  EXPECT_EQ(r.status, 2);
  ExpectQuietOnStderr(r);
  // "new" is absent here, so the rows that name it have created nothing.
  EXPECT_EQ(Files(), (std::set<std::string>{"old", "src"}));
  EXPECT_EQ(Read("old"), (Bytes{3, 1}));
}

INSTANTIATE_TEST_SUITE_P(Table, BadCommandLine, testing::ValuesIn(kBadCalls), RowName());

TEST_F(Cli, PlainDecimalFormsAreAccepted) {
  Write("src", Iota(64));
  // A plus sign, leading zeros and a leading blank are accepted and read as 8, 3 and 2.
  const RunResult r = Run({"out", "src", "+8", "003", " 2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Read("out"), (Bytes{0, 1, 2, 8, 9, 10}));
}

// ---- rasters past 2 and 4 GiB ----

TEST_F(Cli, HugeSparseSourceIsCutAtFullOffsets) {
  // 8 GiB less one byte: its size in 32 bits would read as -1, "not found".
  const std::string name = dir / "huge";
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // These rows start at offsets 65535, 2147450880 and 4294770690. The last does not fit a signed
  // 32-bit integer, so an offset computed in one would miss its mark.
  const std::uint64_t rows[] = {1, 32768, 65534};
  for (std::uint64_t row : rows) {
    // The added 1 keeps a mark from being zero, which is what the holes read as; the marks are 2,
    // 139 and 24.
    const std::uint8_t mark = static_cast<std::uint8_t>(row % 251 + 1);
    ASSERT_EQ(pwrite(fd, &mark, 1, static_cast<off_t>(65535 * row)), 1);
  }
  // Extending by ftruncate leaves a hole, so the file takes up little disk space despite its size.
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 33) - 1), 0);
  close(fd);
  // A cut one byte wide and 65535 high makes byte n of the output the first byte of row n.
  const RunResult r = Run({"out", "huge", "65535", "1", "65535"});
  EXPECT_EQ(r.out, Banner("out"));
  ASSERT_EQ(r.status, 0);
  const Bytes block = Read("out");
  // Must hold before the lookups below, which index up to 65534.
  ASSERT_EQ(block.size(), 65535u);
  for (std::uint64_t row : rows) EXPECT_EQ(block[row], row % 251 + 1) << "row " << row;
  EXPECT_EQ(block[2], 0);
}

}  // namespace
