// The message file: To, Cc and text of a message on three lines.
#pragma once

#include "util/unCodePage.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

/// What a message file holds; all texts UTF-8.
struct TMsgFileContent {
  std::string to;   ///< the To field
  std::string cc;   ///< the Cc field
  std::string text; ///< the message text, line breaks included
};

/// The file bytes in \p page: the To text, the escaped Cc text and the
/// escaped message text, each followed by CR LF. Every line break in Cc and
/// text (CR LF, a lone LF or a lone CR) is written as backslash-r
/// backslash-n. A character the page lacks becomes its default character.
/// A file that would start with a byte-order mark (a To text starting with
/// U+FEFF in UTF-8) gets one more in front, so that it reads back whole.
std::string encodeMsgFile(const TMsgFileContent& content,
                          const TCodePage& page = systemCodePage());

/// Splits \p text into lines ending at CR LF, a lone CR or a lone LF; a final
/// line break does not start another line.
std::vector<std::string> splitTextLines(const std::string& text);

/// Reads file bytes written by encodeMsgFile in any build: valid UTF-8 as
/// UTF-8, anything else in \p page (fileTextToUtf8); one byte-order mark at
/// the start is skipped. Returns nothing for fewer than three lines.
std::optional<TMsgFileContent> decodeMsgFile(const std::string& bytes,
                                             const TCodePage& page = systemCodePage());

} // namespace quorvel
