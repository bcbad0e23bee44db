// The C++ name unmangler: both schemes against tables of names, the rendering for HTML and
// XML (once, in the unmangler), its messages, its limits, and the listings that show names.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "scrivlet/data.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleFile.h"
#include "scrivlet/unmangle.h"
#include "tests/scrivlet/ListingFixture.h"
#include "tests/scrivlet/UnmangleCases.h"

namespace {

// Selects the character table of a format for the unmangler alone.
struct Chars {
  explicit Chars(const char* const* table) { chars = table; }
  ~Chars() { chars = textchars; }
};

// The text as the format writes it, character by character.
std::string Rendered(const std::string& text, const char* const* table) {
  std::string out;
  for (unsigned char c : text) out += table[c];
  return out;
}

void CheckTable(const UnmangleCase* cases, size_t count) {
  const Chars text(textchars);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_STREQ(Unmangle(cases[i].name), cases[i].text);
  }
}

TEST(ScrivletUnmangle, GnuV3Names) { CheckTable(kGnuCases, std::size(kGnuCases)); }

// Names from a real library's symbol table (the dynamic symbols of GNU libstdc++ 6): each
// is decoded completely, or shown as it stands when the decoder cannot resolve all of it.
// Before, a back-reference the decoder had not recorded wrote nothing, and the first name
// below came out as std::collate<char>::_M_compare(const char*, ) (reported for a RISC OS
// build of the same library). The readable forms were checked against binutils' c++filt
// (its output in the comment where the analyser's style differs: "const" before the type,
// the std::string abbreviation, a const member's "const" in front).
TEST(ScrivletUnmangle, RealLibraryNamesDecodeCompletelyOrStandAsTheyAre) {
  static constexpr UnmangleCase kRealNames[] = {
      // c++filt: std::collate<char>::_M_compare(char const*, char const*) const
      {"_ZNKSt7collateIcE10_M_compareEPKcS2_", "_ZNKSt7collateIcE10_M_compareEPKcS2_"},
      // c++filt: std::char_traits<char>::eq(char const&, char const&)
      {"_ZNSt11char_traitsIcE2eqERKcS2_", "_ZNSt11char_traitsIcE2eqERKcS2_"},
      // c++filt: std::basic_string<char, std::char_traits<char>, std::allocator<char> >::
      // basic_string(std::basic_string<...> const&, std::allocator<char> const&)
      {"_ZNSsC1ERKSsRKSaIcE", "_ZNSsC1ERKSsRKSaIcE"},
      // c++filt: std::basic_string<wchar_t, ...>::operator+=(wchar_t const*)
      {"_ZNSbIwSt11char_traitsIwESaIwEEpLEPKw", "_ZNSbIwSt11char_traitsIwESaIwEEpLEPKw"},
      // c++filt: typeinfo for char32_t
      {"_ZTIDi", "_ZTIDi"},
      // c++filt: guard variable for std::moneypunct<wchar_t, true>::id
      {"_ZGVNSt10moneypunctIwLb1EE2idE", "_ZGVNSt10moneypunctIwLb1EE2idE"},
      {"_ZNSt8ios_base6xallocEv", "std::ios_base::xalloc()"},
      {"_ZNSt6localeC2Ev", "std::locale::locale()"},
      {"_ZNSt17__timepunct_cacheIcEC1Em",
       "std::__timepunct_cache<char>::__timepunct_cache(unsigned long)"},
      // c++filt: std::numpunct_byname<char>::numpunct_byname(char const*, unsigned long)
      {"_ZNSt15numpunct_bynameIcEC1EPKcm",
       "std::numpunct_byname<char>::numpunct_byname(const char*, unsigned long)"},
      // c++filt: std::runtime_error::operator=(std::runtime_error const&)
      {"_ZNSt13runtime_erroraSERKS_", "std::runtime_error::operator=(const std::runtime_error&)"},
      {"_ZSt8to_charsPcS_d", "std::to_chars(char*, char*, double)"},
      {"_ZTISt17bad_function_call", "typeinfo for std::bad_function_call"},
      {"_ZTVNSt7__cxx117collateIwEE", "vtable for std::__cxx11::collate<wchar_t>"},
      {"_ZNSt14numeric_limitsIhE5radixE", "std::numeric_limits<unsigned char>::radix"},
      {"_ZNSt9exceptionD1Ev", "std::exception::~exception()"},
      {"_ZNSt3pmr15memory_resourceD2Ev", "std::pmr::memory_resource::~memory_resource()"},
      {"_ZSt14get_unexpectedv", "std::get_unexpected()"},
      // c++filt: typeinfo for int const*
      {"_ZTIPKi", "typeinfo for const int*"},
      // c++filt: std::basic_string<char, std::char_traits<char>, std::allocator<char> >::
      // rend() const
      {"_ZNKSs4rendEv", "const std::string::rend()"},
  };
  CheckTable(kRealNames, std::size(kRealNames));
}

TEST(ScrivletUnmangle, CfrontNames) { CheckTable(kCfrontCases, std::size(kCfrontCases)); }

