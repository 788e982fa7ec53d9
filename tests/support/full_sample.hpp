/*
 * Builds a value of any supported type by recursion over its shape, at compile time where the
 * shape is concerned and at run time for the values. full_sample<T>() calls FullSample<T>::make(),
 * which picks a branch by type: scalars and strings get a fixed non-empty value, containers get
 * samples of their element types, and a plain record is taken apart. For a record, member_count
 * finds how many members it has, members() ties them into a tuple of references, and fill()
 * assigns each one a sample of its own type, which leads back to full_sample. A specialisation of
 * FullSample takes over at whatever depth its type turns up.
 */
#pragma once
// A full sample of a record: every member set, every optional filled, every list and map holding
// one filled element, nested records alike. Written through the record's own writer it shows every
// key that writer can emit, which is what the page's records are held to.
//
// Plain records (aggregates without base classes, up to 48 members) are filled member by member;
// a record of another shape gets its sample from a specialisation of `FullSample<T>`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vellumora::testing {

// Declared ahead of full_sample, which names it, and defined at the end of the header, where the
// helpers that make() uses are known. The unused Enable parameter lets a partial specialisation
// cover a family of types through a condition such as std::enable_if_t. Its default belongs on
// this declaration only; repeating it on the definition would not compile.
template <class T, class Enable = void>
struct FullSample;

// The one way in, for callers and for the recursion alike, so a specialisation also applies to
// members, elements and pointees of its type. It must be declared before the first use that would
// instantiate the general template for that type.
template <class T>
T full_sample() {
    return FullSample<T>::make();
}

namespace sample_detail {

// Converts to any member type, for counting the members of an aggregate.
struct AnyMember {
    // Declared and never defined: it is named only inside the requires expression of
    // initialisable, which is checked and not run. The const&& qualifier restricts it to
    // temporaries such as the AnyMember{} written there.
    template <class T>
    operator T&() const&&;
};

// Asks whether T can be brace-initialised from sizeof...(I) values of unknown type. The indices
// themselves do not matter: each is discarded by the comma and only repeats AnyMember{} once. More
// initialisers than T has room for make the expression invalid, which inside requires yields false
// rather than a compile error.
template <class T, std::size_t... I>
constexpr bool initialisable(std::index_sequence<I...>) {
    return requires { T{(static_cast<void>(I), AnyMember{})...}; };
}

// The number of members of an aggregate: the most initialisers its braces take.
template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
    // Ends the search for large records: one of 60 members yields 49, which is enough to trip the
    // assertion in members() without 60 nested instantiations.
    if constexpr (N > 48) {
        return N;
    } else if constexpr (initialisable<T>(std::make_index_sequence<N + 1>{})) {
        // N initialisers are known to fit, so one more is tried. For a record of three members,
        // lists of 1, 2 and 3 are accepted and 4 is refused, giving 3. A base class would take an
        // initialiser of its own and so put the count out of step with the names a structured
        // binding needs.
        return member_count<T, N + 1>();
    } else {
        // Stops at the first refusal, so each shorter list must be valid too. A member that cannot
        // be left out of the braces, such as a reference, would end the count early; make() also
        // needs to create the record from empty braces.
        return N;
    }
}

