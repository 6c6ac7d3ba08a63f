// Constants of the report archive (a plain ZIP file with Shrink or stored entries)
// and of its Shrink code. The layout, with a worked example, is described in
// docs/report-archive-format.md; the writer is report/Zip.cpp, the encoder
// report/Shrink.cpp. Every number in the file is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rv::zipformat {

// Record signatures ("PK" followed by two bytes).
inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;    // 50 4B 03 04
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;  // 50 4B 01 02
inline constexpr uint32_t kEndRecordSignature = 0x06054B50;      // 50 4B 05 06

// Fixed sizes of the three records, without the name that follows a header.
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndRecordSize = 22;

// Local header field offsets.
inline constexpr size_t kLocalVersionNeeded = 4;
inline constexpr size_t kLocalFlags = 6;
inline constexpr size_t kLocalMethod = 8;
inline constexpr size_t kLocalTime = 10;
inline constexpr size_t kLocalDate = 12;
inline constexpr size_t kLocalCrc32 = 14;
inline constexpr size_t kLocalCompressedSize = 18;
inline constexpr size_t kLocalUncompressedSize = 22;
inline constexpr size_t kLocalNameLength = 26;
inline constexpr size_t kLocalExtraLength = 28;

// The central header repeats local bytes 4..29 (version needed .. extra length)
// at its own offset 6.
inline constexpr size_t kLocalSharedFirst = 4;
inline constexpr size_t kSharedFieldsSize = 26;

// Central header field offsets.
inline constexpr size_t kCentralVersionMadeBy = 4;
inline constexpr size_t kCentralSharedFields = 6;
inline constexpr size_t kCentralNameLength = 28;
inline constexpr size_t kCentralCommentLength = 32;
inline constexpr size_t kCentralDiskStart = 34;
inline constexpr size_t kCentralInternalAttributes = 36;
inline constexpr size_t kCentralExternalAttributes = 38;
inline constexpr size_t kCentralLocalHeaderOffset = 42;

// End record field offsets.
inline constexpr size_t kEndDiskNumber = 4;
inline constexpr size_t kEndDirectoryDisk = 6;
inline constexpr size_t kEndEntriesOnDisk = 8;
inline constexpr size_t kEndEntriesTotal = 10;
inline constexpr size_t kEndDirectorySize = 12;
inline constexpr size_t kEndDirectoryOffset = 16;
inline constexpr size_t kEndCommentLength = 20;

// Values the writer puts into the headers.
inline constexpr uint16_t kVersionNeeded = 10;  // 1.0: Shrink and stored need nothing newer
inline constexpr uint16_t kVersionMadeBy = 10;  // upper byte 0: MS-DOS attributes
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodShrunk = 1;
inline constexpr uint32_t kExternalAttributes = 0x00000020;  // MS-DOS archive bit

// Limits of the fields: plain ZIP, no Zip64.
inline constexpr uint64_t kMaxFieldValue32 = 0xFFFFFFFFu;
inline constexpr uint64_t kMaxEntries = 0xFFFF;

// Limits of a working list entry (longer texts are cut).
inline constexpr size_t kMaxFolderLength = 127;
inline constexpr size_t kMaxNameLength = 80;

// The writer's read and write buffers.
inline constexpr size_t kBufferSize = 10240;

// The Shrink code (method 1).
inline constexpr int kShrinkControlCode = 256;  // followed by one of the two below
inline constexpr int kShrinkWiden = 1;          // 256,1: codes get one bit wider
inline constexpr int kShrinkPartialClear = 2;   // 256,2: leaf codes are freed
inline constexpr int kShrinkFirstFreeCode = 257;
inline constexpr int kShrinkCodeCount = 8192;                                     // codes 0..8191
inline constexpr int kShrinkFreeSlots = kShrinkCodeCount - kShrinkFirstFreeCode;  // 7935
inline constexpr int kShrinkMinWidth = 9;
inline constexpr int kShrinkMaxWidth = 13;

}  // namespace rv::zipformat
