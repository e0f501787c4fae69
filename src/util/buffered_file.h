// A byte-addressed file read and written through one memory window; the
// window reaches the disk when it moves, on Flush and on Close.
#pragma once

#include <cstdint>
#include <memory>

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
    // Fields are the implementer's (see buffered_file.cpp).
};