// Gives a tuple of references to the members of t, in declaration order, so t must outlive the
// tuple. A structured binding needs its names spelled out, hence one branch per count; if
// constexpr drops the others, whose lists would not match T. To allow larger records, add branches
// and raise the 48 here, in its message and in member_count together.
template <class T>
auto members(T& t) {
    constexpr std::size_t n = member_count<T>();
    // Without this a count of 49 would match no branch, the return type would be void, and the
    // error would surface later in std::apply, far from its cause.
    static_assert(n <= 48, "a record of more than 48 members needs a FullSample of its own");
    if constexpr (n == 0) {
        // A structured binding cannot be empty, so a record without members gets its own answer;
        // make() then fills nothing and returns it as it is.
        return std::tuple<>();
    } else if constexpr (n == 1) {
        // auto& binds to the caller's record. With plain auto the names would refer to a local
        // copy, and the returned references would dangle.
        auto& [f0] = t;
        return std::tie(f0);
    } else if constexpr (n == 2) {
        // For a record of an int and a std::string the result is std::tuple<int&, std::string&>;
        // assigning through it changes the record.
        auto& [f0, f1] = t;
        return std::tie(f0, f1);
    } else if constexpr (n == 3) {
        auto& [f0, f1, f2] = t;
        return std::tie(f0, f1, f2);
    } else if constexpr (n == 4) {
        auto& [f0, f1, f2, f3] = t;
        return std::tie(f0, f1, f2, f3);
    } else if constexpr (n == 5) {
        auto& [f0, f1, f2, f3, f4] = t;
        return std::tie(f0, f1, f2, f3, f4);
    } else if constexpr (n == 6) {
        auto& [f0, f1, f2, f3, f4, f5] = t;
        return std::tie(f0, f1, f2, f3, f4, f5);
    } else if constexpr (n == 7) {
        auto& [f0, f1, f2, f3, f4, f5, f6] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6);
    } else if constexpr (n == 8) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7);
    } else if constexpr (n == 9) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8);
    } else if constexpr (n == 10) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9);
    } else if constexpr (n == 11) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10);
    } else if constexpr (n == 12) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11);
    } else if constexpr (n == 13) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12);
    } else if constexpr (n == 14) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13);
    } else if constexpr (n == 15) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14);
    } else if constexpr (n == 16) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15);
    } else if constexpr (n == 17) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16);
    } else if constexpr (n == 18) {
        // Branch n binds f0 to f(n-1), so the last name here is f17. The compiler rejects a
        // binding list of the wrong length.
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17);
    } else if constexpr (n == 19) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17,
               f18] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18);
    } else if constexpr (n == 20) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19);
    } else if constexpr (n == 21) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20);
    } else if constexpr (n == 22) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21);
    } else if constexpr (n == 23) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22);
    } else if constexpr (n == 24) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23);
    } else if constexpr (n == 25) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24);
    } else if constexpr (n == 26) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25);
    } else if constexpr (n == 27) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26);
    } else if constexpr (n == 28) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27);
    } else if constexpr (n == 29) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28);
    } else if constexpr (n == 30) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29);
    } else if constexpr (n == 31) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30);
    } else if constexpr (n == 32) {
        // The list given to std::tie is not checked against the binding. A name left out there
        // would still compile, and that member would keep its empty value in the sample, so a
        // writer that skips empty optionals would not show its key.
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31);
    } else if constexpr (n == 33) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32);
    } else if constexpr (n == 34) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33);
    } else if constexpr (n == 35) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34);
    } else if constexpr (n == 36) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34,
               f35] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35);
    } else if constexpr (n == 37) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36);
    } else if constexpr (n == 38) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37);
    } else if constexpr (n == 39) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38);
    } else if constexpr (n == 40) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39);
    } else if constexpr (n == 41) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39, f40] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39, f40);
    } else if constexpr (n == 42) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39, f40, f41] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39, f40, f41);
    } else if constexpr (n == 43) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39, f40, f41, f42] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39, f40, f41, f42);
    } else if constexpr (n == 44) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39, f40, f41, f42, f43] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39, f40, f41, f42, f43);
    } else if constexpr (n == 45) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39, f40, f41, f42, f43, f44] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39, f40, f41, f42, f43, f44);
    } else if constexpr (n == 46) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39, f40, f41, f42, f43, f44, f45] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39, f40, f41, f42, f43, f44, f45);
    } else if constexpr (n == 47) {
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39, f40, f41, f42, f43, f44, f45, f46] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39, f40, f41, f42, f43, f44, f45, f46);
    } else if constexpr (n == 48) {
        // The largest record taken apart without help. One more member gives a count of 49 and
        // stops at the assertion above.
        auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
               f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
               f36, f37, f38, f39, f40, f41, f42, f43, f44, f45, f46, f47] = t;
        return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
                        f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
                        f32, f33, f34, f35, f36, f37, f38, f39, f40, f41, f42, f43, f44, f45, f46,
                        f47);
    }
}

// This and the following traits let make() recognise a library template whatever its arguments.
// They match the exact type only: a const-qualified optional counts as false, which is why make()
// strips const from span elements and pointees before going on.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
// The allocator is a parameter too, so vectors with another allocator are recognised.
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
// Covers std::array and not built-in arrays.
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
// Ordered and unordered maps share one trait, since make() needs only key_type, mapped_type and
// emplace from either. Sets have no trait and end at the assertion in make() unless they get a
// specialisation.
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct is_map<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct is_span : std::false_type {};
// Matches spans of fixed and of dynamic extent alike.
template <class T, std::size_t N>
struct is_span<std::span<T, N>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
// std::pair has constructors and so is no aggregate; without a branch of its own it would fail the
// assertion in make().
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};
// True for json and ordered_json alike, as both are basic_json. It comes from nlohmann's detail
// namespace, which is not part of its public interface, so check it when the library is upgraded.
template <class T>
using is_json = nlohmann::detail::is_basic_json<T>;

