/*
 * Builds Jet file images and single data pages in memory for tests. BlankImage writes the fields
 * of page 0 as plain values and masks the header last; BlankPager wraps such an image in a Pager.
 * DataPage lays out rows on a page of its own, which PutPage can copy into an image.
 */
#include "blank_image.h"

#include <stdexcept>

#include "layoutfile/os/byte_source.h"
#include "layoutfile/util/byte_view.h"
#include "layoutfile/util/rc4.h"

namespace lftest {

namespace lf = layoutfile;

std::vector<uint8_t> BlankImage(const lf::FormatConstants& f, uint32_t pages, uint16_t code_page,
                                uint32_t database_key) {
  std::vector<uint8_t> image(size_t{pages} * f.page_size, 0);
  image[1] = 1;
  const std::string_view engine = lf::header::kJetEngineName;
  std::copy(engine.begin(), engine.end(), image.begin() + lf::header::kEngineName);
  image[lf::header::kVersion] =
      f.version == lf::JetVersion::kJet3 ? lf::header::kVersionJet3 : lf::header::kVersionJet4;
  std::copy(lf::header::kMagic.begin(), lf::header::kMagic.end(),
            image.begin() + lf::header::kMaskStart);
  // The code page and key go in as plain values, so they are written before the RC4 pass masks the
  // header.
  lf::StoreU16(&image[lf::header::kCodePage], code_page);
  lf::StoreU32(&image[lf::header::kDatabaseKey], database_key);
  // Creation date 0 (Jet 4) makes the password mask zero: no password.
  lf::Rc4Apply(lf::header::kMaskKey,
               std::span<uint8_t>(image).subspan(lf::header::kMaskStart, f.header_mask_len));
  return image;
}

std::unique_ptr<lf::Pager> BlankPager(const lf::FormatConstants& f, uint32_t pages,
                                      uint16_t code_page) {
  return std::make_unique<lf::Pager>(lf::MemorySource(BlankImage(f, pages, code_page), "blank.mdb"),
                                     "blank.mdb");
}

lf::Page DataPage(const lf::FormatConstants& f, uint32_t number, uint32_t owner,
                  const std::vector<Bytes>& rows, const std::vector<uint16_t>& flags) {
  lf::Page page;
  page.number = number;
  page.what = "page " + std::to_string(number) + " of blank.mdb";
  page.bytes.assign(f.page_size, 0);
  page.bytes[0] = lf::page_type::kData;
  page.bytes[1] = 1;
  lf::StoreU32(&page.bytes[4], owner);
  lf::StoreU16(&page.bytes[f.data_row_count], static_cast<uint16_t>(rows.size()));
  uint32_t end = f.page_size;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows fill the page downwards: on a 2048-byte page, rows of 10 and 6 bytes start at 2038 and
    // 2032.
    const uint32_t start = end - static_cast<uint32_t>(rows[i].size());
    if (start < f.data_row_table + 2 * rows.size()) throw std::length_error("rows overflow page");
    std::copy(rows[i].begin(), rows[i].end(), page.bytes.begin() + start);
    // A flags list shorter than rows leaves the remaining entries as bare offsets.
    const uint16_t flag = i < flags.size() ? flags[i] : 0;
    lf::StoreU16(&page.bytes[f.data_row_table + 2 * i], static_cast<uint16_t>(start | flag));
    end = start;
  }
  // Free space is the gap between the end of the row table and the lowest row: with the table at
  // offset 10 and those two rows, 2032 - 10 - 4 = 2018.
  lf::StoreU16(&page.bytes[2], static_cast<uint16_t>(end - f.data_row_table - 2 * rows.size()));
  return page;
}

// The image must already reach past this page's slot, since the copy overwrites bytes in place.
void PutPage(std::vector<uint8_t>& image, const lf::FormatConstants& f, const lf::Page& page) {
  std::copy(page.bytes.begin(), page.bytes.end(),
            image.begin() + static_cast<size_t>(page.number) * f.page_size);
}

}  // namespace lftest
