/*
 * Keeps a flat map from path to bytes and flags, and serves the host file calls from it. Each host
 * call except PathExists first goes through Enter, which counts it and may answer a scripted
 * error; only then does it touch the map or a handle. A host::File is an index into the handle
 * list. A handle holds a path, not the bytes, so a read or write looks the entry up again. Errors
 * come back as errno values, and 0 means success.
 */
#include "fake_files.h"

#include <fnmatch.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/host_files.h"

namespace fake_files {

namespace {

struct Entry {
    std::string bytes;
    bool directory = false;
    bool readOnly = false;
};

struct OpenFile {
    std::string path;
    std::size_t pos = 0;
    bool writable = false;
    bool open = false;
};

struct Refusal {
    int times = 0;
    int error = 0;
};

std::map<std::string, Entry, std::less<>> entries;
// Closed handles stay in the list, so an index is not given out twice before Reset and a stale one
// yields EBADF.
std::vector<OpenFile> handles;
Refusal refusals[int(Op::kCount)];
int attempts[int(Op::kCount)];
// With npos the std::min in FileWrite leaves the count as it is, so this value means no limit.
std::size_t shortWrite = std::string::npos;

// Counts the call and answers the refusal due, or 0.
int Enter(Op op) {
    ++attempts[int(op)];
    Refusal& r = refusals[int(op)];
    // After Refuse(Op::Read, 2, EIO) the first two reads give EIO and the third goes through.
    if (r.times == 0) return 0;
    --r.times;
    return r.error;
}

OpenFile* Handle(host::File file) {
    // The sign is tested first, because a negative number cast to size_t would become a huge
    // index.
    if (file < 0 || std::size_t(file) >= handles.size() || !handles[file].open) return nullptr;
    return &handles[file];
}

int Open(std::string_view path, bool writable, bool create, host::File& file) {
    file = host::kNoFile;
    auto it = entries.find(path);
    if (it == entries.end()) {
        if (!create) return ENOENT;
        // A new entry is neither a directory nor read-only, so it passes both checks below. Parent
        // directories are not looked for.
        it = entries.emplace(std::string(path), Entry{}).first;
    }
    // Only a writable open is refused on a directory; one opened for reading gets a handle, and
    // FileRead then answers EISDIR.
    if (it->second.directory && writable) return EISDIR;
    if (writable && it->second.readOnly) return EACCES;
    // Emptying comes after the refusals, so a create that fails on a read-only file leaves its
    // contents alone.
    if (create) it->second.bytes.clear();
    handles.push_back({std::string(path), 0, writable, true});
    file = host::File(handles.size() - 1);
    return 0;
}

}  // namespace

void Reset() {
    entries.clear();
    handles.clear();
    std::fill(std::begin(refusals), std::end(refusals), Refusal{});
    std::fill(std::begin(attempts), std::end(attempts), 0);
    shortWrite = std::string::npos;
}

void Refuse(Op op, int times, int error) {
    // Replaces what was left of an earlier refusal of the same operation; the counts do not add
    // up.
    refusals[int(op)] = {times, error};
}
void ShortenNextWrite(std::size_t bytes) {
    shortWrite = bytes;
}
int Attempts(Op op) {
    return attempts[int(op)];
}

void PutFile(std::string_view path, std::string_view bytes, bool readOnly) {
    entries[std::string(path)] = {std::string(bytes), false, readOnly};
}
void PutDirectory(std::string_view path) {
    entries[std::string(path)] = {"", true, false};
}
bool Exists(std::string_view path) {
    return entries.find(path) != entries.end();
}
bool IsReadOnly(std::string_view path) {
    auto it = entries.find(path);
    return it != entries.end() && it->second.readOnly;
}
std::string Contents(std::string_view path) {
    auto it = entries.find(path);
    return it == entries.end() ? std::string() : it->second.bytes;
}
int OpenCount() {
    return int(std::count_if(handles.begin(), handles.end(), [](auto& h) { return h.open; }));
}

}  // namespace fake_files

