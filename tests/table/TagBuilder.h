// Builds tagged table streams byte by byte, independently of the engine's
// writer, so tests can state files exactly and craft old or damaged ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rv::test {

class TagBuilder {
 public:
  TagBuilder& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) m_bytes += static_cast<char>(b);
    return *this;
  }
  TagBuilder& Signature() {
    m_bytes += "TPF0";
    return *this;
  }
  TagBuilder& List() { return Raw({0x01}); }
  TagBuilder& End() { return Raw({0x00}); }
  TagBuilder& Bool(bool v) { return Raw({v ? 0x09 : 0x08}); }
  TagBuilder& Int(int32_t v) {
    if (v >= -128 && v <= 127) return Raw({0x02, v & 0xFF});
    if (v >= -32768 && v <= 32767) return Raw({0x03, v & 0xFF, (v >> 8) & 0xFF});
    const auto u = static_cast<uint32_t>(v);
    return Raw({0x04, int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
  }
  TagBuilder& Text(std::string_view s) {
    if (s.size() <= 255) {
      Raw({0x06, static_cast<int>(s.size())});
    } else {
      const auto n = static_cast<uint32_t>(s.size());
      Raw({0x0C, int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF), int(n >> 24)});
    }
    m_bytes += s;
    return *this;
  }
  // A field entry as a file of `version` holds it.
  TagBuilder& Field(int version, std::string_view name, std::string_view type, int size, int width,
                    std::string_view kind = "Data") {
    Text(name).Text(type).Int(size).Text(name).Text("").Int(width).Bool(false).Bool(false);
    if (version >= 250) Text(kind);
    if (version >= 251) Text("");
    return *this;
  }
  const std::string& Bytes() const { return m_bytes; }
  operator const std::string&() const { return m_bytes; }

 private:
  std::string m_bytes;
};

}  // namespace rv::test
