/*
 * Fills page 0 in an order that matters. The fields of the masked range, key and password among
 * them, are first stored plain, then one RC4 pass masks the whole range. The password is encoded,
 * padded to its full field and, in Jet 4, XORed with the creation date before it is stored.
 */
#include "tools/mklayout/header.h"

#include <cmath>

#include "layoutfile/util/rc4.h"
#include "tools/mklayout/row_encoder.h"
#include "tools/mklayout/writer_format.h"

namespace mklayout {

namespace lf = layoutfile;
namespace h = lf::header;

void WriteHeaderPage(PageFile& file, const DatabaseSpec& spec) {
  const auto& f = file.format();
  const bool jet4 = f.version == lf::JetVersion::kJet4;
  std::span<uint8_t> p = file.Page(0);
  Put8(p, 0, lf::page_type::kDatabase);
  Put8(p, 1, 0x01);
  PutBytes(p, h::kEngineName,
           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(h::kJetEngineName.data()),
                                    h::kJetEngineName.size()));
  Put8(p, h::kVersion, jet4 ? h::kVersionJet4 : h::kVersionJet3);

  PutBytes(p, h::kMaskStart, h::kMagic);
  Put16(p, h::kCodePage, jet4 ? h::kDefaultCodePage : spec.codepage);
  Put32(p, h::kDatabaseKey, spec.encoded ? spec.key : 0);

  Bytes password = EncodeText(spec.password, f, spec.codepage, "password");
  // Compares bytes, while the message counts characters, which take two bytes each in Jet 4.
  if (password.size() > f.password_len) {
    throw Error("password is longer than " + std::to_string(f.password_len / (jet4 ? 2 : 1)) +
                " characters");
  }
  // Padded before the XOR below, so that the mask covers the unused bytes too.
  password.resize(f.password_len, 0);
  if (jet4) {
    Put16(p, writer::kJet4HeaderSortOrder, h::kGeneralSortOrder);
    Bytes date;
    AppendDouble(date, spec.created);
    PutBytes(p, h::kCreationDate, date);
    // The stored password is masked with the whole days of the creation date.
    uint32_t mask = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(spec.created)));
    for (size_t i = 0; i < password.size(); ++i) {
      // The four mask bytes repeat, low byte first: 2000-01-01 is day 36526, or 0x8EAE, giving AE
      // 8E 00 00.
      password[i] ^= static_cast<uint8_t>(mask >> (8 * (i % 4)));
    }
  } else {
    Put16(p, h::kSortOrder, h::kGeneralSortOrder);
  }
  PutBytes(p, h::kPassword, password);

  // A field of this range stored after this line would stay unmasked, and a reader would garble
  // it.
  lf::Rc4Apply(h::kMaskKey, p.subspan(h::kMaskStart, f.header_mask_len));

  if (jet4) PutBytes(p, writer::kJet4HeaderTrailer, writer::kJet4TrailerBytes);
  // Commit bytes of a cleanly closed file: every slot "00 01".
  for (uint32_t at = f.page_size - writer::kCommitBytesSize; at < f.page_size; at += 2) {
    Put8(p, at + 1, 0x01);
  }
}

}  // namespace mklayout
