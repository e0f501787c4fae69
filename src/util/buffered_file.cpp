#include "util/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Files are addressed with signed 32-bit offsets.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::unique_ptr<BufferedFile> BufferedFile::Init(std::uint16_t bufSize) {
    if (bufSize == 0) return nullptr;
    std::unique_ptr<BufferedFile> file(new (std::nothrow) BufferedFile(bufSize));
    if (!file || !file->buffer_) return nullptr;
    return file;
}

BufferedFile::BufferedFile(std::uint16_t bufSize)
    : buffer_(new (std::nothrow) unsigned char[bufSize]()), bufSize_(bufSize) {}

BufferedFile::~BufferedFile() {
    // A close that cannot write out the window keeps the file open; the
    // descriptor must not outlive the object all the same.
    if (isOpen_ && !Close() && file_.Handle != host::kNoFile) host::FileClose(file_.Handle);
}

bool BufferedFile::Open(const Str& name, bool createIfMissing, bool replaceExisting) {
    if (isOpen_ && !Close()) return false;
    // The name is taken literally: wildcard characters in it never make us
    // test or delete any other file.
    if (!host::PathExists(name.View())) {
        if (!createIfMissing || WriteFile(name, nullptr, 0) != 0) return false;
    } else if (replaceExisting) {
        DeleteEntry(name);
        EmptyFile(name);
    }
    AssignName(file_, name);
    isOpen_ = OpenExisting(file_);
    pos_ = bufStart_ = 0;
    bufCount_ = 0;
    dirty_ = false;
    knownSize_ = QuerySize();
    return isOpen_;
}

bool BufferedFile::Close() {
    if (dirty_ && !Flush()) return false;
    int error = host::FileClose(file_.Handle);
    // The host releases the descriptor even when closing reports an error,
    // so it is never closed twice (by then it may be another file's).
    file_.Handle = host::kNoFile;
    isOpen_ = false;
    return error == 0;
}

bool BufferedFile::Read(void* buf, std::uint16_t count, std::uint16_t& got) {
    auto* out = static_cast<unsigned char*>(buf);
    got = 0;
    bool ok = Seek(pos_);
    while (got < count && ok) {
        if (bufCount_ == 0 && !(ok = FillBuffer())) break;
        std::int64_t offset = pos_ - bufStart_;
        std::int64_t n = std::min<std::int64_t>(count - got, bufCount_ - offset);
        std::memcpy(out + got, buffer_.get() + offset, std::size_t(n));
        got = std::uint16_t(got + n);
        ok = Seek(std::int32_t(pos_ + n));
        // FillBuffer learns the file's current length, so a file cut while
        // open ends the read here too instead of being asked again and again.
        if (pos_ >= knownSize_) break;
    }
    return ok;
}

bool BufferedFile::Write(const void* buf, std::uint16_t count) {
    if (!isOpen_ || pos_ + std::int64_t(count) > kMaxOffset) return false;
    const auto* in = static_cast<const unsigned char*>(buf);
    std::int64_t written = 0;
    bool ok = true;
    while (written < count && ok) {
        std::int64_t n = count - written;
        std::int64_t offset = pos_ - bufStart_;
        // At or past the end there is nothing to load: the window just grows.
        if (pos_ >= knownSize_) {
            std::int64_t reach = std::min<std::int64_t>(offset + n, bufSize_);
            bufCount_ = std::uint16_t(std::max<std::int64_t>(bufCount_, reach));
        }
        n = std::min<std::int64_t>(n, bufCount_ - offset);
        if (n > 0) {
            std::memcpy(buffer_.get() + offset, in + written, std::size_t(n));
            written += n;
            dirty_ = true;
        }
        ok = Seek(std::int32_t(pos_ + n));
        if (ok && bufCount_ == 0) {
            // A write that covers the whole new window needs nothing loaded.
            if (count - written < bufSize_)
                ok = FillBuffer();
            else
                bufCount_ = std::uint16_t(bufSize_);
        }
    }
    return ok;
}

bool BufferedFile::Seek(std::int32_t newPos) {
    if (newPos < 0) return false;
    bool ok = isOpen_;
    std::int64_t windowEnd = std::int64_t(bufStart_) + bufCount_;
    if (newPos >= bufStart_ && newPos < windowEnd) {
        pos_ = newPos;
        return ok;
    }
    // Past the end of the file but within the window's capacity the window
    // grows, as long as it reaches the end of the file: otherwise the file
    // bytes between the two were never loaded and would be written back.
    bool withinCapacity = newPos >= bufStart_ && newPos < std::int64_t(bufStart_) + bufSize_;
    if (withinCapacity && newPos >= knownSize_ && windowEnd >= knownSize_) {
        GrowWindowTo(newPos - bufStart_);
        pos_ = newPos;
        return ok;
    }
    if (dirty_ && bufCount_ > 0) ok = Flush();
    // The window moves even when its bytes could not be written: they are dropped.
    dirty_ = false;
    bufStart_ = pos_ = newPos;
    bufCount_ = 0;
    return ok;
}

bool BufferedFile::Flush() {
    bool ok = SeekFile(file_, bufStart_) && WriteBlock(file_, buffer_.get(), bufCount_);
    knownSize_ =
        std::int32_t(std::max<std::int64_t>(knownSize_, std::int64_t(bufStart_) + bufCount_));
    if (ok) dirty_ = false;
    return ok;
}

bool BufferedFile::FillBuffer() {
    if (dirty_ && !Flush()) return false;
    if (!SeekFile(file_, bufStart_)) return false;
    // Nothing is pending now, so the host's answer is the file's length,
    // also when another program has cut or extended the file meanwhile.
    knownSize_ = QuerySize();
    bufCount_ = 0;
    if (knownSize_ <= bufStart_) {
        GrowWindowTo(pos_ - bufStart_);
        return true;
    }
    std::uint16_t load = std::uint16_t(std::min<std::int64_t>(bufSize_, kMaxOffset - bufStart_));
    std::uint16_t got = 0;
    if (!ReadBlock(file_, buffer_.get(), load, got)) {
        // The window holds a partial load: start it afresh at the position.
        bufStart_ = pos_;
        return false;
    }
    bufCount_ = got;
    // A file cut below the position: up to it the file reads as zeros, as a
    // hole would, so the position stays inside the valid window.
    GrowWindowTo(pos_ - bufStart_);
    return true;
}

std::int32_t BufferedFile::QuerySize() {
    std::int64_t size = 0;
    if (host::FileSize(file_.Handle, size) != 0) return 0;
    return std::int32_t(std::min(size, kMaxOffset));
}

std::int32_t BufferedFile::GetPos() {
    return pos_;
}

void BufferedFile::GrowWindowTo(std::int64_t count) {
    if (count <= bufCount_) return;
    std::memset(buffer_.get() + bufCount_, 0, std::size_t(count - bufCount_));
    bufCount_ = std::uint16_t(count);
}
