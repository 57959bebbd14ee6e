// Minimal in-memory Jet images: a valid page 0 and blank pages, enough for a
// Pager, plus data pages built from raw rows. For cases the samples lack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layoutfile/pager/jet_format.h"
#include "layoutfile/pager/pager.h"

namespace lftest {

// Page 0 (header obfuscated as the engine stores it) and `pages - 1` zero pages.
std::vector<uint8_t> BlankImage(const layoutfile::FormatConstants& format, uint32_t pages,
                                uint16_t code_page = 1252, uint32_t database_key = 0);

std::unique_ptr<layoutfile::Pager> BlankPager(const layoutfile::FormatConstants& format,
                                              uint32_t pages = 4, uint16_t code_page = 1252);

using Bytes = std::vector<uint8_t>;

// A data page holding `rows` packed from the page end, row 0 highest.
// `flags[i]` (if given) is OR-ed into row i's offset entry.
layoutfile::Page DataPage(const layoutfile::FormatConstants& format, uint32_t number,
                          uint32_t owner, const std::vector<Bytes>& rows,
                          const std::vector<uint16_t>& flags = {});

// Writes `page` into image at its page number.
void PutPage(std::vector<uint8_t>& image, const layoutfile::FormatConstants& format,
             const layoutfile::Page& page);

}  // namespace lftest
