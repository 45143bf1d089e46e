// The system code page outside Windows: UTF-8.
#include "util/unCodePage.h"

namespace quorvel {

const TCodePage& systemCodePage() { return utf8CodePage(); }

} // namespace quorvel
