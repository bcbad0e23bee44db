// The unmangler over damaged names, under the address and undefined-behaviour sanitizers:
// every truncation and many mutations of the table names, in the three formats, decode or
// fail cleanly, and the text is always whole rendered characters within the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scrivlet/data.h"
#include "scrivlet/unmangle.h"
#include "tests/scrivlet/UnmangleCases.h"

namespace {

// The renderings of a character table by their first character.
struct Renderings {
  explicit Renderings(const char* const* table) {
    for (int c = 0; c < 256; ++c)
      if (table[c][0] != 0) starting[static_cast<unsigned char>(table[c][0])].push_back(table[c]);
  }
  // True when the text is a sequence of whole renderings: at each position the longest
  // rendering that matches is taken.
  bool Whole(const std::string& text) const {
    size_t at = 0;
    while (at < text.size()) {
      size_t best = 0;
      for (const std::string& r : starting[static_cast<unsigned char>(text[at])])
        if (r.size() > best && text.compare(at, r.size(), r) == 0) best = r.size();
      if (best == 0) return false;
      at += best;
    }
    return true;
  }
  std::vector<std::string> starting[256];
};

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const UnmangleCase& c : kGnuCases) names.push_back(c.name);
  for (const UnmangleCase& c : kCfrontCases) names.push_back(c.name);
  return names;
}

// Truncations, replacements, deletions and doublings of every name.
std::vector<std::string> Damaged() {
  static const char kBytes[] = "_0129AZESTINPFQLMXKCDvi<& \x01\x7F\x80\xFF";
  std::vector<std::string> out;
  for (const std::string& name : Names()) {
    for (size_t n = 0; n < name.size(); ++n) out.push_back(name.substr(0, n));
    for (size_t i = 0; i < name.size(); ++i) {
      for (size_t b = 0; b + 1 < sizeof kBytes; ++b) {
        std::string m = name;
        m[i] = kBytes[b];
        out.push_back(m);
      }
      out.push_back(name.substr(0, i) + name.substr(i + 1));
      out.push_back(name.substr(0, i + 1) + name.substr(i));
      out.push_back(name.substr(0, i) + name.substr(i, 3) + name.substr(i, 3) + name.substr(i));
    }
  }
  // Deep and long names.
  std::string member = "1a";
  for (int i = 0; i < 60; ++i) member = "M" + member + "1a";
  out.push_back("_Z1f" + member);
  out.push_back("_Z1f" + std::string(3000, 'P') + "i");
  out.push_back("_Z1f" + std::string(3000, 'K') + "i");
  out.push_back("_ZN" + std::string(2000, 'N') + "1aE");
  std::string nested = "_ZN";
  for (int i = 0; i < 400; ++i) nested += "1a";
  out.push_back(nested + "E" + std::string(300, 'S') + "_");
  out.push_back("fn__F" + std::string(3000, 'P') + "i");
  out.push_back("fn__F" + std::string(300, 'i') + "N99T99");
  out.push_back("fn__Q999_" + std::string(3000, '1') + "a");
  out.push_back("fn__F" + std::string(1000, 'i') + std::string(2000, 'T') + "1");
  out.push_back("_Z999" + std::string(999, '&'));
  out.push_back(std::string(1100, '&'));
  out.push_back(std::string(1100, '\x80'));
  return out;
}

TEST(ScrivletUnmangleFuzz, DamagedNamesDecodeOrFailCleanly) {
  const std::vector<std::string> names = Damaged();
  struct Format {
    const char* name;
    const char* const* table;
  };
  testing::internal::CaptureStderr();  // the decoder's messages
  for (const Format& f : {Format{"text", textchars}, Format{"xml", xmlchars},
                          Format{"html", htmlchars}}) {
    SCOPED_TRACE(f.name);
    chars = f.table;
    const Renderings renderings(f.table);
    for (const std::string& name : names) {
      const std::string out = Unmangle(name.c_str());
      ASSERT_LT(out.size(), 1024u) << name;
      ASSERT_TRUE(renderings.Whole(out)) << name << "\n" << out;
    }
  }
  chars = textchars;
  testing::internal::GetCapturedStderr();
}

}  // namespace
