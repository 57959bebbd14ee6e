// Text decoding: UCS-2, Jet 4 compressed text, code pages (iconv or Windows).
#include "layoutfile/util/text.h"

#include <vector>

#ifndef _WIN32
#include <iconv.h>
#else
#include <windows.h>
#endif

namespace layoutfile {
namespace {

// Code points of bytes 0x80-0x9F in Windows-1252; 0 where the byte is unused
// (those map to the C1 control of the same number, as Windows does).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string DecodeCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0) cp = kCp1252High[c - 0x80];
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string DecodeUcs2(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = static_cast<unsigned char>(bytes[2 * i]) |
                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
      uint32_t lo = static_cast<unsigned char>(bytes[2 * i + 2]) |
                    (static_cast<unsigned char>(bytes[2 * i + 3]) << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
    AppendUtf8(out, u);
  }
  return out;
}

std::string DecodeJet4Text(std::string_view bytes) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xFE) {
    return DecodeUcs2(bytes);
  }
  // Compressed: one byte per character. Every 0x00 byte switches between
  // that and plain UCS-2 runs (which therefore never hold a 0x00 byte).
  std::string ucs2;
  ucs2.reserve(bytes.size() * 2);
  bool compressed = true;
  size_t seg = 2;
  for (size_t i = 2; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != 0) continue;
    std::string_view part = bytes.substr(seg, i - seg);
    if (compressed) {
      for (char c : part) {
        ucs2.push_back(c);
        ucs2.push_back('\0');
      }
    } else {
      ucs2.append(part.substr(0, part.size() & ~size_t{1}));
    }
    compressed = !compressed;
    seg = i + 1;
  }
  return DecodeUcs2(ucs2);
}

std::string DecodeCodePage(std::string_view bytes, uint16_t code_page) {
  bool ascii = true;
  for (unsigned char c : bytes) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(bytes);
  if (code_page == 1252 || code_page == 0) return DecodeCp1252(bytes);
#ifndef _WIN32
  const std::string from = "CP" + std::to_string(code_page);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return DecodeCp1252(bytes);
  std::string in(bytes);
  std::vector<char> out(bytes.size() * 4 + 16);
  char* inp = in.data();
  size_t inleft = in.size();
  char* outp = out.data();
  size_t outleft = out.size();
  while (inleft > 0) {
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) {
      // An unmappable byte: show it as U+FFFD and go on.
      if (outleft < 3) break;
      *outp++ = static_cast<char>(0xEF);
      *outp++ = static_cast<char>(0xBF);
      *outp++ = static_cast<char>(0xBD);
      outleft -= 3;
      ++inp;
      --inleft;
    }
  }
  // Code pages with combining marks (1258) hold back the last character
  // until the converter is flushed.
  iconv(cd, nullptr, nullptr, &outp, &outleft);
  iconv_close(cd);
  return std::string(out.data(), outp - out.data());
#else
  // The same text as the Linux build gives: an unmappable byte becomes
  // U+FFFD (the converter's own default character would be '?' or '・'),
  // and letters with a following mark are composed, as iconv does for the
  // combining code pages.
  if (!IsValidCodePage(code_page)) return DecodeCp1252(bytes);
  const auto convert = [&](size_t at, size_t n, DWORD flags, std::wstring& out) {
    const int len = MultiByteToWideChar(code_page, flags, bytes.data() + at, static_cast<int>(n),
                                        nullptr, 0);
    if (len <= 0) return false;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(len));
    MultiByteToWideChar(code_page, flags, bytes.data() + at, static_cast<int>(n),
                        out.data() + start, len);
    return true;
  };
  std::wstring w;
  if (!convert(0, bytes.size(), MB_ERR_INVALID_CHARS, w)) {
    w.clear();
    if (GetLastError() == ERROR_INVALID_FLAGS) {
      if (!convert(0, bytes.size(), 0, w)) return DecodeCp1252(bytes);
    } else {
      // Character by character: one byte, or a lead byte and its trail.
      for (size_t i = 0; i < bytes.size();) {
        const bool lead = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[i]));
        if (lead && i + 1 < bytes.size() && convert(i, 2, MB_ERR_INVALID_CHARS, w)) {
          i += 2;
        } else if (!lead && convert(i, 1, MB_ERR_INVALID_CHARS, w)) {
          ++i;
        } else {
          w += L'\xFFFD';
          ++i;
        }
      }
    }
  }
  if (code_page == 1255 || code_page == 1258) {
    const int n = NormalizeString(NormalizationC, w.data(), static_cast<int>(w.size()), nullptr, 0);
    if (n > 0) {
      std::wstring composed(static_cast<size_t>(n), L'\0');
      const int got = NormalizeString(NormalizationC, w.data(), static_cast<int>(w.size()),
                                      composed.data(), n);
      if (got > 0) {
        composed.resize(static_cast<size_t>(got));
        w = std::move(composed);
      }
    }
  }
  std::string ucs2(reinterpret_cast<const char*>(w.data()), w.size() * 2);
  return DecodeUcs2(ucs2);
#endif
}

}  // namespace layoutfile
