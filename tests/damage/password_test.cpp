// Which files open with which password, and the errors for files that are
// not Jet 3 / Jet 4 databases. The passwords go into the API only; no
// message may contain one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "damage/read_all.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"

namespace damage {
namespace {

namespace lf = layoutfile;
using lf::ErrorCode;
using ::testing::HasSubstr;

std::string SamplePath(const std::string& file) {
  return std::string(KPX_SAMPLES_DIR) + "/" + file;
}

std::unique_ptr<lf::Database> OpenWith(const std::string& path, const std::string& password) {
  lf::OpenOptions options;
  options.password = password;
  return lf::Database::Open(path, options);
}

struct PasswordCase {
  std::string sample;
  std::string password;  // the right one; empty: the file has none
};

// Test names and failure messages show the sample only, never the password.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.sample; }

class PasswordTest : public ::testing::TestWithParam<PasswordCase> {};

// A message for the test log with every given password masked.
std::string Masked(std::string text, const std::vector<std::string>& passwords) {
  for (const std::string& p : passwords) {
    if (p.size() < 4) continue;
    for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at)) {
      text.replace(at, p.size(), "***");
    }
  }
  return text;
}

TEST_P(PasswordTest, OpensOnlyWithItsPassword) {
  const PasswordCase& c = GetParam();
  const std::string path = SamplePath(c.sample);
  // Near misses: case, a cut, an extra character, nothing.
  const std::vector<std::string> wrong = {"GEHEIM97", "Geheim9", "Password!", "", "Xq7-none"};
  std::vector<std::string> secrets = wrong;
  // "password" is also a word of the message itself, so it cannot be masked.
  if (c.password != "password") secrets.push_back(c.password);

  try {
    EXPECT_GT(ReadAll(*OpenWith(path, c.password)), 0);
  } catch (const lf::Error& e) {
    ADD_FAILURE() << "the right password was refused: " << Masked(e.text(), secrets);
  }

  for (size_t i = 0; i < wrong.size(); ++i) {
    if (wrong[i] == c.password) continue;
    try {
      OpenWith(path, wrong[i]);
      ADD_FAILURE() << c.sample << " opened with wrong password #" << i;
    } catch (const lf::Error& e) {
      const std::string shown = Masked(e.text(), secrets);
      EXPECT_EQ(e.code(), ErrorCode::kWrongPassword) << shown;
      // Plain truth checks: a matcher would print the unmasked text.
      EXPECT_TRUE(e.text().find(c.sample) != std::string::npos) << shown;
      EXPECT_TRUE(shown == e.text()) << "the message contains a password (#" << i << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PasswordTest,
                         ::testing::Values(PasswordCase{"nwind-pw.mdb", "Geheim97"},
                                           PasswordCase{"password_data_V2003_with-password.mdb",
                                                        "password"}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(NoPasswordTest, OpensWithAnyPassword) {
  for (const char* attempt : {"", "Geheim97", "anything at all"}) {
    EXPECT_NO_THROW(OpenWith(SamplePath("nwind.mdb"), attempt));
    EXPECT_NO_THROW(OpenWith(SamplePath("DateTestDatabase.mdb"), attempt));
  }
}

ErrorCode OpenError(const std::string& path) {
  try {
    OpenWith(path, "");
  } catch (const lf::Error& e) {
    EXPECT_THAT(e.text(), HasSubstr(std::filesystem::path(path).filename().string()));
    return e.code();
  }
  ADD_FAILURE() << path << " opened";
  return ErrorCode::kInvalidOperation;
}

TEST(NotJetTest, NewerFormatIsUnsupported) {
  EXPECT_EQ(OpenError(SamplePath("ASampleDatabase.accdb")), ErrorCode::kUnsupportedFormat);
}

TEST(NotJetTest, TextFileIsNotADatabase) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kpx-damage-" + std::to_string(::getpid()) + "-notes.txt");
  {
    std::ofstream out(path);
    for (int i = 0; i < 200; ++i) out << "This is a plain text file, line " << i << ".\n";
  }
  EXPECT_EQ(OpenError(path.string()), ErrorCode::kNotADatabase);
  std::filesystem::remove(path);
}

TEST(NotJetTest, MissingFileIsNotFound) {
  EXPECT_EQ(OpenError(SamplePath("no-such-file.mdb")), ErrorCode::kFileNotFound);
}

}  // namespace
}  // namespace damage
