// RC4 against the keystream of the fixed header key, and page decoding
// against an encoded sample file.
#include "layoutfile/util/rc4.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layoutfile/pager/header.h"
#include "layoutfile/pager/jet_format.h"
#include "layoutfile/pager/pager.h"
#include "layoutfile/util/crc32.h"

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

// db-enc.mdb, written by the real engine, stores its pages encoded. The
// expected bytes of its decoded pages 1 (a data page) and 2 (the catalog's
// definition) were worked out by an RC4 of its own, apart from the engine;
// two pages tell the key's dependence on the page number.
TEST(Rc4Test, EncodedSamplePagesDecode) {
  std::ifstream in(std::string(KPX_SAMPLES_DIR) + "/db-enc.mdb", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  const uint32_t size = lf::kJet4.page_size;
  ASSERT_EQ(file.size(), 29u * size);
  const lf::Header header = lf::ParseHeader(file, file.size(), "db-enc.mdb");
  ASSERT_EQ(header.format, &lf::kJet4);
  EXPECT_EQ(header.database_key, 0xA7B773E0u);

  struct Known {
    uint32_t number;
    std::vector<uint8_t> start;
    uint32_t crc;
  };
  const Known known[] = {
      {1, {0x01, 0x01, 0x64, 0x0f, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0xbb, 0x0f}, 0xf31efa77u},
      {2, {0x02, 0x01, 0xde, 0x0b, 0, 0, 0, 0, 0x1a, 0x04, 0, 0, 0x59, 0x06, 0, 0}, 0x2c5ca843u},
  };
  for (const Known& k : known) {
    SCOPED_TRACE("page " + std::to_string(k.number));
    const auto stored = file.begin() + static_cast<ptrdiff_t>(k.number) * size;
    std::vector<uint8_t> page(stored, stored + size);
    lf::DecodePage(header.database_key, k.number, page);
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 16), k.start);
    EXPECT_EQ(lf::Crc32(page.data(), page.size()), k.crc);
    lf::DecodePage(header.database_key, k.number, page);  // the same operation encodes it
    EXPECT_TRUE(std::equal(page.begin(), page.end(), stored));
  }

  // Page 0 and key 0 are never encoded.
  std::vector<uint8_t> plain(16, 1);
  lf::DecodePage(0xA7B773E0, 0, plain);
  lf::DecodePage(0, 7, plain);
  EXPECT_EQ(plain, std::vector<uint8_t>(16, 1));
}

}  // namespace
}  // namespace lftest
