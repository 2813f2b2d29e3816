#include "tools/render/render_error.h"

namespace render {

std::string quoted(const std::string& text) {
    if (text.size() <= kMaxQuotedBytes) return "'" + text + "'";
    size_t keep = kMaxQuotedBytes;
    // Not inside a UTF-8 character: back off continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return "'" + text.substr(0, keep) + "...' (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace render
