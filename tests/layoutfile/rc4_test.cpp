// RC4 against the keystream of the fixed header key, and page encoding.
#include "layoutfile/util/rc4.h"

#include <gtest/gtest.h>

#include <vector>

#include "layoutfile/pager/jet_format.h"
#include "layoutfile/pager/header.h"

namespace lftest {
namespace {

namespace lf = layoutfile;

TEST(Rc4Test, HeaderKeystream) {
  std::vector<uint8_t> stream(128, 0);
  lf::Rc4Apply(lf::header::kMaskKey, stream);
  EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 8),
            (std::vector<uint8_t>{0xb5, 0x6f, 0x03, 0x62, 0x61, 0x08, 0xc2, 0x55}));
  EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 124, stream.end()),
            (std::vector<uint8_t>{0xe9, 0x2d, 0x62, 0xd4}));
}

TEST(Rc4Test, PageKeyIsDatabaseKeyXorPageNumber) {
  std::vector<uint8_t> page(64, 0x5A);
  lf::DecodePage(0xA7B773E0, 5, page);
  std::vector<uint8_t> expected(64, 0x5A);
  const uint32_t key = 0xA7B773E0 ^ 5;
  const uint8_t key_bytes[4] = {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16),
                                uint8_t(key >> 24)};
  lf::Rc4Apply(key_bytes, expected);
  EXPECT_EQ(page, expected);
  lf::DecodePage(0xA7B773E0, 5, page);  // the same operation undoes it
  EXPECT_EQ(page, std::vector<uint8_t>(64, 0x5A));

  // Page 0 and key 0 are never encoded.
  std::vector<uint8_t> plain(16, 1);
  lf::DecodePage(0xA7B773E0, 0, plain);
  lf::DecodePage(0, 7, plain);
  EXPECT_EQ(plain, std::vector<uint8_t>(16, 1));
}

}  // namespace
}  // namespace lftest
