// The text codec as the system's utilities offer it: the conversions between
// UTF-8, UTF-16 and the Western Windows code page of the lowest layer, under
// the system's own namespace.
#pragma once

#include "text/textcodec.h"

namespace quorvel {

using text::appendUtf8;
using text::cp1252ToUtf8;
using text::isValidUtf8;
using text::nextUtf8CodePoint;
using text::utf16ToUtf8;
using text::utf8ToUtf16;

} // namespace quorvel
