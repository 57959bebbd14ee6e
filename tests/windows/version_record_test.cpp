// Every executable the installer ships carries a version record: the
// numbers, the maker, the product and its own file name.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// UTF-8 to and from the wide text of the Windows functions.
std::wstring Wide(const std::string& utf8) {
  // The u8string makes path decode the bytes as UTF-8; from a plain std::string it would use the
  // process's ANSI code page and garble other letters.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}
std::string Utf8(const wchar_t* wide) {
  const std::u8string text = std::filesystem::path(wide).u8string();
  return std::string(text.begin(), text.end());
}

// One value of the record's US English string table, or "" without it.
std::string Value(std::vector<char>& record, const wchar_t* name) {
  // The table is keyed by language 0409 and code page 04b0, which is 1200, Unicode. Strings filed
  // under any other pair are not found and read as "".
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  void* text = nullptr;
  UINT length = 0;
  // text points into record, so the value is copied out before the caller's buffer goes away.
  if (!VerQueryValueW(record.data(), key.c_str(), &text, &length) || length == 0) return {};
  return Utf8(static_cast<const wchar_t*>(text));
}

TEST(VersionRecord, EveryShippedExecutableHasOne) {
  std::istringstream list(KPX_SHIPPED);
  int checked = 0;
  for (std::string path; std::getline(list, path, '|');) {
    SCOPED_TRACE(path);
    ++checked;
    const std::wstring file = Wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    // A failed ASSERT ends the whole test, so the paths after this one stay unchecked in that run.
    ASSERT_GT(size, 0u) << "no version record";
    std::vector<char> record(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, record.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    std::ostringstream numbers;
    // Each DWORD packs two 16-bit numbers: MS 0x00010002 with LS 0x00030004 prints as 1.2.3.4.
    numbers << HIWORD(fixed->dwFileVersionMS) << "." << LOWORD(fixed->dwFileVersionMS) << "."
            << HIWORD(fixed->dwFileVersionLS) << "." << LOWORD(fixed->dwFileVersionLS);
    EXPECT_EQ(numbers.str(), KPX_VERSION_TEXT);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(Value(record, L"FileVersion"), KPX_VERSION_TEXT);
    EXPECT_EQ(Value(record, L"ProductVersion"), KPX_VERSION_TEXT);
    EXPECT_EQ(Value(record, L"CompanyName"), KPX_PUBLISHER);
    EXPECT_EQ(Value(record, L"ProductName"), KPX_PROGRAM_TITLE);
    EXPECT_NE(Value(record, L"FileDescription"), "");
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name is
    // kept whole.
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    EXPECT_EQ(Value(record, L"OriginalFilename"), name);
  }
  // An empty list runs the loop zero times and would otherwise pass.
  EXPECT_GE(checked, 1);
}

}  // namespace
