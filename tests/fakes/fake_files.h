// Test controls of the fake host file layer: an in-memory file system that
// can be told to refuse operations and that counts every attempt.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace fake_files {

enum class Op {
    OpenExisting,
    OpenForReading,
    Create,
    Read,
    Write,
    Seek,
    Close,
    Size,
    Delete,
    MakeWritable,
    Mode,
    Search,
    kCount
};

// Back to an empty file system: no files, no refusals, all counts 0.
void Reset();
// The next `times` calls of `op` fail with `error` and change nothing.
void Refuse(Op op, int times, int error = EACCES);
// The next write moves at most `bytes` bytes and reports no error.
void ShortenNextWrite(std::size_t bytes);
// How often `op` was called since the last Reset.
int Attempts(Op op);

// A file with these bytes; a read-only one refuses opening for writing and
// deletion with EACCES until it is made writable. Files have mode 0600
// (0400 read-only), directories 0700.
void PutFile(std::string_view path, std::string_view bytes, bool readOnly = false);
// A directory entry; it cannot be opened as a file or deleted.
void PutDirectory(std::string_view path);
bool Exists(std::string_view path);
bool IsReadOnly(std::string_view path);
std::string Contents(std::string_view path);
// Descriptors handed out and not closed yet.
int OpenCount();

}  // namespace fake_files
