// The code pages the system knows without the platform's help, and what
// every code page shares.
#include "util/unCodePage.h"

#include "util/unTextCodec.h"

#include <array>

namespace quorvel {

namespace {

constexpr char32_t replacementChar = 0xFFFD;

// The code point at \p i, moving \p i past it; a byte that starts no valid
// sequence stands for U+FFFD on its own.
char32_t codePointAt(const std::string& s, std::size_t& i) {
  char32_t cp = 0;
  if (!nextUtf8CodePoint(s, i, cp)) {
    cp = replacementChar;
    ++i;
  }
  return cp;
}

std::string utf8Of(char32_t cp) {
  std::string out;
  appendUtf8(out, cp);
  return out;
}

class TUtf8CodePage final : public TCodePage {
public:
  std::string fromUtf8(const std::string& utf8) const override {
    // Malformed sequences become U+FFFD, as the system's own conversions make them.
    return isValidUtf8(utf8) ? utf8 : utf16ToUtf8(utf8ToUtf16(utf8));
  }
  std::string toUtf8(const std::string& bytes) const override {
    return isValidUtf8(bytes) ? bytes : cp1252ToUtf8(bytes);
  }
  bool lacks(char32_t) const override { return false; }
};

class TWindows1252CodePage final : public TCodePage {
public:
  TWindows1252CodePage() {
    // The characters of the bytes 0x80..0x9F, as the reading direction has them.
    for (std::size_t b = 0; b < high_.size(); ++b) {
      const std::string utf8 = cp1252ToUtf8(std::string(1, static_cast<char>(0x80 + b)));
      std::size_t i = 0;
      high_[b] = codePointAt(utf8, i);
    }
  }
  std::string fromUtf8(const std::string& utf8) const override {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
      out += byteOf(codePointAt(utf8, i));
    return out;
  }
  std::string toUtf8(const std::string& bytes) const override { return cp1252ToUtf8(bytes); }
  bool lacks(char32_t cp) const override { return byteOf(cp) == '?' && cp != U'?'; }

private:
  char byteOf(char32_t cp) const {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
      return static_cast<char>(cp);
    for (std::size_t b = 0; b < high_.size(); ++b)
      if (high_[b] == cp)
        return static_cast<char>(0x80 + b);
    return '?';
  }

  std::array<char32_t, 32> high_{};
};

} // namespace

TCodePage::~TCodePage() = default;

std::optional<std::string> TCodePage::firstLacked(const std::string& utf8) const {
  for (std::size_t i = 0; i < utf8.size();) {
    // ASCII is in every code page the system meets.
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t cp = codePointAt(utf8, i);
    if (lacks(cp))
      return utf8Of(cp);
  }
  return std::nullopt;
}

const TCodePage& utf8CodePage() {
  static const TUtf8CodePage page;
  return page;
}

const TCodePage& windows1252CodePage() {
  static const TWindows1252CodePage page;
  return page;
}

std::string fileTextToUtf8(const std::string& bytes, const TCodePage& page) {
  return isValidUtf8(bytes) ? bytes : page.toUtf8(bytes);
}

} // namespace quorvel
