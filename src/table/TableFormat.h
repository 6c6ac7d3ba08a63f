// Constants of the tagged encoding and of the binary table file, shared by the
// reader and the writer. docs/table-file-format.md describes the layout in prose.
#pragma once

#include <cstdint>
#include <string_view>

namespace rv::format {

// Tags: one byte before every value.
inline constexpr uint8_t kTagEndOfList = 0x00;
inline constexpr uint8_t kTagList = 0x01;
inline constexpr uint8_t kTagInt8 = 0x02;
inline constexpr uint8_t kTagInt16 = 0x03;
inline constexpr uint8_t kTagInt32 = 0x04;
inline constexpr uint8_t kTagExtended = 0x05;  // 10 bytes, 80-bit extended precision
inline constexpr uint8_t kTagString = 0x06;    // 1-byte length
inline constexpr uint8_t kTagFalse = 0x08;
inline constexpr uint8_t kTagTrue = 0x09;
inline constexpr uint8_t kTagLongString = 0x0C;  // 4-byte length

inline constexpr std::string_view kSignature = "TPF0";

// File versions: what each adds to the stream.
inline constexpr int kVersionUnversioned = 100;  // no version integer after the signature
inline constexpr int kVersionIndexDefs = 200;    // index definitions list
inline constexpr int kVersionRecordLists = 230;  // record markers and update status
inline constexpr int kVersionNullFlags = 249;    // a null flag before every value
inline constexpr int kVersionFieldKind = 250;    // kind name in field entries
inline constexpr int kVersionReserved = 251;     // reserved text in field entries
inline constexpr int kCurrentVersion = 251;

// Buffers of the reader and the writer are never smaller than this.
inline constexpr int kMinBufferSize = 16384;

}  // namespace rv::format
