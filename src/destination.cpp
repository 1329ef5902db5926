#include "destination.h"

#include "interrupt.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

// As many links as the kernel itself follows before ELOOP.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;
// The tests build a second binary without unnamed temporaries, to run the
// path that file systems lacking them (FAT, some network file systems) take.
#ifdef VELKRIS_NAMED_TEMPS_ONLY
constexpr bool kUnnamedTemps = false;
#else
constexpr bool kUnnamedTemps = true;
#endif

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links as open() would, so that the block replaces the
// link's target and the link itself stays. A dangling link names the file to
// create.
bool ResolveLinks(std::string& path) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
    const std::string link(target, static_cast<std::size_t>(n));
    if (link[0] == '/') {
      path = link;
    } else {
      path = FolderOf(path);
      path += '/';
      path += link;
    }
  }
  return false;
}

std::string TempName(int attempt) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[8] = {};
  // Without entropy the pid and the attempt still make the names differ;
  // O_EXCL keeps a clash harmless either way.
  if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    const unsigned seed = static_cast<unsigned>(getpid()) * 131U + static_cast<unsigned>(attempt);
    for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(seed >> (i % 4 * 8));
  }
  std::string name = ".velkris-";
  for (unsigned char c : noise) name += kLetters[c % (sizeof kLetters - 1)];
  return name;
}

// An unnamed file leaves nothing behind however the run ends; file systems
// without them get a named one, which the run removes on every failure.
UniqueFd CreateTemp(int folder, std::string& temp) {
  temp.clear();
  UniqueFd file;
  if (kUnnamedTemps) {
    file = UniqueFd(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.Valid()) return file;
    // These mean "no unnamed files here"; any other error is the folder's
    // real answer (no permission, read-only, full).
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return file;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TempName(attempt);
    file = UniqueFd(openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (file.Valid()) {
      temp = name;
      return file;
    }
    if (errno != EEXIST) break;
  }
  return file;
}

// Gives an unnamed temporary a name, which rename() needs. AT_EMPTY_PATH is
// the quick way, but older kernels allow it to privileged users only;
// /proc works for everyone where it is mounted.
bool NameTemp(Destination& destination) {
  char self[32];
  const int length = std::snprintf(self, sizeof self, "/proc/self/fd/%d", destination.file.fd);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof self) return false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TempName(attempt);
    if (linkat(destination.file.fd, "", destination.folder.fd, name.c_str(), AT_EMPTY_PATH) == 0 ||
        (errno != EEXIST &&
         linkat(AT_FDCWD, self, destination.folder.fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
      destination.temp = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// The block takes the old file's place, so it takes its owner, group and
// permission bits as well. A user who may not give a file away keeps it as
// their own, as with any editor's save.
bool KeepAttributes(int file, const struct stat& old) {
  if (fchown(file, old.st_uid, old.st_gid) != 0) {
    if (errno != EPERM) return false;
    if (fchown(file, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return false;
  }
  return fchmod(file, old.st_mode & 07777) == 0;
}

// Ends the holding back of interrupts; one that came meanwhile ends the
// process here.
bool LetInterruptsThrough(Destination& destination) {
  if (!destination.holding_interrupts) return true;
  destination.holding_interrupts = false;
  return ReleaseInterrupts(destination.interrupts_before);
}

}  // namespace

bool OpenDestination(const char* path_text, Destination& destination) {
  if (*path_text == '\0') return false;
  // Opening for writing without truncating asks every question that
  // creating the file would (permissions, read-only file system, a running
  // program) and changes nothing. The kernel follows every link here, also
  // those of /proc (/dev/stdout, /dev/fd/N) that name no path.
  struct stat old {};
  UniqueFd probe(open(path_text, O_WRONLY | O_CLOEXEC | O_NOCTTY));
  const bool exists = probe.Valid();
  if (!exists && errno != ENOENT) return false;
  if (exists) {
    if (fstat(probe.fd, &old) != 0) return false;
    if (!S_ISREG(old.st_mode)) {
      destination.file = std::move(probe);
      return true;
    }
  }

  std::string path = path_text;
  if (!ResolveLinks(path)) return false;
  destination.name = BaseOf(path);
  // "dir/" names a folder, whether or not it exists.
  if (destination.name.empty()) return false;
  if (exists) {
    // A file reached through a link of /proc (/dev/stdout sent to a file)
    // has no name of its own to rename over; it is written where it is.
    struct stat named {};
    if (stat(path.c_str(), &named) != 0 || named.st_dev != old.st_dev || named.st_ino != old.st_ino) {
      destination.file = std::move(probe);
      destination.in_place = true;
      return true;
    }
    if (!probe.Close()) return false;
  }

  destination.folder = UniqueFd(open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!destination.folder.Valid()) return false;
  // Held back before the temporary exists, so that no interrupt can come
  // between its creation and the means to remove it.
  if (!HoldInterrupts(destination.interrupts_before)) return false;
  destination.holding_interrupts = true;
  destination.file = CreateTemp(destination.folder.fd, destination.temp);
  if (!destination.file.Valid()) {
    DiscardDestination(destination);
    return false;
  }
  if (exists && !KeepAttributes(destination.file.fd, old)) {
    DiscardDestination(destination);
    return false;
  }
  destination.replace = true;
  return true;
}

bool OpenStandardOutput(Destination& destination) {
  // A descriptor of its own, so that closing it reports the end of the
  // writes as closing a file would, and standard output stays open.
  destination.file = UniqueFd(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
  return destination.file.Valid();
}

bool CommitDestination(Destination& destination) {
  if (!destination.replace) {
    // Written in place, the old content may reach past the block.
    if (destination.in_place) {
      const off_t end = lseek(destination.file.fd, 0, SEEK_CUR);
      if (end < 0 || ftruncate(destination.file.fd, end) != 0) {
        destination.file.Close();
        return false;
      }
    }
    return destination.file.Close();
  }
  // Some file systems (NFS) write back and report a delayed error only when
  // a descriptor is closed. Closing a duplicate asks them while the
  // temporary stays open: an unnamed one would vanish with its last
  // descriptor.
  const int duplicate = dup(destination.file.fd);
  if (duplicate < 0 || close(duplicate) != 0) {
    DiscardDestination(destination);
    return false;
  }
  // Naming the temporary and renaming it over the destination follow each
  // other at once: the only moment of a run at which a kill -9 could leave
  // a named temporary behind.
  if ((destination.temp.empty() && !NameTemp(destination)) ||
      renameat(destination.folder.fd, destination.temp.c_str(), destination.folder.fd,
               destination.name.c_str()) != 0) {
    DiscardDestination(destination);
    return false;
  }
  destination.temp.clear();
  const bool closed = destination.file.Close();
  return LetInterruptsThrough(destination) && closed;
}

void DiscardDestination(Destination& destination) {
  // An unnamed temporary vanishes with its descriptor. A failed unlink can
  // not be mended here, and every caller is already ending with a failure.
  destination.file.Close();
  if (!destination.temp.empty()) {
    unlinkat(destination.folder.fd, destination.temp.c_str(), 0);
    destination.temp.clear();
  }
  LetInterruptsThrough(destination);
}
