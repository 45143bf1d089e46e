// The system code page on Windows: the ANSI code page (CP_ACP), through the
// system's own conversions.
#include "util/unCodePage.h"

#include "util/unTextCodec.h"

#include <windows.h>

namespace quorvel {

namespace {

class TAnsiCodePage final : public TCodePage {
public:
  std::string fromUtf8(const std::string& utf8) const override {
    const std::u16string wide = utf8ToUtf16(utf8);
    if (isUtf8())
      return utf16ToUtf8(wide);
    return narrow(wide, nullptr);
  }

  std::string toUtf8(const std::string& bytes) const override {
    if (bytes.empty())
      return {};
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(wide.data()),
                          length);
    return utf16ToUtf8(wide);
  }

  bool lacks(char32_t cp) const override {
    if (isUtf8())
      return false;
    std::string one;
    appendUtf8(one, cp);
    BOOL usedDefault = FALSE;
    narrow(utf8ToUtf16(one), &usedDefault);
    return usedDefault != FALSE;
  }

private:
  // The ANSI code page may be UTF-8 itself (a Windows option), which takes
  // neither the flag nor the default-character report below.
  static bool isUtf8() { return ::GetACP() == CP_UTF8; }

  // No best fit: a character the page lacks becomes its default character
  // rather than a look-alike ("o" for "ő"), so that the text is not
  // silently changed into another word.
  static std::string narrow(const std::u16string& wide, BOOL* usedDefault) {
    if (wide.empty())
      return {};
    const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units, size, nullptr,
                                             0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units, size, out.data(), length, nullptr,
                          usedDefault);
    return out;
  }
};

} // namespace

const TCodePage& systemCodePage() {
  static const TAnsiCodePage page;
  return page;
}

} // namespace quorvel
