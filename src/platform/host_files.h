// The host's file system as the program sees it: byte files by descriptor,
// deletion, permissions and a directory search. Every operation that can
// fail answers 0 or the host's error number (errno).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace host {

using File = int;
inline constexpr File kNoFile = -1;

// The refusal worth trying again at once: the file is held or protected
// for the moment.
inline constexpr int kAccessDenied = EACCES;

// Opens an existing file for reading and writing.
int FileOpenExisting(std::string_view path, File& file);
// Opens a file for reading only.
int FileOpenForReading(std::string_view path, File& file);
// Creates an empty file, or cuts an existing one to length 0; a new file
// gets mode 0600, readable by its owner only.
int FileCreate(std::string_view path, File& file);
// Reads up to `count` bytes at the file position; `got` < `count` at the end.
int FileRead(File file, void* buf, std::size_t count, std::size_t& got);
// Writes `count` bytes at the file position; `done` tells how many went out.
int FileWrite(File file, const void* buf, std::size_t count, std::size_t& done);
// Sets the file position; a negative position is refused.
int FileSeek(File file, std::int64_t pos);
// Closes the descriptor.
int FileClose(File file);
// The file's current length in bytes.
int FileSize(File file, std::int64_t& size);
// Removes a directory entry (a file or a symbolic link; not a directory).
int FileDelete(std::string_view path);
// Gives the owner write permission again; symbolic links are left alone.
int FileMakeWritable(std::string_view path);
// The permission bits (07777) of the file `path` names, symbolic links
// followed.
int FileMode(std::string_view path, unsigned& mode);
// Whether a directory entry of exactly this name exists (a dangling
// symbolic link counts; no wildcards).
bool PathExists(std::string_view path);
// Calls `visit` with the name of each entry of the pattern's directory that
// matches the pattern's last component (fnmatch wildcards; hidden entries
// included, "." and ".." never), until `visit` answers false.
int SearchDirectory(std::string_view pattern,
                    const std::function<bool(std::string_view name)>& visit);

}  // namespace host
