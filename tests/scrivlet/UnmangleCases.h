// Mangled names and their readable forms in plain text, shared by the unmangler's tables and
// its mutation run. The GNU v3 rows were cross-checked with c++filt where the forms agree;
// where they differ the analyser's own form stands (no blank before "(*)", "const" and
// "volatile" before the type, the string classes, "int 5" for a literal).
#pragma once

struct UnmangleCase {
  const char* name;
  const char* text;
};

inline constexpr UnmangleCase kGnuCases[] = {
    {"_ZN3Foo3barEi", "Foo::bar(int)"},
    {"_Z1fv", "f()"},
    {"_Z1fPv", "f(void*)"},
    {"_Z1fPvS_", "f(void*, void*)"},
    {"_ZN3FooC1Ev", "Foo::Foo()"},
    {"_ZN3FooD1Ev", "Foo::~Foo()"},
    {"_ZN3Foo3BarC2ERKS0_", "Foo::Bar::Bar(const Foo::Bar&)"},
    {"_ZN3Foo3barE", "Foo::bar"},
    {"_ZTV3Foo", "vtable for Foo"},
    {"_ZTI3Foo", "typeinfo for Foo"},
    {"_ZTS3Foo", "typeinfo name for Foo"},
    {"_ZTT3Foo", "VTT table for Foo"},
    {"_ZThn8_N3Foo3barEv", "vf nv thunk for Foo::bar()"},
    {"_ZN3FoopLERKS_", "Foo::operator+=(const Foo&)"},
    {"_ZN3FooltERKS_", "Foo::operator<(const Foo&)"},
    {"_ZN3FooaSERKS_", "Foo::operator=(const Foo&)"},
    {"_ZN3FoonwEj", "Foo::operator new(unsigned int)"},
    {"_ZN3FoocviEv", "Foo::operator int()"},
    {"_ZNK3Foo3getEv", "const Foo::get()"},
    {"_Z1fPKc", "f(const char*)"},
    {"_Z1fRVKi", "f(volatile const int&)"},
    {"_Z1frPi", "f(restrict int*)"},
    {"_Z1fabcdefghijlmnostwxyz",
     "f(signed char, bool, char, double, long double, float, __float128, unsigned char, int, "
     "unsigned int, long, unsigned long, __int128, unsigned __int128, short, unsigned short, "
     "wchar_t, long long, unsigned long long, ...)"},
    {"_Z1fGH", "f(imaginary, complex)"},
    {"_Z1fU3Foo", "f(Foo)"},
    {"_ZSt4cout", "std::cout"},
    {"_Z1fSt6string", "f(std::string)"},
    {"_Z1fSaSbSdSiSo", "f(std::allocator, std::string, std::iostream, std::istream, std::ostream)"},
    {"_ZNSt6vectorIiEC1Ev", "std::vector<int>::vector()"},
    {"_Z1fPFviE", "f(void(*)(int))"},
    {"_Z1fPFYviE", "f(extern \"C\" void(*)(int))"},
    {"_Z1fA10_i", "f(int[10])"},
    {"_Z1fM3FooFivE", "f(int(*)() Foo::*)"},
    // Template functions: the return type first, template parameters named by T_.
    {"_Z3maxIiET_S0_S0_", "int max<int>(int, int)"},
    {"_Z3barIcEvT_", "void bar<char>(char)"},
    {"_Z1fILi5EEvv", "void f<int 5>()"},
    {"_Z1fILin3EEvv", "void f<int -3>()"},
    {"_Z1fIiXplT_Li1EEEvv", "void f<int,int+int 1>()"},
    {"_Z1fIiXplmiT_Li1ELi2EEEvv", "void f<int,(int-int 1)+int 2>()"},
    // Back-references: S_ is entry 0, S9_ entry 10, SA_ entry 11.
    {"_ZN1a1b1c1d1e1f1g1h1i1j1k1l1m1fESA_S9_",
     "a::b::c::d::e::f::g::h::i::j::k::l::m::f(a::b::c::d::e::f::g::h::i::j::k::l, "
     "a::b::c::d::e::f::g::h::i::j::k)"},
    // Prefixes stay in front.
    {"#_Z3maxIiET_S0_S0_", "#int max<int>(int, int)"},
    {"^_Z1fi", "^f(int)"},
    {"__Z1fv", "f()"},
    // Not decodable as GNU v3: tried as cfront, else shown as it stands.
    {"_Z3fooq", "_Z3fooq"},
    {"_Z3fo", "_Z3fo"},
    {"_Zfoo__Fi", "_Zfoo(int)"},
    {"_Z", "_Z"},
};

inline constexpr UnmangleCase kCfrontCases[] = {
    {"fn__Fi", "fn(int)"},
    {"fn__Fv", "fn()"},
    {"fn__FPv", "fn(void*)"},
    {"fn__FbcdefilrswxCPc",
     "fn(bool,char,double,...,float,int,long,long double,short,wchar_t,long long,const char*)"},
    {"fn__FUiScA10_fRCQ2_3Foo3Bar", "fn(unsigned int,signed char,float[10],const Foo::Bar&)"},
    {"fn__FVi", "fn(volatile int)"},
    {"fn__FA3_A4_c", "fn(char[4][3])"},
    {"f__Fi", "f__Fi"},
    {"get__3FooCFv", "Foo::get"},
    {"__ct__3FooFv", "Foo::Foo()"},
    {"__dt__3FooFv", "Foo::~Foo()"},
    {"__pl__3FooFRC3Foo", "Foo::operator+(const Foo&)"},
    {"__ad__3FooFv", "Foo::operator&()"},
    {"__adv__3FooFRC3Foo", "Foo::operator/=(const Foo&)"},
    {"__vc__3FooFi", "Foo::operator[](int)"},
    {"__opi__3FooFv", "Foo::operator int()"},
    {"__opPCc__3FooCFv", "Foo::operator const char*"},
    {"fn__Q2_3Foo3BarFv", "Foo::Bar::fn()"},
    {"fn__Q23Foo3BarFv", "Foo::Bar::fn()"},
    {"fn__Q12_1a1b1c1d1e1f1g1h1i1j1k1lFv", "a::b::c::d::e::f::g::h::i::j::k::l::fn()"},
    {"fn__FiT1", "fn(int,int)"},
    {"fn__FiN21", "fn(int,int,int)"},
    {"fn__FiiiiiiiiicT10", "fn(int,int,int,int,int,int,int,int,int,char,char)"},
    {"fn__FiT2", "fn__FiT2"},
    {"fn__FPFi_i", "fn(int(*)(int))"},
    {"fn__FPFi_v", "fn(void(*)(int))"},
    {"set__3FooSFi", "static Foo::set(int)"},
    {"__nw__3FooSFUi", "static Foo::operator new(unsigned int)"},
    {"fn__12Vec__pt__2_iFv", "Vec<int>::fn()"},
    {"fn__15Map__pt__5_icT1Fv", "Map<int,char,int>::fn()"},
    {"__vtbl__3Foo__myfile_c", "Foo::__vtbl in file myfile_c"},
    {"#fn__Fi", "#fn(int)"},
    {"abc__xyz", "abc__xyz"},
    {"__ptbl_vec__3Foo", "__ptbl_vec__3Foo"},
    {"fn__5ab", "fn__5ab"},
    {"main", "main"},
};