// Deduces the member's type from the reference and assigns over what is there, so the type must be
// assignable. Both array elements and record members go through here.
template <class T>
void fill(T& v) {
    v = full_sample<T>();
}

}  // namespace sample_detail

// The branches are tried from top to bottom and only the chosen one is instantiated. std::array
// must come before the last branch, since it is itself an aggregate and would be taken for a
// record. A record that holds a list of its own type needs a specialisation: its list would ask
// for another such record without end.
template <class T, class Enable>
struct FullSample {
    static T make() {
        using namespace sample_detail;
        if constexpr (std::is_same_v<T, bool>) {
            // True rather than false, so that a writer which leaves out false flags still emits
            // the key.
            return true;
        } else if constexpr (std::is_enum_v<T>) {
            // The first enumerator: a writer that words another one gets a sample of its own.
            return T{};
        } else if constexpr (std::is_arithmetic_v<T>) {
            // One, for the same reason: 1 for an int, 1.0 for a double.
            return static_cast<T>(1);
        } else if constexpr (std::is_same_v<T, std::string> ||
                             std::is_same_v<T, std::string_view> ||
                             std::is_same_v<T, std::filesystem::path>) {
            // A literal lives as long as the program, so the string_view sample does not dangle.
            return T("x");
        } else if constexpr (is_span<T>::value) {
            // A view of a table of the program's: one full element, kept for the program's life.
            static std::array<std::remove_cv_t<typename T::element_type>, 1> table{
                full_sample<std::remove_cv_t<typename T::element_type>>()};
            // A span owns nothing, so its element is held in a static array, made on the first
            // call and shared by every later sample of this type. That array has one element, so
            // the extent must be dynamic or 1.
            return T(table);
        } else if constexpr (is_json<T>::value) {
            // Free-form by design: its keys are nobody's contract.
            return T();
        } else if constexpr (std::is_pointer_v<T>) {
            // A record that refers to another (a catalogue entry): a full one, kept for the
            // program's life.
            static std::remove_cv_t<std::remove_pointer_t<T>> pointee =
                full_sample<std::remove_cv_t<std::remove_pointer_t<T>>>();
            // Every sample of this pointer type holds the same address. The pointee is static and
            // is not the receiver's to delete. Its type has const removed so that a sample can be
            // made of it.
            return &pointee;
        } else if constexpr (is_optional<T>::value) {
            // Always engaged: std::optional<int> holds 1.
            return T(full_sample<typename T::value_type>());
        } else if constexpr (is_vector<T>::value) {
            // The braces matter: for std::vector<int> they give one element of value 1, where
            // parentheses would read the 1 as a length and give one element of value 0.
            return T{full_sample<typename T::value_type>()};
        } else if constexpr (is_array<T>::value) {
            // The length is part of the type, so each element is filled, not just one; an array of
            // length 0 stays empty.
            T out{};
            for (auto& e : out) fill(e);
            return out;
        } else if constexpr (is_map<T>::value) {
            T out;
            // A map from std::string to int becomes {"x": 1}. Key and value are sampled
            // separately, so a record used as the value is filled like any other.
            out.emplace(full_sample<typename T::key_type>(),
                        full_sample<typename T::mapped_type>());
            return out;
        } else if constexpr (is_pair<T>::value) {
            return T(full_sample<typename T::first_type>(), full_sample<typename T::second_type>());
        } else if constexpr (is_variant<T>::value) {
            // Only the first alternative is sampled. Keys that a writer emits for another
            // alternative do not show, so a record that needs them must have its own
            // specialisation.
            return T(full_sample<std::variant_alternative_t<0, T>>());
        } else {
            // Depends on T, so it fires only for a type that reached this branch, and does so
            // before members() would fail with a less readable error.
            static_assert(std::is_aggregate_v<T>,
                          "a record that is not a plain aggregate needs a FullSample of its own");
            // The record starts out value-initialised because fill() assigns to existing members
            // rather than constructing them.
            T out{};
            // The tuple from members() holds references into out, so the fold writes to the record
            // itself, in declaration order. A record of an int, an optional string and a vector of
            // bool ends as 1, "x" and one true.
            std::apply([](auto&... m) { (fill(m), ...); }, members(out));
            return out;
        }
    }
};

}  // namespace vellumora::testing
