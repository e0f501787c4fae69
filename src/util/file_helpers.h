// Small file operations by name and by handle over the host's file layer.
// Opening, reading and writing are tried again at once while the host
// refuses them with access denied, up to RetryCount attempts in all.
#pragma once

#include <cstdint>

#include "platform/host_files.h"
#include "util/short_str.h"

// Attempts in all of an operation refused with access denied.
inline constexpr std::uint16_t RetryCount = 150;
// The code of a write that moved fewer bytes than asked.
inline constexpr std::uint16_t kShortWrite = 101;

// The host's error number of the last AssignName, ReadBlock, WriteBlock or
// OpenExisting, or kShortWrite; 0 means success.
extern std::uint16_t LastFileError;

// A file bound to a name; Handle is host::kNoFile while it is closed.
struct FileHandle {
    Str Name;
    host::File Handle = host::kNoFile;
};

// Binds `name` to `file` (closed); clears LastFileError.
bool AssignName(FileHandle& file, const Str& name);
// Reads up to `count` bytes at the file position; fewer at the end of the file.
bool ReadBlock(FileHandle& file, void* buf, std::uint16_t count, std::uint16_t& got);
// Writes `count` bytes at the file position; fewer is an error (kShortWrite).
bool WriteBlock(FileHandle& file, const void* buf, std::uint16_t count);
// Opens the existing file bound to `file` for reading and writing.
bool OpenExisting(FileHandle& file);
// Sets the file position; tried once, LastFileError untouched.
bool SeekFile(FileHandle& file, std::int32_t pos);

// Writes `count` bytes at `pos` into the file `name`, creating it when it
// is missing; 0 or the error code of the first step that failed.
std::uint16_t WriteFileAt(const Str& name, const void* buf, std::uint16_t count, std::int32_t pos);
// WriteFileAt at position 0.
std::uint16_t WriteFile(const Str& name, const void* buf, std::uint16_t count);
// Creates `name` empty or cuts it to length 0; failures pass silently.
void EmptyFile(const Str& name);
// Deletes the one entry `name` (taken literally), a second time after
// making it writable; failures pass silently.
void DeleteEntry(const Str& name);
// Deletes every entry that matches the pattern in the pattern's directory.
void DeleteFiles(const Str& pattern);
// Whether anything matches the path or pattern (directories count).
bool FileExists(const Str& path);
// The path up to and including its last "/"; "" without one.
Str ExtractDir(const Str& path);
// The path in front of its first dot; the whole path without one.
Str StripExt(const Str& path);
