// Page 0: which format the file has, its header unmasked, its password.
#include "layoutfile/pager/header.h"

#include <array>
#include <cstring>
#include <vector>

#include "layoutfile/error.h"
#include "layoutfile/util/byte_view.h"
#include "layoutfile/util/rc4.h"
#include "layoutfile/util/text.h"

namespace layoutfile {
namespace {

// The name ends at the first NUL, after 16 bytes or at the end of the span, whichever comes first.
std::string EngineName(std::span<const uint8_t> start) {
  std::string name;
  for (size_t i = header::kEngineName; i < header::kEngineName + 16 && i < start.size(); ++i) {
    if (start[i] == 0) break;
    name.push_back(static_cast<char>(start[i]));
  }
  return name;
}

}  // namespace

bool IsDatabaseStart(std::span<const uint8_t> start) {
  if (start.size() <= header::kEngineName || start[0] != 0) return false;
  const std::string name = EngineName(start);
  return name == header::kJetEngineName || name == header::kAceEngineName;
}

Header ParseHeader(std::span<const uint8_t> start, uint64_t file_size, const std::string& name) {
  if (file_size == 0) {
    throw Error(ErrorCode::kNotADatabase, "Unrecognized database format '" + name +
                                              "': the file is empty.");
  }
  // The length test comes first: it guarantees at least 150 bytes, so the version byte read next
  // is in range.
  if (start.size() < header::kMaskStart + kJet3.header_mask_len || !IsDatabaseStart(start)) {
    throw Error(ErrorCode::kNotADatabase,
                "Unrecognized database format '" + name + "': not a Jet database.");
  }
  const uint8_t version = start[header::kVersion];
  if (EngineName(start) == header::kAceEngineName || version > header::kVersionJet4) {
    throw Error(ErrorCode::kUnsupportedFormat,
                "Unsupported format '" + name +
                    "': the file was written by a newer database engine (version " +
                    std::to_string(version) + "); only Jet 3 and Jet 4 files can be opened.");
  }
  Header h;
  h.format = version == header::kVersionJet3 ? &kJet3 : &kJet4;
  const uint32_t page_size = h.format->page_size;
  // The catalog is page 2, so three whole pages are the minimum. A Jet 4 file of 10000 bytes fails
  // because 1808 bytes are left over after two pages.
  if (start.size() < page_size || file_size % page_size != 0 || file_size < 3ull * page_size) {
    throw Error(ErrorCode::kCorrupt, "Damaged database '" + name + "': the file is truncated (" +
                                         std::to_string(file_size) + " bytes is not a whole " +
                                         "number of " + std::to_string(page_size) +
                                         "-byte pages, or too short to hold a catalog).");
  }

  // Unmasking works on a copy, as the caller's span is read-only. Code page, key, password and
  // creation date lie inside the masked region, so they must be read after this step.
  std::vector<uint8_t> decoded(start.begin(), start.begin() + page_size);
  Rc4Apply(header::kMaskKey,
           std::span<uint8_t>(decoded).subspan(header::kMaskStart, h.format->header_mask_len));
  const std::string what = "the header of " + name;
  ByteView v(decoded, &what);
  h.code_page = v.U16(header::kCodePage);
  if (h.code_page == 0) h.code_page = header::kDefaultCodePage;
  h.database_key = v.U32(header::kDatabaseKey);

  std::vector<uint8_t> pw(decoded.begin() + header::kPassword,
                          decoded.begin() + header::kPassword + h.format->password_len);
  if (h.format->version == JetVersion::kJet4) {
    uint64_t bits = v.U64(header::kCreationDate);
    std::memcpy(&h.creation_date, &bits, sizeof bits);
    // The mask is the integer part of the creation date, little-endian.
    double whole = h.creation_date;
    int32_t mask = 0;
    // Converting NaN or an out-of-range double to int32_t is undefined behaviour. The
    // self-comparison drops NaN, the bounds drop the rest, and the mask then stays 0.
    if (whole == whole && whole > -2147483648.0 && whole < 2147483648.0) {
      mask = static_cast<int32_t>(whole);
    }
    uint8_t m[4];
    StoreU32(m, static_cast<uint32_t>(mask));
    // The four mask bytes repeat over the password. A creation date of 36526.25 gives 36526, or
    // 0x8EAE, so the bytes are AE 8E 00 00 and only the first two of each four change.
    for (size_t i = 0; i < pw.size(); ++i) pw[i] ^= m[i % 4];
    // Steps by two because a UCS-2 letter such as "A" (41 00) holds a zero byte itself; only a
    // zero pair ends the password. Without one, the full 40 bytes are kept.
    size_t len = 0;
    while (len + 1 < pw.size() && (pw[len] != 0 || pw[len + 1] != 0)) len += 2;
    h.stored_password.assign(pw.begin(), pw.begin() + len);
  } else {
    size_t len = 0;
    while (len < pw.size() && pw[len] != 0) ++len;
    h.stored_password.assign(pw.begin(), pw.begin() + len);
  }
  return h;
}

// Both stored forms are converted to UTF-8 before comparing. With no stored password, whatever the
// caller passes is accepted.
bool PasswordMatches(const Header& header, std::string_view password) {
  if (header.stored_password.empty()) return true;
  std::string stored;
  if (header.format->version == JetVersion::kJet4) {
    stored = DecodeUcs2(header.stored_password);
  } else {
    stored = DecodeCodePage(header.stored_password, header.code_page);
  }
  return stored == password;
}

}  // namespace layoutfile
