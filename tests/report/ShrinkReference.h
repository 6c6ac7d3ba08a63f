// Two independent yardsticks for the Shrink encoder, written for clarity and
// not for speed:
// - ReferenceShrink follows the encoder's rules word for word: child chains
//   walked for every lookup and addition, the partial clear as a depth-first
//   walk of each tree (with an explicit stack: a run of one byte makes a tree
//   thousands of levels deep).
// - Unshrink decodes as PKWARE's application note describes it for method 1,
//   so a round trip checks that a standard decoder reads what we write.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rv::test {

class ReferenceShrink {
 public:
  std::string Encode(const std::string& input) {
    Reset();
    m_out.clear();
    m_first = true;
    for (char c : input) Put(static_cast<uint8_t>(c));
    if (!m_first) {
      WriteCode(m_current);
      if (m_bits > 0) m_out += static_cast<char>(m_byte);
    }
    return m_out;
  }

 private:
  static constexpr int kCodes = 8192;

  void Reset() {
    for (int c = 0; c < kCodes; ++c) {
      m_child[c] = -1;
      m_sibling[c] = -1;
      m_suffix[c] = static_cast<uint8_t>(c);
    }
    for (int k = 257; k < kCodes; ++k) m_freeList[k - 257] = k;
    m_nextFree = 257;
    m_full = false;
  }

  void WriteCode(int code) {
    for (int i = 0; i < m_width; ++i) {
      if ((code >> i) & 1) m_byte |= static_cast<uint8_t>(1u << m_bits);
      if (++m_bits == 8) {
        m_out += static_cast<char>(m_byte);
        m_byte = 0;
        m_bits = 0;
      }
    }
  }

  void Add(int p, uint8_t b) {
    if (m_nextFree <= 8191) {
      const int c = m_freeList[m_nextFree - 257];
      ++m_nextFree;
      m_child[c] = -1;
      m_sibling[c] = -1;
      m_suffix[c] = b;
      if (m_child[p] == -1) {
        m_child[p] = c;
      } else {
        int last = m_child[p];
        while (m_sibling[last] != -1) last = m_sibling[last];
        m_sibling[last] = c;
      }
    }
    if (m_nextFree > 8191) m_full = true;
  }

  int Lookup(int p, uint8_t b) const {
    for (int c = m_child[p]; c != -1; c = m_sibling[c])
      if (m_suffix[c] == b) return c;
    return -1;
  }

  // The walk of one tree: strip leading leaf children, walk the first child
  // with children, then go along its siblings unlinking leaves and walking
  // the others.
  void WalkTree(int root, std::vector<bool>& freed) {
    struct Frame {
      int node;
      int kept;  // the last child walked, -1 before the first
    };
    std::vector<Frame> stack{{root, -1}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      int next;
      if (f.kept == -1) {
        while (m_child[f.node] != -1 && m_child[m_child[f.node]] == -1) {
          const int leaf = m_child[f.node];
          m_child[f.node] = m_sibling[leaf];
          m_sibling[leaf] = -1;
          freed[leaf] = true;
        }
        next = m_child[f.node];
      } else {
        int s = m_sibling[f.kept];
        while (s != -1 && m_child[s] == -1) {
          m_sibling[f.kept] = m_sibling[s];
          m_sibling[s] = -1;
          freed[s] = true;
          s = m_sibling[f.kept];
        }
        next = s;
      }
      if (next == -1) {
        stack.pop_back();
        continue;
      }
      f.kept = next;
      stack.push_back({next, -1});
    }
  }

  void PartialClear() {
    std::vector<bool> freed(kCodes, false);
    for (int root = 0; root < 256; ++root) WalkTree(root, freed);
    int count = 0;
    for (int c = 257; c < kCodes; ++c) count += freed[c];
    m_nextFree = kCodes - count;
    int slot = m_nextFree - 257;
    for (int c = 257; c < kCodes; ++c)
      if (freed[c]) m_freeList[slot++] = c;
    if (count > 0) m_full = false;
  }

