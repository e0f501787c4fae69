/*
 * Wraps the POSIX file calls so that callers pass string views and get back 0 or an errno value.
 * Each function that takes a path first turns it into a NUL-terminated copy through ToCPath, and
 * the three ways to open differ only in the flags they hand to OpenWith. The descriptor from an
 * open belongs to the caller, who passes it to the read, write, seek and size calls and ends it
 * with FileClose. Nothing is remembered between calls.
 */
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace host {

namespace {

// Only the owner may read the one file the program creates, the session
// log: it holds private conversations.
constexpr mode_t kNewFileMode = 0600;

// A path as the C interface needs it. A name with byte 0 inside would
// silently stand for a shorter one, another file: refuse it.
bool ToCPath(std::string_view path, std::string& out) {
    if (path.find('\0') != std::string_view::npos) return false;
    out.assign(path);
    return true;
}

int OpenWith(std::string_view path, int flags, File& file) {
    // Set before anything can fail, so a caller never sees a stale descriptor after an error.
    file = kNoFile;
    std::string cpath;
    if (!ToCPath(path, cpath)) return ENOENT;
    int fd;
    // The mode counts only when O_CREAT makes a new file, and the umask can narrow it further.
    do fd = ::open(cpath.c_str(), flags | O_CLOEXEC, kNewFileMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    file = fd;
    return 0;
}

}  // namespace

int FileOpenExisting(std::string_view path, File& file) {
    return OpenWith(path, O_RDWR, file);
}

int FileOpenForReading(std::string_view path, File& file) {
    return OpenWith(path, O_RDONLY, file);
}

int FileCreate(std::string_view path, File& file) {
    return OpenWith(path, O_RDWR | O_CREAT | O_TRUNC, file);
}

int FileRead(File file, void* buf, std::size_t count, std::size_t& got) {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buf);
    // One read may bring less than asked, so the loop goes on until the buffer is full or the file
    // ends. With count 100 and 30 bytes left, the reads give 30 and then 0: got is 30 and the
    // result 0. After an error, got still tells what arrived before it.
    while (got < count) {
        ssize_t n = ::read(file, bytes + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += std::size_t(n);
    }
    return 0;
}

int FileWrite(File file, const void* buf, std::size_t count, std::size_t& done) {
    done = 0;
    auto* bytes = static_cast<const unsigned char*>(buf);
    while (done < count) {
        ssize_t n = ::write(file, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // This ends with result 0 although done is below count, so callers must compare the two.
        if (n == 0) break;
        done += std::size_t(n);
    }
    return 0;
}

int FileSeek(File file, std::int64_t pos) {
    if (pos < 0) return EINVAL;
    return ::lseek(file, off_t(pos), SEEK_SET) < 0 ? errno : 0;
}

int FileClose(File file) {
    // Not repeated on EINTR: Linux has released the descriptor by then, and its number may already
    // belong to another file.
    return ::close(file) < 0 ? errno : 0;
}

int FileSize(File file, std::int64_t& size) {
    struct stat info;
    size = 0;
    if (::fstat(file, &info) < 0) return errno;
    size = info.st_size;
    return 0;
}

int FileDelete(std::string_view path) {
    std::string cpath;
    if (!ToCPath(path, cpath)) return ENOENT;
    return ::unlink(cpath.c_str()) < 0 ? errno : 0;
}

int FileMakeWritable(std::string_view path) {
    std::string cpath;
    if (!ToCPath(path, cpath)) return ENOENT;
    struct stat info;
    if (::lstat(cpath.c_str(), &info) < 0) return errno;
    // chmod would follow a link and change the file it points to.
    if (S_ISLNK(info.st_mode)) return 0;
    // The other permission bits stay as they were: 0444 becomes 0644.
    return ::chmod(cpath.c_str(), (info.st_mode & 07777) | S_IWUSR) < 0 ? errno : 0;
}

int FileMode(std::string_view path, unsigned& mode) {
    mode = 0;
    std::string cpath;
    if (!ToCPath(path, cpath)) return ENOENT;
    struct stat info;
    if (::stat(cpath.c_str(), &info) < 0) return errno;
    mode = info.st_mode & 07777;
    return 0;
}

bool PathExists(std::string_view path) {
    std::string cpath;
    struct stat info;
    return ToCPath(path, cpath) && ::lstat(cpath.c_str(), &info) == 0;
}

int SearchDirectory(std::string_view pattern,
                    const std::function<bool(std::string_view name)>& visit) {
    std::size_t slash = pattern.rfind('/');
    std::string dir = ".", namePattern;
    if (slash != std::string_view::npos && !ToCPath(pattern.substr(0, slash + 1), dir))
        return ENOENT;
    std::size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
    if (!ToCPath(pattern.substr(nameAt), namePattern)) return ENOENT;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return errno;
    while (dirent* entry = ::readdir(listing)) {
        // The view points into the directory entry, which the next readdir may overwrite: visit
        // must copy a name it wants to keep.
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // No escapes: a backslash is an ordinary character of a name.
        if (::fnmatch(namePattern.c_str(), entry->d_name, FNM_NOESCAPE) != 0) continue;
        if (!visit(name)) break;
    }
    ::closedir(listing);
    return 0;
}

}  // namespace host
