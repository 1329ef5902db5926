// The destination on POSIX systems. Linux's extras (unnamed temporaries,
// /proc, extended attributes, file flags, statx) are used where they exist;
// the portable build (VELKRIS_PORTABLE) leaves them out, as macOS and the
// BSDs have none of them in this form.

#include "system/destination.h"

#include "system/file_io.h"
#include "system/handed_on-posix.h"
#include "system/interrupt.h"

#if defined(__linux__) && !defined(VELKRIS_PORTABLE)
#define VELKRIS_LINUX_EXTRAS 1
#endif

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef VELKRIS_LINUX_EXTRAS
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace {

// As many links as the kernel itself follows before ELOOP.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
// The tests build a second binary without unnamed temporaries, to run the
// path that file systems lacking them (FAT, some network file systems) take.
#if defined(VELKRIS_LINUX_EXTRAS) && !defined(VELKRIS_NAMED_TEMPS_ONLY)
constexpr bool kUnnamedTemps = true;
#else
constexpr bool kUnnamedTemps = false;
#endif
// A folder opened only to act in it; O_PATH (POSIX's O_SEARCH) needs no
// read permission, so a folder on the way that may only be searched (0711)
// is passed as the kernel's own walk passes it.
#ifdef VELKRIS_LINUX_EXTRAS
constexpr int kFolderOnly = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kFolderOnly = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOnly = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A name found: the folder it stands in, opened, and its last part.
struct Place {
  UniqueFd folder;
  std::string name;
};

constexpr const char* kNoFolder = "cannot open its folder";
constexpr const char* kNotHandedOn = "is no descriptor the caller handed on";

// The kernel's rule for sticky, world-writable folders such as /tmp: a link
// there is followed only when it belongs to the follower or to the folder's
// owner, since anyone may plant one. It is applied whatever the system's
// setting, because a link followed here by hand is beyond the kernel's eye.
bool MayFollow(int folder, const struct stat& link) {
  struct stat st {};
  if (fstat(folder, &st) != 0) return false;
  const bool open_to_all = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return !open_to_all || link.st_uid == geteuid() || link.st_uid == st.st_uid;
}

// Links of /proc name no path (/dev/stdout leads to /proc/self/fd/1);
// systems without /proc have none.
bool OnProc(int fd) {
#ifdef VELKRIS_LINUX_EXTRAS
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
  (void)fd;
  return false;
#endif
}

bool SameFolder(const char* path, const struct stat& seen) {
  struct stat st {};
  return stat(path, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino;
}

// Whether `folder` is this process's own table of descriptors in /proc,
// whose links are the run's descriptors.
bool IsOwnDescriptorFolder(int folder) {
  struct stat seen {};
  return fstat(folder, &seen) == 0 &&
         (SameFolder("/proc/self/fd", seen) || SameFolder("/proc/thread-self/fd", seen));
}

// The descriptor that a link of /proc/self/fd is named for; -1 for a name
// that is no number.
int DescriptorNamed(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return static_cast<int>(std::strtol(name.c_str(), nullptr, 10));
}

bool SameFile(int one, int other) {
  struct stat a {};
  struct stat b {};
  return fstat(one, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads the link `name` of `folder`.
Failure ReadLink(int folder, const std::string& name, std::string& target) {
  char text[PATH_MAX];
  const ssize_t n = readlinkat(folder, name.c_str(), text, sizeof text);
  if (n < 0) return SystemFailure(Fault::Destination, "cannot read the link");
  if (n == 0 || static_cast<std::size_t>(n) >= sizeof text) {
    return PlainFailure(Fault::Destination, "is a link too long to follow");
  }
  target.assign(text, static_cast<std::size_t>(n));
  return {};
}

// The parts of `path` between its slashes, pushed last first, so that the
// next one to look up is at the back, in front of what was there before.
void PushParts(std::string_view path, std::vector<std::string>& parts) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

// Opens the folder that `path` names, read from `at`, one part at a time:
// each part is opened without following it, and a link on the way is read
// and followed by hand from its own folder, under the sticky-folder rule, as
// the last part's are. The kernel's walk of the whole path would follow
// every link on it unseen. `links` counts the links followed for the whole
// name, as the kernel counts them.
Failure OpenFolder(int at, std::string_view path, int& links, UniqueFd& folder) {
  std::vector<std::string> parts;
  PushParts(path, parts);
  folder = UniqueFd(openat(at, !path.empty() && path.front() == '/' ? "/" : ".", kFolderOnly));
  if (!folder.Valid()) return SystemFailure(Fault::Destination, kNoFolder);
  while (!parts.empty()) {
    const std::string part = std::move(parts.back());
    parts.pop_back();
    if (part == ".") continue;
    // ".." is never a link: it opens the folder above, across mounts too.
    UniqueFd next(openat(folder.fd, part.c_str(), kFolderOnly | O_NOFOLLOW));
    if (!next.Valid()) {
      const int error = errno;
      // In this process's own /proc/self/fd only a descriptor the caller
      // handed on may be named: the others are the run's own, or none.
      if (OnProc(folder.fd) && IsOwnDescriptorFolder(folder.fd) && !HandedOn(DescriptorNamed(part))) {
        return PlainFailure(Fault::Destination, kNotHandedOn);
      }
      // A link opened without following it is "not a folder" or a loop.
      struct stat link {};
      if ((error != ENOTDIR && error != ELOOP) ||
          fstatat(folder.fd, part.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
        errno = error;
        return SystemFailure(Fault::Destination, kNoFolder);
      }
      if (++links > kMaxLinks) {
        errno = ELOOP;
        return SystemFailure(Fault::Destination, kNoFolder);
      }
      if (!MayFollow(folder.fd, link)) {
        return PlainFailure(Fault::Destination, "passes a link of another user's in a sticky folder");
      }
      if (OnProc(folder.fd)) {
        // A link of /proc names no path (/dev/fd/N, /proc/self/cwd): the
        // kernel follows this one.
        next = UniqueFd(openat(folder.fd, part.c_str(), kFolderOnly));
        if (!next.Valid()) return SystemFailure(Fault::Destination, kNoFolder);
      } else {
        std::string target;
        if (Failure failure = ReadLink(folder.fd, part, target)) return failure;
        PushParts(target, parts);
        // A relative target goes on from the link's own folder.
        if (target.front() != '/') continue;
        next = UniqueFd(open("/", kFolderOnly));
        if (!next.Valid()) return SystemFailure(Fault::Destination, kNoFolder);
      }
    }
    folder = std::move(next);
  }
  return {};
}

// Opens the folder of `path`, read from `at` (a relative link is read from
// the link's own folder); its last part is left to the caller, who must
// never let it be followed unseen.
Failure OpenPlace(int at, const std::string& path, int& links, Place& place) {
  if (path.empty()) return PlainFailure(Fault::Destination, "is an empty name");
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return SystemFailure(Fault::Destination, kNoFolder);
  }
  const std::size_t slash = path.rfind('/');
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (place.name.empty()) {
    // "dir/" names a folder, whether or not one is there; "file/" names
    // none, and says why.
    UniqueFd folder;
    if (Failure failure = OpenFolder(at, path, links, folder); failure && failure.code != ENOENT) {
      return failure;
    }
    return PlainFailure(Fault::Destination, "names a folder");
  }
  // "/name" stands in "/"; "name" in the folder `at` is.
  const std::string_view folder = std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash + 1);
  return OpenFolder(at, folder, links, place.folder);
}

std::string TempName(int attempt) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[8] = {};
  // Without entropy the pid and the attempt still make the names differ;
  // O_EXCL keeps a clash harmless either way.
#ifdef VELKRIS_LINUX_EXTRAS
  const bool random = getrandom(noise, sizeof noise, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof noise);
#else
  const bool random = getentropy(noise, sizeof noise) == 0;
#endif
  if (!random) {
    const unsigned seed = static_cast<unsigned>(getpid()) * 131U + static_cast<unsigned>(attempt);
    for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(seed >> (i % 4 * 8));
  }
  std::string name = ".velkris-";
  for (unsigned char c : noise) name += kLetters[c % (sizeof kLetters - 1)];
  return name;
}

// An unnamed file leaves nothing behind however the run ends; file systems
// without them get a named one (unless `unnamed_only`), which the run
// removes on every failure. Read and write: a CopyOver reads it back.
UniqueFd CreateTemp(int folder, std::string& temp, bool unnamed_only) {
  temp.clear();
  UniqueFd file;
#ifdef VELKRIS_LINUX_EXTRAS
  if (kUnnamedTemps) {
    file = UniqueFd(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (file.Valid()) return file;
    // These mean "no unnamed files here"; any other error is the folder's
    // real answer (no permission, read-only, full).
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return file;
  }
#endif
  if (unnamed_only) {
    // Here without trying: this system has no unnamed files.
    if (!kUnnamedTemps) errno = ENOTSUP;
    return file;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TempName(attempt);
    file = UniqueFd(openat(folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (file.Valid()) {
      temp = name;
      return file;
    }
    if (errno != EEXIST) break;
  }
  return file;
}

// Gives the unnamed temporary the name `name`. AT_EMPTY_PATH is the quick
// way, but older kernels allow it to privileged users only; /proc works for
// everyone where it is mounted. errno tells why it failed.
bool LinkTemp(const Destination& destination, const std::string& name) {
#ifndef VELKRIS_LINUX_EXTRAS
  // Only an unnamed temporary is linked, and there is none here.
  (void)destination;
  (void)name;
  errno = ENOTSUP;
  return false;
#else
  if (linkat(destination.file.fd, "", destination.folder.fd, name.c_str(), AT_EMPTY_PATH) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  char self[32];
  const int length = std::snprintf(self, sizeof self, "/proc/self/fd/%d", destination.file.fd);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof self) {
    errno = ENAMETOOLONG;
    return false;
  }
  return linkat(AT_FDCWD, self, destination.folder.fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
#endif
}

// A hidden name for the unnamed temporary, which rename() needs.
bool NameTemp(Destination& destination) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TempName(attempt);
    if (LinkTemp(destination, name)) {
      destination.temp = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

#ifdef VELKRIS_LINUX_EXTRAS
// Extended attributes whose loss would open the file wider: the access
// control lists. The others are kept where the user may set them.
bool GuardsAccess(const char* name) { return std::strncmp(name, "system.", 7) == 0; }
#endif

// Carries the old file's extended attributes (its ACL among them) over to
// the block's file; errno tells why it failed.
bool KeepExtendedAttributes(int from, int to) {
#ifndef VELKRIS_LINUX_EXTRAS
  // Other systems keep ACLs through calls of their own, which the portable
  // build does not have.
  (void)from;
  (void)to;
  return true;
#else
  const ssize_t size = flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  if (size == 0) return true;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t listed = flistxattr(from, names.data(), names.size());
  // The list grew in between: the file is being changed under the run.
  if (listed < 0) return false;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed); at += std::strlen(&names[at]) + 1) {
    const char* name = &names[at];
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = fgetxattr(from, name, value.data(), value.size());
    if (got < 0) return false;
    if (fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      if (GuardsAccess(name) || (errno != EPERM && errno != EACCES && errno != ENOTSUP)) return false;
    }
  }
  return true;
#endif
}

// The block takes the old file's place, so it takes its owner, group,
// permission bits and extended attributes as well; the ACL comes last, as
// setting the permission bits would change its mask. A user who may not give
// a file away keeps it as their own, as with any editor's save.
Failure KeepAttributes(int old_file, int file, const struct stat& old) {
  const char* const no_owner = "cannot give the new file its owner";
  if (fchown(file, old.st_uid, old.st_gid) != 0) {
    if (errno != EPERM) return SystemFailure(Fault::Destination, no_owner);
    if (fchown(file, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) {
      return SystemFailure(Fault::Destination, no_owner);
    }
  }
  if (fchmod(file, old.st_mode & 07777) != 0) {
    return SystemFailure(Fault::Destination, "cannot give the new file its permissions");
  }
  if (!KeepExtendedAttributes(old_file, file)) {
    return SystemFailure(Fault::Destination, "cannot give the new file its extended attributes");
  }
  return {};
}

// Whether the folder takes new names but refuses renames and removals
// (chattr +a). Where the flags cannot be read there are none.
bool AppendOnly(int folder) {
#ifdef VELKRIS_LINUX_EXTRAS
  UniqueFd readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  return readable.Valid() && ioctl(readable.fd, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & FS_APPEND_FL) != 0;
#else
  (void)folder;
  return false;
#endif
}

// A file its folder cannot rename over: another user's in a sticky folder
// that is not the user's own, or a mount point (a bind-mounted file).
bool CannotBeRenamedOver(int folder, int file, const struct stat& st) {
  struct stat held {};
  if (fstat(folder, &held) != 0) return true;
  const uid_t me = geteuid();
  if ((held.st_mode & S_ISVTX) != 0 && me != 0 && held.st_uid != me && st.st_uid != me) return true;
  if (held.st_dev != st.st_dev) return true;
#ifdef VELKRIS_LINUX_EXTRAS
  struct statx sx {};
  return statx(file, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
         (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
  // A file bind-mounted from the same file system goes unseen here, and
  // its rename fails after the copy, the old file intact.
  (void)file;
  return false;
#endif
}

Failure HoldBack(Destination& destination) {
  if (HoldInterrupts(destination.interrupts)) return {};
  return SystemFailure(Fault::Destination, "cannot hold back interrupts");
}

// Ends the holding back of interrupts; one that came meanwhile ends the
// process here.
bool LetInterruptsThrough(Destination& destination) { return ReleaseInterrupts(destination.interrupts); }

// Written directly: a regular file among them keeps its length, to be cut
// back to if the block fails, and holds interrupts back meanwhile.
Failure WriteDirectly(Destination& destination, UniqueFd file) {
  if (!file.Valid()) return SystemFailure(Fault::Destination, "cannot open it for writing");
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return SystemFailure(Fault::Destination, "cannot look at it");
  destination.delivery = Delivery::Direct;
  destination.file = std::move(file);
  if (!S_ISREG(st.st_mode)) return {};
  destination.length_before = st.st_size;
  return HoldBack(destination);
}

// The block goes to a temporary beside `place`; `old` is the file now
// there, or invalid for a new name.
Failure StartTemp(Destination& destination, Place& place, UniqueFd old) {
  struct stat st {};
  if (old.Valid() && fstat(old.fd, &st) != 0) return SystemFailure(Fault::Destination, "cannot look at it");
  const bool copy_over = old.Valid() && CannotBeRenamedOver(place.folder.fd, old.fd, st);
  // An append-only folder takes a new name but no rename: a new file is
  // linked to its name in one step, which only an unnamed one can be.
  const bool append_only = !copy_over && AppendOnly(place.folder.fd);
  if (append_only && old.Valid()) {
    return PlainFailure(Fault::Destination, "cannot be replaced in an append-only folder");
  }
  // Held back before the temporary exists, so that no interrupt can come
  // between its creation and the means to remove it.
  if (Failure failure = HoldBack(destination)) return failure;
  // The folder is the destination's from here on, so that a named
  // temporary is removed from it on every failure.
  destination.folder = std::move(place.folder);
  destination.name = std::move(place.name);
  destination.file = CreateTemp(destination.folder.fd, destination.temp, append_only);
  if (!destination.file.Valid()) return SystemFailure(Fault::Destination, "cannot create a file beside it");
  if (copy_over) {
    destination.delivery = Delivery::CopyOver;
    destination.target = std::move(old);
    destination.from_start = true;
    return {};
  }
  destination.delivery = Delivery::Replace;
  destination.existed = old.Valid();
  if (old.Valid()) {
    if (Failure failure = KeepAttributes(old.fd, destination.file.fd, st)) return failure;
  }
  if (!old.Close()) return SystemFailure(Fault::Destination, "cannot close it");
  return {};
}

// Follows the name from `place` on, one link at a time, as open() would, so
// that the block replaces a link's target and the link itself stays. A
// dangling link names the file to create.
Failure FindDestination(Place& place, int& links, Destination& destination) {
  for (;;) {
    // In this process's own /proc/self/fd, only a descriptor the caller
    // handed on may be named: the others are the run's own, or none.
    const bool on_proc = OnProc(place.folder.fd);
    const bool own_descriptors = on_proc && IsOwnDescriptorFolder(place.folder.fd);
    const int handed = own_descriptors ? DescriptorNamed(place.name) : -1;
    if (own_descriptors && !HandedOn(handed)) return PlainFailure(Fault::Destination, kNotHandedOn);
    // Opening for writing without truncating asks every question that
    // creating the file would (permissions, read-only file system, a running
    // program) and changes nothing.
    UniqueFd file(openat(place.folder.fd, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (file.Valid()) {
      struct stat st {};
      if (fstat(file.fd, &st) != 0) return SystemFailure(Fault::Destination, "cannot look at it");
      if (!S_ISREG(st.st_mode)) return WriteDirectly(destination, std::move(file));
      // A name that opens another file than the one it names (the
      // descriptor nodes of /dev/fd on the BSDs and macOS) is a descriptor
      // of the caller's: written through, as on Linux.
      struct stat named {};
      if (fstatat(place.folder.fd, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return SystemFailure(Fault::Destination, "cannot look at it");
      }
      if (named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
        return WriteDirectly(destination, std::move(file));
      }
      return StartTemp(destination, place, std::move(file));
    }
    if (errno == ENOENT) return StartTemp(destination, place, UniqueFd());
    if (errno != ELOOP) return SystemFailure(Fault::Destination, "cannot open it for writing");
    struct stat link {};
    if (fstatat(place.folder.fd, place.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
      return SystemFailure(Fault::Destination, "cannot look at the link");
    }
    // O_NOFOLLOW's ELOOP on what is no link: one that came and went.
    if (!S_ISLNK(link.st_mode)) return PlainFailure(Fault::Destination, "changed while it was looked at");
    if (!MayFollow(place.folder.fd, link)) {
      return PlainFailure(Fault::Destination, "is a link of another user's in a sticky folder");
    }
    if (++links > kMaxLinks) return PlainFailure(Fault::Destination, "is a link of too many links");
    if (on_proc) {
      // /dev/stdout, /dev/fd/N: a descriptor the caller opened is written
      // through, appending or from its offset as the caller set it up. No
      // other of this process's own is the caller's.
      if (own_descriptors) {
        const int flags = fcntl(handed, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
          Failure failure = WriteDirectly(destination, UniqueFd(fcntl(handed, F_DUPFD_CLOEXEC, 0)));
          destination.on_standard_output = !failure && SameFile(handed, STDOUT_FILENO);
          return failure;
        }
      }
      // Any other link of /proc names no path: the kernel follows it, and
      // a regular file behind it is written from its start and cut there.
      file = UniqueFd(openat(place.folder.fd, place.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
      if (Failure failure = WriteDirectly(destination, std::move(file))) return failure;
      destination.cut_at_end = destination.length_before >= 0;
      return {};
    }
    std::string target;
    if (Failure failure = ReadLink(place.folder.fd, place.name, target)) return failure;
    Place next;
    if (Failure failure = OpenPlace(place.folder.fd, target, links, next)) return failure;
    place = std::move(next);
  }
}

// Copies the finished block from the temporary onto the destination.
Failure CopyBack(Destination& destination) {
  const char* const failed = "cannot copy the block onto it";
  const off_t size = lseek(destination.file.fd, 0, SEEK_END);
  if (size < 0) return SystemFailure(Fault::Write, failed);
  const std::size_t chunk = static_cast<std::size_t>(std::min<off_t>(std::max<off_t>(size, 1), kCopyChunk));
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[chunk]);
  if (!buffer) return NoMemory();
  const int target = destination.target.fd;
  if (destination.from_start && lseek(target, 0, SEEK_SET) != 0) return SystemFailure(Fault::Write, failed);
  for (off_t done = 0; done < size;) {
    const ssize_t n = ReadAt(destination.file.fd, buffer.get(), chunk, static_cast<std::uint64_t>(done));
    // The temporary cut short under the run: nothing the system reports.
    if (n == 0) return PlainFailure(Fault::Write, failed);
    if (n < 0 || !WriteAll(target, buffer.get(), static_cast<std::size_t>(n))) {
      return SystemFailure(Fault::Write, failed);
    }
    done += n;
  }
  if (destination.from_start && ftruncate(target, size) != 0) {
    return SystemFailure(Fault::Write, "cannot cut it at the block's end");
  }
  return {};
}

// A file for the block alone that vanishes with the run, for a destination
// that may have no folder left to hold a temporary beside it: unnamed where
// the system has such files, else named and removed at once.
UniqueFd ScratchFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
#ifdef VELKRIS_LINUX_EXTRAS
  UniqueFd temp(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (temp.Valid() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return temp;
#endif
  std::string pattern = folder + "/.velkris-XXXXXX";
  UniqueFd named(mkstemp(pattern.data()));
  // Close-on-exec, as every file of the run's own is (handed_on-posix.h).
  if (named.Valid() && (unlink(pattern.c_str()) != 0 || fcntl(named.fd, F_SETFD, FD_CLOEXEC) != 0)) {
    return UniqueFd();
  }
  return named;
}

// A regular file written through a descriptor goes back to its old length,
// but for one that appends (>>): other writers may have appended since the
// block began, their bytes mixed with its own, and cutting would take
// theirs too. Which bytes are whose cannot be told, so it is left as it is.
void CutBack(int fd, off_t length) {
  const int flags = fcntl(fd, F_GETFL);
  if (length >= 0 && flags >= 0 && (flags & O_APPEND) == 0) (void)ftruncate(fd, length);
}

// --sync of a file written in place. Pipes, sockets and terminals keep
// nothing to sync and say so with EINVAL; a disk written directly is synced.
bool SyncWritten(int fd, bool regular) { return fsync(fd) == 0 || (!regular && errno == EINVAL); }

// --sync, before the temporary takes the name: the block on the disk first,
// so that no crash can leave the name on a file whose data never arrived.
// The folder is opened for its own sync here, before anything is renamed, as
// the handle the name was looked up with (O_PATH) cannot be synced; a folder
// that gives none fails the run with the old file intact.
Failure SyncBeforeNaming(const Destination& destination, UniqueFd& folder) {
  if (!destination.sync) return {};
  folder = UniqueFd(openat(destination.folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return SystemFailure(Fault::Write, "cannot open its folder to sync it");
  if (fsync(destination.file.fd) != 0) return SystemFailure(Fault::Write, "cannot sync the block");
  return {};
}

}  // namespace

Failure OpenDestination(const char* path, Destination& destination) {
  Place place;
  int links = 0;
  Failure failure = OpenPlace(AT_FDCWD, path, links, place);
  if (!failure) failure = FindDestination(place, links, destination);
  if (failure) DiscardDestination(destination);
  return failure;
}

Failure OpenStandardOutput(Destination& destination) {
  // A descriptor of its own, so that closing it reports the end of the
  // writes as closing a file would, and standard output stays open. One the
  // caller left closed holds a stand-in, which is no output.
  if (!HandedOn(STDOUT_FILENO)) {
    errno = EBADF;
    return SystemFailure(Fault::Destination, "cannot open it for writing");
  }
  Failure failure = WriteDirectly(destination, UniqueFd(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)));
  destination.on_standard_output = !failure;
  return failure;
}

Failure KeepApartFromSource(Destination& destination, int source) {
  // A source named by a number the caller left closed (/dev/fd/N) may
  // have reached the run's own temporary, which holds no source.
  if (destination.delivery != Delivery::Direct && SameFile(destination.file.fd, source)) {
    return PlainFailure(Fault::NoSource, kNotHandedOn);
  }
  if (destination.delivery != Delivery::Direct) return {};
  struct stat written {};
  struct stat read {};
  if (fstat(destination.file.fd, &written) != 0 || fstat(source, &read) != 0) {
    return SystemFailure(Fault::Destination, "cannot tell it from the source");
  }
  // A block device is one disk whatever node names it; a pipe or a
  // terminal has no content to keep apart.
  const bool same_disk = S_ISBLK(written.st_mode) && S_ISBLK(read.st_mode) && written.st_rdev == read.st_rdev;
  const bool same_file = destination.length_before >= 0 && written.st_dev == read.st_dev &&
                         written.st_ino == read.st_ino;
  if (!same_disk && !same_file) return {};
  // A device written directly does not hold interrupts back; its copy from
  // the scratch file must not be cut off halfway.
  if (!destination.interrupts.holding) {
    if (Failure failure = HoldBack(destination)) return failure;
  }
  UniqueFd temp = ScratchFile();
  if (!temp.Valid()) return SystemFailure(Fault::Destination, "cannot create a scratch file for the block");
  destination.target = std::move(destination.file);
  destination.file = std::move(temp);
  destination.delivery = Delivery::CopyOver;
  destination.from_start = destination.cut_at_end;
  return {};
}

Failure CommitDestination(Destination& destination) {
  Failure failure;
  switch (destination.delivery) {
    case Delivery::Direct:
      // Reopened at its start, the old content may reach past the block.
      if (destination.cut_at_end) {
        const off_t end = lseek(destination.file.fd, 0, SEEK_CUR);
        if (end < 0 || ftruncate(destination.file.fd, end) != 0) {
          failure = SystemFailure(Fault::Write, "cannot cut it at the block's end");
        }
      }
      if (!failure && destination.sync && !SyncWritten(destination.file.fd, destination.length_before >= 0)) {
        failure = SystemFailure(Fault::Write, "cannot sync the block");
      }
      if (failure) CutBack(destination.file.fd, destination.length_before);
      if (!destination.file.Close() && !failure) failure = SystemFailure(Fault::Write, "cannot close it");
      break;
    case Delivery::CopyOver:
      failure = CopyBack(destination);
      if (!failure && destination.sync && fsync(destination.target.fd) != 0) {
        failure = SystemFailure(Fault::Write, "cannot sync the block");
      }
      if (failure && !destination.from_start) CutBack(destination.target.fd, destination.length_before);
      if (!destination.target.Close() && !failure) failure = SystemFailure(Fault::Write, "cannot close it");
      destination.file.Close();
      // A named temporary has served its turn.
      if (!destination.temp.empty() && unlinkat(destination.folder.fd, destination.temp.c_str(), 0) != 0 &&
          !failure) {
        failure = SystemFailure(Fault::Write, "cannot remove the file beside it");
      }
      destination.temp.clear();
      break;
    case Delivery::Replace: {
      // Some file systems (NFS) write back and report a delayed error only
      // when a descriptor is closed. Closing a duplicate asks them while the
      // temporary stays open: an unnamed one would vanish with its last
      // descriptor.
      const int duplicate = dup(destination.file.fd);
      if (duplicate < 0) failure = SystemFailure(Fault::Write, "cannot duplicate the block's file");
      if (!failure && close(duplicate) != 0) failure = SystemFailure(Fault::Write, "cannot write the block back");
      UniqueFd synced_folder;
      if (!failure) failure = SyncBeforeNaming(destination, synced_folder);
      // A new name takes the unnamed file in one step, which leaves no
      // hidden name behind whatever happens. An existing one is renamed
      // over: naming the temporary and the rename follow each other at
      // once, the only moment at which a kill -9 could leave it behind.
      const bool linked = !failure && destination.temp.empty() && !destination.existed &&
                          LinkTemp(destination, destination.name);
      if (!failure && !linked &&
          ((destination.temp.empty() && !NameTemp(destination)) ||
           renameat(destination.folder.fd, destination.temp.c_str(), destination.folder.fd,
                    destination.name.c_str()) != 0)) {
        failure = SystemFailure(Fault::Write, "cannot give the block its name");
      }
      if (failure) {
        DiscardDestination(destination);
        return failure;
      }
      destination.temp.clear();
      // --sync: the new name on the disk too; the old file is gone by now.
      if (synced_folder.Valid() && fsync(synced_folder.fd) != 0) {
        failure = SystemFailure(Fault::Write, "cannot sync its folder");
      }
      if (!destination.file.Close() && !failure) failure = SystemFailure(Fault::Write, "cannot close it");
      break;
    }
  }
  if (!LetInterruptsThrough(destination) && !failure) {
    failure = SystemFailure(Fault::Write, "cannot let interrupts through");
  }
  return failure;
}

void DiscardDestination(Destination& destination) {
  if (destination.delivery == Delivery::Direct && destination.file.Valid()) {
    CutBack(destination.file.fd, destination.length_before);
  }
  if (destination.delivery == Delivery::CopyOver && !destination.from_start && destination.target.Valid()) {
    CutBack(destination.target.fd, destination.length_before);
  }
  // An unnamed temporary vanishes with its descriptor. A failed unlink can
  // not be mended here, and every caller is already ending with a failure.
  destination.file.Close();
  destination.target.Close();
  if (!destination.temp.empty()) {
    unlinkat(destination.folder.fd, destination.temp.c_str(), 0);
    destination.temp.clear();
  }
  LetInterruptsThrough(destination);
}
