// The 8-bit code page of text leaving the system (gateway requests, message
// files), and conversions between it and the UTF-8 used inside.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

/// One 8-bit code page (or UTF-8) as text leaves and enters the system.
class TCodePage {
public:
  virtual ~TCodePage();
  /// \p utf8 in this code page; a character the page lacks becomes the
  /// page's default character (and malformed UTF-8 counts as lacked).
  virtual std::string fromUtf8(const std::string& utf8) const = 0;
  /// \p bytes of this code page as UTF-8.
  virtual std::string toUtf8(const std::string& bytes) const = 0;
  /// True when the page has no byte sequence of its own for \p cp.
  virtual bool lacks(char32_t cp) const = 0;

  /// The first character of \p utf8 the page lacks, as UTF-8; nothing when
  /// the page holds them all.
  std::optional<std::string> firstLacked(const std::string& utf8) const;
  /// What \p utf8 becomes after a trip through the page: the lacked
  /// characters replaced by the page's default character.
  std::string roundTrip(const std::string& utf8) const { return toUtf8(fromUtf8(utf8)); }
};

/// UTF-8 itself: nothing is lacked. Bytes that are not UTF-8 are read as
/// Windows-1252, the code page of the files the Windows build writes in
/// Western Europe.
const TCodePage& utf8CodePage();

/// Windows-1252, the Western Windows code page, without the system's help;
/// "?" is its default character.
const TCodePage& windows1252CodePage();

/// The system's code page: the ANSI code page on Windows, UTF-8 elsewhere.
const TCodePage& systemCodePage();

/// Text read from a file: valid UTF-8 as it is (whichever build wrote it),
/// anything else in \p page.
std::string fileTextToUtf8(const std::string& bytes, const TCodePage& page = systemCodePage());

} // namespace quorvel
