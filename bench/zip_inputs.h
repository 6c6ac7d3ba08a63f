// Inputs of the archive and PNG benchmarks, the same in every run and in every
// benchmark: 10 MB of random bytes, 10 MB of report-like text, 10 MB of one
// byte value, and a 1920x1080 screenshot-like BMP (desktop gradient, windows
// with title bars, text lines, icons, a photo-like area) in 24 and in 8 bits
// per pixel. bench/archive-bench.sh writes them to files (zip_bench
// --write-inputs=DIR) for the whole-process comparisons.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace rv::bench {

inline constexpr size_t kInputSize = 10 * 1000 * 1000;
inline constexpr int kShotWidth = 1920;
inline constexpr int kShotHeight = 1080;

inline std::string RandomInput(size_t size = kInputSize) {
  std::mt19937_64 rng(20240517);
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// Log-like lines: a time stamp, then words drawn with Zipf frequencies from
// a vocabulary of common words followed by some thousands of made-up ones,
// numbers here and there.
inline std::string TextInput(size_t size = kInputSize) {
  static const char* kCommon[] = {
      "il",       "la",     "di",     "che",      "errore",  "file",      "report",
      "archivio", "dati",   "Ditta",  "cartella", "Shared",  "copia",     "tabella",
      "campo",    "valore", "record", "versione", "modulo",  "eccezione", "the",
      "of",       "and",    "to",     "in",       "is",      "at",        "line",
      "function", "access", "thread", "window",   "memoria", "sistema",   "utente"};
  static const char* kSyllables[] = {"ra",  "ve",  "zi",  "to", "men", "ca",  "lo", "pre", "ster",
                                     "in",  "con", "tra", "do", "ga",  "li",  "nu", "por", "se",
                                     "qua", "ri",  "bo",  "fe", "mi",  "tan", "ur", "el",  "sco"};
  std::mt19937 rng(1980);
  std::vector<std::string> words(std::begin(kCommon), std::end(kCommon));
  std::uniform_int_distribution<size_t> syllable(0, std::size(kSyllables) - 1);
  std::uniform_int_distribution<int> syllables(1, 4);
  while (words.size() < 4000) {
    std::string w;
    for (int i = syllables(rng); i > 0; --i) w += kSyllables[syllable(rng)];
    words.push_back(w);
  }
  std::vector<double> weights;
  for (size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
  std::discrete_distribution<size_t> word(weights.begin(), weights.end());
  std::uniform_int_distribution<int> number(0, 99999), lineWords(4, 14);
  std::string s;
  s.reserve(size + 200);
  while (s.size() < size) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2024-05-17 %02d:%02d:%02d: ", number(rng) % 24,
                  number(rng) % 60, number(rng) % 60);
    s += stamp;
    for (int i = lineWords(rng); i > 0; --i) {
      s += words[word(rng)];
      if (number(rng) % 9 == 0) s += " " + std::to_string(number(rng));
      s += i == 1 ? "." : " ";
    }
    s += "\r\n";
  }
  s.resize(size);
  return s;
}

inline std::string RunInput(size_t size = kInputSize) { return std::string(size, 'a'); }