  void Put(uint8_t b) {
    if (m_first) {
      m_byte = 0;
      m_bits = 0;
      m_width = 9;
      m_maxCode = 511;
      m_current = b;
      m_first = false;
    } else if (m_full) {
      WriteCode(m_current);
      WriteCode(256);
      WriteCode(2);
      PartialClear();
      Add(m_current, b);
      m_current = b;
    } else if (const int found = Lookup(m_current, b); found != -1) {
      m_current = found;
    } else {
      WriteCode(m_current);
      Add(m_current, b);
      m_current = b;
      if (m_width < 13 && m_freeList[m_nextFree - 257] > m_maxCode) {
        WriteCode(256);
        WriteCode(1);
        ++m_width;
        m_maxCode = (1 << m_width) - 1;
      }
    }
  }

  int m_child[kCodes];
  int m_sibling[kCodes];
  uint8_t m_suffix[kCodes];
  int m_freeList[kCodes - 257];
  int m_nextFree = 257;
  bool m_full = false;
  int m_width = 9;
  int m_maxCode = 511;
  int m_current = 0;
  bool m_first = true;
  uint8_t m_byte = 0;
  int m_bits = 0;
  std::string m_out;
};

// What a decoder saw besides the bytes: the control sequences, in order, with
// the index of the code after which they came.
struct ShrinkTrace {
  struct Control {
    int kind;        // 1 widen, 2 partial clear
    int width;       // width the sequence was written at
    long afterCode;  // number of data codes read before it
  };
  std::vector<Control> controls;
  long dataCodes = 0;
};

// Decodes a method-1 stream of `size` output bytes. Throws std::runtime_error
// on a stream no encoder may write.
inline std::string Unshrink(const std::string& input, size_t size, ShrinkTrace* trace = nullptr) {
  constexpr int kCodes = 8192;
  std::vector<int> parent(kCodes, -1);
  std::vector<uint8_t> suffix(kCodes);
  std::vector<bool> used(kCodes, false);
  for (int c = 0; c < 256; ++c) {
    used[c] = true;
    suffix[c] = static_cast<uint8_t>(c);
  }
  size_t bitPos = 0;
  int width = 9;
  auto read = [&](int& code) {
    if (bitPos + width > input.size() * 8) return false;
    code = 0;
    for (int i = 0; i < width; ++i, ++bitPos)
      if ((static_cast<uint8_t>(input[bitPos / 8]) >> (bitPos % 8)) & 1) code |= 1 << i;
    return true;
  };
  auto expand = [&](int code) {
    std::string s;
    for (int c = code; c != -1; c = parent[c]) s += static_cast<char>(suffix[c]);
    return std::string(s.rbegin(), s.rend());
  };
  // Free codes in ascending order; rebuilt by every partial clear.
  std::vector<int> freeCodes;
  size_t freePos = 0;
  for (int c = 257; c < kCodes; ++c) freeCodes.push_back(c);
  auto lowestFree = [&]() { return freePos < freeCodes.size() ? freeCodes[freePos] : -1; };
  std::string out;
  int previous = -1;
  int code;
  while (out.size() < size && read(code)) {
    if (code == 256) {
      int kind;
      if (!read(kind)) throw std::runtime_error("control code at the end");
      if (trace) trace->controls.push_back({kind, width, trace->dataCodes});
      if (kind == 1) {
        if (++width > 13) throw std::runtime_error("width above 13");
      } else if (kind == 2) {
        std::vector<bool> hasChild(kCodes, false);
        for (int c = 257; c < kCodes; ++c)
          if (used[c] && parent[c] >= 0) hasChild[parent[c]] = true;
        freeCodes.clear();
        freePos = 0;
        for (int c = 257; c < kCodes; ++c) {
          if (used[c] && !hasChild[c]) used[c] = false, parent[c] = -1;
          if (!used[c]) freeCodes.push_back(c);
        }
      } else {
        throw std::runtime_error("unknown control");
      }
      continue;
    }
    if (trace) ++trace->dataCodes;
    std::string s;
    if (previous == -1) {
      if (code > 255) throw std::runtime_error("first code is not a byte");
      s = expand(code);
    } else {
      const int next = lowestFree();
      if (used[code]) {
        s = expand(code);
      } else if (code == next) {
        const std::string p = expand(previous);
        s = p + p[0];
      } else {
        throw std::runtime_error("unknown code");
      }
      if (next != -1) {
        ++freePos;
        used[next] = true;
        parent[next] = previous;
        suffix[next] = static_cast<uint8_t>(s[0]);
      }
    }
    out += s;
    previous = code;
  }
  if (out.size() != size) throw std::runtime_error("stream ends early");
  return out;
}

}  // namespace rv::test
