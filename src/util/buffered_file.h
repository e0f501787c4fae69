// A byte-addressed file read and written through one memory window; the
// window reaches the disk when it moves, on Flush and on Close.
#pragma once

#include <cstdint>
#include <memory>

#include "util/file_helpers.h"
#include "util/short_str.h"

class BufferedFile {
   public:
    // A closed object with a window of bufSize bytes; none for a size of 0
    // or when the window cannot be allocated.
    static std::unique_ptr<BufferedFile> Init(std::uint16_t bufSize);

    virtual ~BufferedFile();  // Done: closes an open file, releases the window
    virtual bool Open(const Str& name, bool createIfMissing, bool replaceExisting);
    virtual bool Close();
    virtual bool Read(void* buf, std::uint16_t count, std::uint16_t& got);
    virtual bool Write(const void* buf, std::uint16_t count);
    virtual bool Seek(std::int32_t newPos);
    virtual bool Flush();
    virtual bool FillBuffer();
    virtual std::int32_t QuerySize();
    virtual std::int32_t GetPos();

   private:
    explicit BufferedFile(std::uint16_t bufSize);
    // Makes the window hold at least `count` bytes; new ones are zeros.
    void GrowWindowTo(std::int64_t count);

    FileHandle file_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::int32_t bufStart_ = 0;   // file offset of the window's first byte
    std::uint32_t bufSize_;       // capacity of the window
    std::uint16_t bufCount_ = 0;  // valid bytes in the window
    std::int32_t knownSize_ = 0;  // the file's length as far as we know
    bool dirty_ = false;          // the window holds bytes not yet written
    bool isOpen_ = false;
    std::int32_t pos_ = 0;  // where the next Read or Write starts
};