namespace host {

using fake_files::Enter;
using fake_files::entries;
using fake_files::Op;

int FileOpenExisting(std::string_view path, File& file) {
    file = kNoFile;
    if (int refused = Enter(Op::OpenExisting)) return refused;
    return fake_files::Open(path, true, false, file);
}

int FileOpenForReading(std::string_view path, File& file) {
    file = kNoFile;
    if (int refused = Enter(Op::OpenForReading)) return refused;
    return fake_files::Open(path, false, false, file);
}

int FileCreate(std::string_view path, File& file) {
    file = kNoFile;
    if (int refused = Enter(Op::Create)) return refused;
    return fake_files::Open(path, true, true, file);
}

int FileRead(File file, void* buf, std::size_t count, std::size_t& got) {
    got = 0;
    if (int refused = Enter(Op::Read)) return refused;
    auto* h = fake_files::Handle(file);
    if (h == nullptr) return EBADF;
    const auto& e = entries[h->path];
    if (e.directory) return EISDIR;
    // At or past the end, got stays 0 with no error, which is how the end of the file shows. The
    // test also keeps copy from throwing when a seek went beyond the end.
    if (h->pos < e.bytes.size()) got = e.bytes.copy(static_cast<char*>(buf), count, h->pos);
    h->pos += got;
    return 0;
}

int FileWrite(File file, const void* buf, std::size_t count, std::size_t& done) {
    done = 0;
    if (int refused = Enter(Op::Write)) return refused;
    auto* h = fake_files::Handle(file);
    if (h == nullptr || !h->writable) return EBADF;
    // After ShortenNextWrite(3) a write of 10 bytes stores 3 and still returns 0, so the caller
    // must look at `done`. The limit is then dropped, even if it was larger than the count.
    done = std::min(count, fake_files::shortWrite);
    fake_files::shortWrite = std::string::npos;
    auto& bytes = entries[h->path].bytes;
    // Grows the file first, filling any gap with zero bytes: 2 bytes written at position 8 of a
    // 5-byte file give 10 bytes, of which 5 to 7 are zero.
    if (bytes.size() < h->pos + done) bytes.resize(h->pos + done);
    bytes.replace(h->pos, done, static_cast<const char*>(buf), done);
    h->pos += done;
    return 0;
}

int FileSeek(File file, std::int64_t pos) {
    if (int refused = Enter(Op::Seek)) return refused;
    auto* h = fake_files::Handle(file);
    if (h == nullptr) return EBADF;
    if (pos < 0) return EINVAL;
    // A position past the end is accepted; the file grows only when something is written there.
    h->pos = std::size_t(pos);
    return 0;
}

int FileClose(File file) {
    // A refused close leaves the handle open, so OpenCount still includes it.
    if (int refused = Enter(Op::Close)) return refused;
    auto* h = fake_files::Handle(file);
    if (h == nullptr) return EBADF;
    h->open = false;
    return 0;
}

int FileSize(File file, std::int64_t& size) {
    size = 0;
    if (int refused = Enter(Op::Size)) return refused;
    auto* h = fake_files::Handle(file);
    if (h == nullptr) return EBADF;
    size = std::int64_t(entries[h->path].bytes.size());
    return 0;
}

int FileDelete(std::string_view path) {
    if (int refused = Enter(Op::Delete)) return refused;
    auto it = entries.find(path);
    if (it == entries.end()) return ENOENT;
    if (it->second.directory) return EISDIR;
    if (it->second.readOnly) return EACCES;
    entries.erase(it);
    return 0;
}

int FileMakeWritable(std::string_view path) {
    if (int refused = Enter(Op::MakeWritable)) return refused;
    auto it = entries.find(path);
    if (it == entries.end()) return ENOENT;
    it->second.readOnly = false;
    return 0;
}

int FileMode(std::string_view path, unsigned& mode) {
    mode = 0;
    if (int refused = Enter(Op::Mode)) return refused;
    auto it = entries.find(path);
    if (it == entries.end()) return ENOENT;
    mode = it->second.directory ? 0700 : it->second.readOnly ? 0400 : 0600;
    return 0;
}

bool PathExists(std::string_view path) {
    return fake_files::Exists(path);
}

int SearchDirectory(std::string_view pattern,
                    const std::function<bool(std::string_view name)>& visit) {
    if (int refused = Enter(Op::Search)) return refused;
    std::size_t slash = pattern.rfind('/');
    // "logs/a*.txt" splits into "logs/" and "a*.txt". A pattern without a slash has an empty
    // directory part and matches only paths without a slash.
    std::string dir(slash == std::string_view::npos ? "" : pattern.substr(0, slash + 1));
    std::string namePattern(pattern.substr(dir.size()));
    // Names first: `visit` may delete entries.
    std::vector<std::string> names;
    for (const auto& [path, entry] : entries) {
        // The min keeps substr from throwing on paths shorter than the directory; the prefix test
        // on the next line then drops them.
        std::string_view rest = std::string_view(path).substr(std::min(dir.size(), path.size()));
        if (path.compare(0, dir.size(), dir) != 0 || rest.find('/') != std::string_view::npos)
            continue;
        // FNM_NOESCAPE makes a backslash in the pattern an ordinary character.
        if (fnmatch(namePattern.c_str(), std::string(rest).c_str(), FNM_NOESCAPE) == 0)
            names.emplace_back(rest);
    }
    for (const auto& name : names)
        if (!visit(name)) break;
    // Finding no match and being stopped early by `visit` both count as success.
    return 0;
}

}  // namespace host