// Every character is rendered once: operators, template brackets, blanks and text copied by
// a back-reference appear as one entity each, never escaped again.
TEST(ScrivletUnmangle, MarkupFormatsRenderEveryCharacterOnce) {
  struct Table {
    const char* name;
    const char* const* table;
  };
  for (const Table& t : {Table{"html", htmlchars}, Table{"xml", xmlchars}}) {
    SCOPED_TRACE(t.name);
    const Chars format(t.table);
    std::vector<UnmangleCase> cases(std::begin(kGnuCases), std::end(kGnuCases));
    cases.insert(cases.end(), std::begin(kCfrontCases), std::end(kCfrontCases));
    for (const UnmangleCase& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string out = Unmangle(c.name);
      EXPECT_EQ(out, Rendered(c.text, t.table));
      EXPECT_EQ(out.find("&amp;lt;"), std::string::npos);
      EXPECT_EQ(out.find("&amp;amp;"), std::string::npos);
    }
  }
  const Chars html(htmlchars);
  EXPECT_STREQ(Unmangle("_ZN3FooltERKS_"), "Foo::operator&lt;(const&nbsp;Foo&amp;)");
  EXPECT_STREQ(Unmangle("_Z3maxIiET_S0_S0_"), "int&nbsp;max&lt;int&gt;(int,&nbsp;int)");
  EXPECT_STREQ(Unmangle("_Z1fN3FooIiEES_"), "f(Foo&lt;int&gt;,&nbsp;Foo&lt;int&gt;)");
  EXPECT_STREQ(Unmangle("fn__15Map__pt__5_icT1Fv"), "Map&lt;int,char,int&gt;::fn()");
  const Chars xml(xmlchars);
  EXPECT_STREQ(Unmangle("_ZN3FooltERKS_"), "Foo::operator&lt;(const Foo&amp;)");
  EXPECT_STREQ(Unmangle("_Z1fPFYviE"), "f(extern \"C\" void(*)(int))");
  // A name shown as it stands is rendered too.
  EXPECT_STREQ(Unmangle("a<b>&'c"), "a&lt;b&gt;&amp;&apos;c");
}

TEST(ScrivletUnmangle, DecoderMessagesGoToTheErrorStream) {
  struct Row {
    const char* name;
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"_ZTq3Foo", "(Foo)", "unamngle() unknown object 'q'\r\n\r\n"},
      // The back-reference names no entry: the name cannot be decoded and stands as it is.
      {"_Z1fSx", "_Z1fSx", "unamngle() unknown substition type 'x'\r\n"},
      {"_Z1fIL_Z1gvEEvv", "_Z1fIL_Z1gvEEvv", "unamngle() cant handle external linkages\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::internal::CaptureStderr();
    const std::string out = Unmangle(row.name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
    EXPECT_EQ(out, row.text);
  }
}

// Long names stop at the buffer's end, between whole rendered characters; names too deep to
// decode are shown as they stand.
TEST(ScrivletUnmangle, LimitsCutBetweenWholeCharacters) {
  {
    const Chars text(textchars);
    const std::string name = "_Z2000" + std::string(2000, 'a');
    EXPECT_EQ(std::string(Unmangle(name.c_str())), std::string(1023, 'a'));
    // Five thousand pointers exceed the nesting bound.
    const std::string deep = "_Z1f" + std::string(5000, 'P') + "i";
    EXPECT_EQ(std::string(Unmangle(deep.c_str())), deep.substr(0, 1023));
    const std::string shallow = "_Z1f" + std::string(20, 'P') + "i";
    EXPECT_EQ(std::string(Unmangle(shallow.c_str())), "f(int" + std::string(20, '*') + ")");
    // A pointer to member decodes its class twice: with classes that are pointers to
    // members themselves the work doubles at every level, and is bounded.
    std::string member = "1a";
    for (int i = 0; i < 40; ++i) member = "M" + member + "1a";
    const std::string members = "_Z1f" + member;
    EXPECT_EQ(std::string(Unmangle(members.c_str())), members);
  }
  {
    const Chars html(htmlchars);
    const std::string name = "_Z999" + std::string(999, '<');
    std::string expected;
    for (int i = 0; i < 255; ++i) expected += "&lt;";
    EXPECT_EQ(std::string(Unmangle(name.c_str())), expected);
    const std::string blanks(1500, ' ');
    const std::string out = Unmangle(blanks.c_str());
    EXPECT_EQ(out.size(), 1020u);
    EXPECT_EQ(out.substr(out.size() - 6), "&nbsp;");
  }
}

// The listings write what the unmangler gives as it stands.
TEST(ScrivletUnmangle, ListingsShowTheNameRenderedOnce) {
  // "_ZN3FooltERKS_" padded to 16 bytes, then the marker word 0xFF000010.
  std::string bytes = std::string("_ZN3FooltERKS_\0\0", 16);
  std::vector<uint32_t> words(6, 0);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  words[4] = 0xFF000010;
  ListingFixture f(0x8000, words);
  MemUse& marker = f.Use(0x8010);
  marker.is_data = 1;
  marker.datatype = data_SymbolWord;
  marker.bytes = 0xF;
  f.UseFormat(format_HTML);
  EXPECT_STREQ(GetSymbol(0x8010, 0), "_ZN3FooltERKS_");
  EXPECT_STREQ(GetSymbol(0x8010, 1), "Foo::operator&lt;(const&nbsp;Foo&amp;)");
  ListSymbols();
  std::string out = f.Take();
  EXPECT_NE(out.find("Foo::operator&lt;(const&nbsp;Foo&amp;)"), std::string::npos) << out;
  EmbleData(0x8010, &marker);
  out = f.Take();
  EXPECT_NE(out.find("Func: Foo::operator&lt;(const&nbsp;Foo&amp;)"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("&amp;lt;"), std::string::npos) << out;
  f.UseFormat(format_XML);
  ListSymbols();
  out = f.Take();
  EXPECT_NE(out.find("<Comment>Foo::operator&lt;(const Foo&amp;)</Comment>"), std::string::npos)
      << out;
}

}  // namespace
