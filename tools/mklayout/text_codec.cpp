/*
 * Converts UTF-8 text into the byte forms that get stored and offers two small text helpers.
 * EncodeCompressed builds on EncodeUcs2, which takes its characters one at a time from
 * NextCodePoint, while EncodeCodePage hands non-ASCII text to the Windows API or to iconv.
 * Encoding failures are thrown as Error, prefixed with the caller's `what`.
 */
#include "tools/mklayout/text_codec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cctype>
#include <cerrno>

namespace mklayout {
namespace {

// Decodes one code point; throws on malformed input.
char32_t NextCodePoint(const std::string& s, size_t& i, const std::string& what) {
  auto bad = [&] { throw Error(what + ": text is not valid UTF-8"); };
  unsigned char c = s[i++];
  if (c < 0x80) return c;
  // A continuation byte (0x80 to 0xBF) cannot start a character and gives -1.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0 || i + extra > s.size()) bad();
  // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes: C3 A9 gives 3,
  // then 3 << 6 | 0x29 = 0xE9.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    unsigned char cc = s[i++];
    if ((cc & 0xC0) != 0x80) bad();
    cp = (cp << 6) | (cc & 0x3F);
  }
  return cp;
}

}  // namespace

std::string Lower(std::string s) {
  // The inner cast matters: tolower is undefined for negative values other than EOF, which
  // non-ASCII bytes become where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

size_t CountChars(const std::string& utf8) {
  size_t n = 0;
  // Counts the bytes that are not continuation bytes, without validating the text.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

Bytes EncodeUcs2(const std::string& utf8, const std::string& what) {
  Bytes out;
  out.reserve(utf8.size() * 2);
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i, what);
    if (cp > 0xFFFF) throw Error(what + ": character beyond U+FFFF cannot be stored");
    Append16(out, static_cast<uint16_t>(cp));
  }
  return out;
}

Bytes EncodeCompressed(const std::string& utf8, const std::string& what) {
  Bytes plain = EncodeUcs2(utf8, what);
  if (plain.empty()) return plain;
  Bytes out = {0xFF, 0xFE};
  for (size_t i = 0; i < plain.size(); i += 2) {
    // One zero low byte or nonzero high byte drops the partial result and returns the whole text
    // uncompressed; U+0100, stored as 00 01, fails both tests.
    if (plain[i] == 0 || plain[i + 1] != 0) return plain;
    out.push_back(plain[i]);
  }
  return out;
}

Bytes EncodeCodePage(const std::string& utf8, uint16_t codepage, const std::string& what) {
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  // ASCII is copied unchanged, before the code page is looked up.
  if (ascii) return Bytes(utf8.begin(), utf8.end());

#ifdef _WIN32
  const std::string page = std::to_string(codepage);
  if (!IsValidCodePage(codepage)) throw Error(what + ": code page " + page + " is not available");
  const int wlen = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (wlen <= 0) throw Error(what + ": text is not valid UTF-8");
  std::wstring wide(static_cast<size_t>(wlen), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wlen);
  BOOL lossy = FALSE;
  // Without WC_NO_BEST_FIT_CHARS a look-alike could replace a missing character and leave lossy
  // unset.
  const int n = WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), wlen, nullptr, 0,
                                    nullptr, &lossy);
  Bytes out(n > 0 ? static_cast<size_t>(n) : 0);
  if (n > 0) {
    WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), wlen,
                        reinterpret_cast<char*>(out.data()), n, nullptr, &lossy);
  }
  if (n <= 0 || lossy) {
    throw Error(what + ": text cannot be written in code page " + page +
                " (a character has no byte there)");
  }
  return out;
#else
  std::string name = "CP" + std::to_string(codepage);
  iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw Error(what + ": code page " + std::to_string(codepage) + " is not available");
  }
  std::string in = utf8;
  Bytes out(in.size() * 4 + 4);
  char* inp = in.data();
  size_t inleft = in.size();
  char* outp = reinterpret_cast<char*>(out.data());
  size_t outleft = out.size();
  size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
  // Saved first because iconv_close may overwrite errno.
  int err = errno;
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) {
    throw Error(what + ": text cannot be written in code page " + std::to_string(codepage) +
                (err == EILSEQ ? " (a character has no byte there)" : ""));
  }
  // outleft is what iconv left unused, so this trims the tail.
  out.resize(out.size() - outleft);
  return out;
#endif
}

}  // namespace mklayout
