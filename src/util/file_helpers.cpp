/*
 * Carries out small file operations through host calls that answer 0 or an error number. Opening
 * an existing file and moving blocks go through Retried, which leaves its last answer in the
 * shared LastFileError; WriteFileAt picks the code up from there. Seeking, creating, deleting and
 * searching leave that variable as it was.
 */
#include "util/file_helpers.h"

std::uint16_t LastFileError = 0;

namespace {

// Runs `attempt` until it answers something other than access denied, at
// most RetryCount times, without a pause; records the last answer.
template <typename Attempt>
bool Retried(Attempt attempt) {
    // Starting from access denied makes the loop run its first attempt.
    int code = host::kAccessDenied;
    for (int left = RetryCount; left > 0 && code == host::kAccessDenied; --left) code = attempt();
    LastFileError = static_cast<std::uint16_t>(code);
    return code == 0;
}

// Whether a directory search for `path` finds anything at all.
bool AnyMatch(const Str& path) {
    bool found = false;
    host::SearchDirectory(path.View(), [&found](std::string_view) {
        found = true;
        return false;
    });
    return found;
}

}  // namespace

bool AssignName(FileHandle& file, const Str& name) {
    file.Name = name;
    file.Handle = host::kNoFile;
    LastFileError = 0;
    return true;
}

bool ReadBlock(FileHandle& file, void* buf, std::uint16_t count, std::uint16_t& got) {
    got = 0;
    return Retried([&] {
        std::size_t n = 0;
        int code = host::FileRead(file.Handle, buf, count, n);
        // Each attempt sets the count anew, so the caller gets the one from the last attempt.
        got = static_cast<std::uint16_t>(n);
        return code;
    });
}

bool WriteBlock(FileHandle& file, const void* buf, std::uint16_t count) {
    return Retried([&] {
        std::size_t done = 0;
        int code = host::FileWrite(file.Handle, buf, count, done);
        // A host error goes first; without one, 300 of 512 bytes written gives kShortWrite.
        return code != 0 ? code : done < count ? int(kShortWrite) : 0;
    });
}

bool OpenExisting(FileHandle& file) {
    return Retried([&] { return host::FileOpenExisting(file.Name.View(), file.Handle); });
}

bool SeekFile(FileHandle& file, std::int32_t pos) {
    return host::FileSeek(file.Handle, pos) == 0;
}

std::uint16_t WriteFileAt(const Str& name, const void* buf, std::uint16_t count, std::int32_t pos) {
    FileHandle file;
    if (!AssignName(file, name)) return LastFileError;
    // The name is a file's, not a pattern: test for exactly that entry.
    int code = host::PathExists(name.View()) ? (OpenExisting(file) ? 0 : LastFileError)
                                             : host::FileCreate(name.View(), file.Handle);
    if (code != 0) return static_cast<std::uint16_t>(code);
    code = host::FileSeek(file.Handle, pos);
    // With a count of 0 nothing is written and `buf` may be null: BufferedFile::Open creates a
    // missing file this way.
    if (code == 0 && count > 0 && !WriteBlock(file, buf, count)) code = LastFileError;
    // The file is closed after a failed seek or write too, and that earlier error outranks one
    // from closing.
    int closeCode = host::FileClose(file.Handle);
    return static_cast<std::uint16_t>(code != 0 ? code : closeCode);
}

std::uint16_t WriteFile(const Str& name, const void* buf, std::uint16_t count) {
    return WriteFileAt(name, buf, count, 0);
}

void EmptyFile(const Str& name) {
    host::File file;
    if (host::FileCreate(name.View(), file) == 0) host::FileClose(file);
}

void DeleteEntry(const Str& name) {
    if (host::FileDelete(name.View()) == 0) return;
    host::FileMakeWritable(name.View());
    host::FileDelete(name.View());
}

void DeleteFiles(const Str& pattern) {
    // The search reports names without their directory, so it is put back in front before
    // deleting.
    Str dir = ExtractDir(pattern);
    host::SearchDirectory(pattern.View(), [&dir](std::string_view name) {
        // A full name cut at 255 characters could be another file's.
        if (dir.Len() + name.size() <= std::size_t(kShortStrMax)) DeleteEntry(dir + Str(name));
        return true;
    });
}

bool FileExists(const Str& path) {
    return AnyMatch(path) || AnyMatch(path);
}

Str ExtractDir(const Str& path) {
    std::size_t slash = path.View().rfind('/');
    // rfind counts from 0, so the slash in "/tmp/a" is at 4 and 5 characters are copied: "/tmp/".
    return slash == std::string_view::npos ? Str() : Copy(path, 1, int(slash) + 1);
}

Str StripExt(const Str& path) {
    // The first dot counts, not the last: "a.tar.gz" gives 2, and one character, "a", is kept.
    int dot = Find(Str("."), path);
    return dot == 0 ? path : Copy(path, 1, dot - 1);
}
