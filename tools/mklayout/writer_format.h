// Format facts only the test-file builder needs: fields the engine writes
// that the reader never looks at, and the bounds the engine's files keep to.
// The reader's constants are in layoutfile/pager/jet_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mklayout::writer {

inline constexpr uint32_t kWriterRowsPerPage = 255;      // what the real engine stays under
inline constexpr uint32_t kJet3InlineMapRowSize = 133;   // typical inline usage-map rows
inline constexpr uint32_t kJet4InlineMapRowSize = 69;
inline constexpr uint32_t kJet4HeaderSortOrder = 0x6E;   // page 0, u16
inline constexpr uint32_t kJet4HeaderTrailer = 0x98;     // page 0, not obfuscated
inline constexpr std::array<uint8_t, 8> kJet4TrailerBytes = {0x54, 0x06, 0, 0, '4', '.', '0', 0};
inline constexpr uint32_t kCommitBytesSize = 512;        // last bytes of page 0
inline constexpr uint32_t kJet3ColCodePage = 11;         // column descriptor, u16
inline constexpr uint32_t kJet4TdefAutonumberFlag = 24;  // TDEF, u8 = 1
inline constexpr uint8_t kJet4IndexFlag = 0x80;          // set on every Jet 4 real index
inline constexpr uint8_t kLogicalIndexPrimary = 1;
inline constexpr int kTypeContainer = 3;                 // catalog Type of "Tables"
inline constexpr uint32_t kSystemObjectFlag = 0x80000000;
inline constexpr std::string_view kTablesContainerName = "Tables";
inline constexpr std::string_view kColDateCreate = "DateCreate";
inline constexpr std::string_view kColDateUpdate = "DateUpdate";

}  // namespace mklayout::writer
