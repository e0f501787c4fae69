// ShortStr: the program's one string type. A counted byte string whose
// capacity is fixed where it is declared; storing or appending more keeps
// the first characters that fit. Any byte (0 included) is a character.
// Positions count from 1. No heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

constexpr int kShortStrMax = 255;

template <int N = kShortStrMax>
class ShortStr {
    static_assert(N >= 1 && N <= kShortStrMax, "capacity is 1 to 255");

   public:
    ShortStr() = default;
    ShortStr(const char* text) { Assign(text, std::strlen(text)); }
    ShortStr(std::string_view text) { Assign(text.data(), text.size()); }
    ShortStr(const void* bytes, std::size_t count) { Assign(bytes, count); }
    template <int M>
    ShortStr(const ShortStr<M>& other) {
        Assign(other.Data(), other.Len());
    }

    template <int M>
    ShortStr& operator=(const ShortStr<M>& other) {
        Assign(other.Data(), other.Len());
        return *this;
    }
    ShortStr& operator=(const char* text) {
        Assign(text, std::strlen(text));
        return *this;
    }

    static constexpr int Capacity() { return N; }
    int Len() const { return len_; }
    bool Empty() const { return len_ == 0; }
    const unsigned char* Data() const { return bytes_; }
    // 1-based character access; the caller keeps 1 <= pos <= Len().
    unsigned char operator[](int pos) const { return bytes_[pos - 1]; }
    std::string_view View() const { return {reinterpret_cast<const char*>(bytes_), len_}; }
    std::string ToString() const { return std::string(View()); }

    void Assign(const void* bytes, std::size_t count) {
        std::size_t keep = count < std::size_t(N) ? count : std::size_t(N);
        // An empty source may be a null pointer (an empty string_view), which
        // memmove must never see.
        if (keep != 0) std::memmove(bytes_, bytes, keep);
        len_ = static_cast<std::uint8_t>(keep);
    }
    void Append(const void* bytes, std::size_t count) {
        std::size_t room = std::size_t(N) - len_;
        std::size_t keep = count < room ? count : room;
        if (keep != 0) std::memcpy(bytes_ + len_, bytes, keep);
        len_ = static_cast<std::uint8_t>(len_ + keep);
    }
    void Append(unsigned char ch) { Append(&ch, 1); }
    template <int M>
    void Append(const ShortStr<M>& other) {
        Append(other.Data(), other.Len());
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }

    // Cuts to at most `count` characters.
    void Truncate(int count) {
        if (count < len_) len_ = static_cast<std::uint8_t>(count < 0 ? 0 : count);
    }
    // Removes `count` characters from `index` on (1-based); out-of-range
    // indexes and counts below 1 change nothing.
    void Delete(int index, int count) {
        if (index < 1 || count < 1 || index > len_) return;
        int tail = len_ - (index - 1);
        if (count >= tail) {
            len_ = static_cast<std::uint8_t>(index - 1);
            return;
        }
        std::memmove(bytes_ + index - 1, bytes_ + index - 1 + count, tail - count);
        len_ = static_cast<std::uint8_t>(len_ - count);
    }

    template <int M>
    bool operator==(const ShortStr<M>& other) const {
        return len_ == other.Len() && std::memcmp(bytes_, other.Data(), len_) == 0;
    }
    bool operator==(const char* text) const { return View() == text; }

   private:
    std::uint8_t len_ = 0;
    unsigned char bytes_[N] = {};
};

using Str = ShortStr<kShortStrMax>;

// Concatenation: the result is cut at 255 characters.
template <int A, int B>
Str operator+(const ShortStr<A>& left, const ShortStr<B>& right) {
    Str out(left);
    out.Append(right);
    return out;
}
template <int A>
Str operator+(const ShortStr<A>& left, const char* right) {
    Str out(left);
    out.Append(right);
    return out;
}
template <int B>
Str operator+(const char* left, const ShortStr<B>& right) {
    Str out(left);
    out.Append(right);
    return out;
}

// One-character string.
inline Str CharToStr(unsigned char ch) {
    return Str(&ch, 1);
}

// Position of the first `pattern` in `text`, 1-based; 0 when absent, when
// the pattern is empty or longer than the text.
template <int A, int B>
int Find(const ShortStr<A>& pattern, const ShortStr<B>& text) {
    if (pattern.Empty() || pattern.Len() > text.Len()) return 0;
    auto at = text.View().find(pattern.View());
    return at == std::string_view::npos ? 0 : int(at) + 1;
}

// `count` characters from `start` (1-based): a start below 1 counts as 1,
// one beyond the end gives ""; the count is cut to what remains.
template <int A>
Str Copy(const ShortStr<A>& s, int start, int count) {
    if (start < 1) start = 1;
    if (start > s.Len() || count <= 0) return Str();
    int rest = s.Len() - start + 1;
    return Str(s.Data() + start - 1, count < rest ? count : rest);
}

// The fill character of PadRight; back to a blank after every call.
extern unsigned char PadChar;

Str CharStr(unsigned char ch, std::uint8_t count);
Str PadRight(const Str& s, std::uint8_t width);
Str IntToStr(std::int32_t value);
Str SubStr(const Str& s, std::uint8_t first, std::uint8_t last);
std::int32_t StrToInt(const Str& s);
Str TrimLeft(const Str& s);
Str TrimRight(const Str& s);
Str UpperCase(const Str& s);