// A 24-bit bottom-up BMP that looks like a desktop: mostly flat colour, sharp
// edges and short runs, with some noisy areas. With `bits` 8: the same picture
// with a palette of 3-3-2 bits of red, green and blue.
inline std::string ScreenshotBmp(int bits = 24) {
  const int w = kShotWidth, h = kShotHeight;
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  std::mt19937 rng(42);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)  // desktop background: a gentle gradient
      px[static_cast<size_t>(y) * w + x] = (0x20 + y / 12) << 16 | (0x50 + x / 30) << 8 | 0x90;
  auto fill = [&](int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
        px[static_cast<size_t>(y) * w + x] = c;
  };
  // Desktop icons: small noisy squares.
  for (int i = 0; i < 8; ++i)
    for (int y = 30 + i * 100; y < 78 + i * 100; ++y)
      for (int x = 30; x < 78; ++x) px[static_cast<size_t>(y) * w + x] = rng() & 0xFFFFFF;
  // Windows: frame, title bar, client area with lines of "text".
  const int windows[][4] = {{200, 80, 1300, 760}, {700, 300, 1800, 980}, {450, 500, 1100, 900}};
  for (const auto& win : windows) {
    fill(win[0] - 1, win[1] - 1, win[2] + 1, win[3] + 1, 0x404040);
    fill(win[0], win[1], win[2], win[1] + 28, 0x1F4E99);
    fill(win[0], win[1] + 28, win[2], win[3], 0xF0F0F0);
    for (int x = win[0] + 8; x < win[0] + 200; x += 9)  // title text
      if (rng() % 5) fill(x, win[1] + 9, x + 6, win[1] + 20, 0xFFFFFF);
    for (int line = win[1] + 40; line + 12 < win[3] - 10; line += 18) {
      int x = win[0] + 10;
      const int end = win[0] + 10 + static_cast<int>(rng() % (win[2] - win[0] - 30));
      while (x < end) {  // words of glyph-like strokes
        const int len = 3 + static_cast<int>(rng() % 8);
        for (int k = 0; k < len && x < end; ++k, x += 7) {
          const uint32_t glyph = rng();
          for (int gy = 0; gy < 11; ++gy)
            for (int gx = 0; gx < 6; ++gx)
              if ((glyph >> ((gy * 6 + gx) % 31)) & 1)
                px[static_cast<size_t>(line + gy) * w + x + gx] = 0x101010;
        }
        x += 7;
      }
    }
  }
  // A photo-like area: smooth colour plus sensor noise.
  for (int y = 560; y < 860; ++y)
    for (int x = 1350; x < 1750; ++x) {
      const int n = static_cast<int>(rng() % 9) - 4;
      px[static_cast<size_t>(y) * w + x] = std::clamp((x - 1350) / 2 + n, 0, 255) << 16 |
                                           std::clamp((y - 560) / 2 + n, 0, 255) << 8 |
                                           std::clamp(128 + n * 3, 0, 255);
    }
  fill(0, h - 40, w, h, 0x202830);  // task bar
  for (int i = 0; i < 10; ++i)
    fill(60 + i * 52, h - 34, 100 + i * 52, h - 6, 0x3060A0 + i * 0x0A0A00);

  std::string bmp = "BM";
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp += static_cast<char>(v >> (8 * i));
  };
  const int stride = bits == 8 ? (w + 3) / 4 * 4 : w * 3;
  const uint32_t tableBytes = bits == 8 ? 256 * 4 : 0;
  const uint32_t pixelBytes = static_cast<uint32_t>(stride) * h;
  le(54 + tableBytes + pixelBytes, 4), le(0, 4), le(54 + tableBytes, 4);
  le(40, 4), le(w, 4), le(h, 4), le(1, 2), le(static_cast<uint32_t>(bits), 2), le(0, 4);
  le(pixelBytes, 4), le(3780, 4), le(3780, 4), le(0, 4), le(0, 4);
  for (uint32_t i = 0; i < tableBytes / 4; ++i)  // B, G, R, 0
    le((i & 3) * 85 | ((i >> 2) & 7) * 36 << 8 | (i >> 5) * 36 << 16, 4);
  bmp.reserve(bmp.size() + pixelBytes);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = px[static_cast<size_t>(y) * w + x];
      if (bits == 8) {
        bmp += static_cast<char>((c >> 21 & 7) << 5 | (c >> 13 & 7) << 2 | (c >> 6 & 3));
      } else {
        bmp += static_cast<char>(c), bmp += static_cast<char>(c >> 8),
            bmp += static_cast<char>(c >> 16);
      }
    }
    bmp.append(static_cast<size_t>(stride - (bits == 8 ? w : w * 3)), '\0');
  }
  return bmp;
}

inline void WriteInput(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rv::bench
