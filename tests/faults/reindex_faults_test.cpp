// A rebuild of a damaged index with each of its file operations failed in
// turn: every failure leaves the damaged file as it was or the healed one,
// never a mix, and what the rebuild said matches which.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "fault_sweep.h"
#include "layoutfile/database.h"
#include "layoutfile/index_rebuild.h"
#include "layoutfile/pager/jet_format.h"
#include "repair_fixture.h"
#include "tools/mklayout/builder.h"
#include "tools/mklayout/synthetic.h"
#include "write_support.h"

namespace fault_test {
namespace {

namespace fs = std::filesystem;
namespace lf = layoutfile;
using mklayout::Format;

// A synthetic file with both indexes, one key byte of a leaf changed.
fs::path WriteDamaged(const fs::path& dir, Format format) {
  mklayout::SyntheticOptions o{20, 12, 0.1, 5, format};
  o.index_keydata = o.index_page_keydata = true;
  const fs::path file = dir / "damaged.kpx";
  mklayout::WriteFile(mklayout::SyntheticLayout(o), file);
  std::vector<uint8_t> bytes = ReadBytes(file);
  // Page size and the offset of the first index entry depend on the format.
  const lf::FormatConstants& f = format == Format::kJet4 ? lf::kJet4 : lf::kJet3;
  std::vector<size_t> leaves;
  for (size_t p = 0; p < bytes.size() / f.page_size; ++p) {
    // The first byte of a page is its type, so one pass over the raw pages finds the leaves
    // without walking an index.
    if (bytes[p * f.page_size] == lf::page_type::kIndexLeaf) leaves.push_back(p);
  }
  EXPECT_FALSE(leaves.empty());
  // Flips one bit in the second byte of the entry area of the middle leaf; of 5 leaves that is
  // leaves[2]. XOR changes the byte whatever it held, so the damage is certain, and the file keeps
  // its size.
  bytes[leaves[leaves.size() / 2] * f.page_size + f.idx_entries_start + 1] ^= 0x01;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return file;
}

TEST(ReindexFaults, EveryFailedOperationLeavesTheDamagedFileOrTheHealedOne) {
  for (Format format : {Format::kJet3, Format::kJet4}) {
    const char* name = format == Format::kJet3 ? "Jet 3" : "Jet 4";
    SCOPED_TRACE(name);
    write_test::TempDir dir("faults-reindex");
    const fs::path damaged = WriteDamaged(dir.path, format);
    ASSERT_FALSE(CheckProblems(damaged.string()).empty()) << "the damage was not found";
    const std::vector<uint8_t> damaged_bytes = ReadBytes(damaged);
    // The same write makes the healed reference copy and is then swept, so a finished rebuild can
    // be compared with the reference byte for byte.
    const Write heal =
        OnOpenDatabase([](lf::Database& db) { lf::RebuildIndexes(db); }, mklayout::kLayoutPassword);
    const fs::path healed = dir.path / "healed.kpx";
    fs::copy_file(damaged, healed);
    // No FailAt is called on this one, so the reference rebuild runs without a fault.
    lf::FaultyFileSystem plain;
    ASSERT_TRUE(heal(plain, healed.string()).ok);
    ASSERT_TRUE(CheckProblems(healed.string()).empty());
    const std::vector<uint8_t> healed_bytes = ReadBytes(healed);

    const Check check = [&](const std::string& path, const FailedRun& run) {
      const std::vector<uint8_t> now = ReadBytes(path);
      // At most one of the two can hold: the damaged file has problems and the healed one has
      // none, as asserted above.
      const bool as_before = now == damaged_bytes;
      const bool as_healed = now == healed_bytes;
      EXPECT_TRUE(as_before || as_healed) << "neither the damaged file nor the healed one";
      if (as_healed) {
        for (const std::string& problem : CheckProblems(path)) ADD_FAILURE() << problem;
      }
      // The bytes are checked for a killed writer too; only its message is left out.
      if (!run.writer_lived()) return;
      if (run.told.ok) {
        EXPECT_TRUE(as_healed) << "said it rebuilt the indexes";
      } else if (as_before) {
        // The error came with the damaged bytes still in place, so it must say in one of these
        // ways that the rebuild did not take effect.
        EXPECT_TRUE(run.told.message.find("Nothing was written") != std::string::npos ||
                    run.told.message.find("not rebuilt") != std::string::npos ||
                    run.told.message.find("put back") != std::string::npos)
            << run.told.message;
      } else {
        // The rebuild reported an error although the file no longer holds the damaged bytes, so
        // the message must admit the write.
        EXPECT_NE(run.told.message.find("was written"), std::string::npos) << run.told.message;
      }
    };
    const Counts counts =
        Sweep(damaged, dir.path / "run", mklayout::kLayoutPassword, heal, AllFaults(), check);
    std::cout << "[ faults   ] reindex, " << name << ": " << counts.operations << " operations, "
              << counts.runs_failed << " runs with one failed, " << counts.states_checked
              << " states checked\n";
    // The counts differ if a file could not be opened again after a failure, since such a run
    // never reaches the check.
    EXPECT_EQ(counts.states_checked, counts.runs_failed);
  }
}

}  // namespace
}  // namespace fault_test
