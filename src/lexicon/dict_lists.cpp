#include "lexicon/dict_setup.hpp"

// The lists are compiled in when the build made them (see cmake/lexicon_lists.cmake): each
// generated file defines one string literal.
#ifdef VELLUMORA_ZIPF_LIST_INC
#include VELLUMORA_ZIPF_LIST_INC
#endif
#ifdef VELLUMORA_CEFRJ_LIST_INC
#include VELLUMORA_CEFRJ_LIST_INC
#endif

namespace vellumora::lexicon {

DictionaryLists builtin_dictionary_lists() {
    DictionaryLists lists;
#ifdef VELLUMORA_ZIPF_LIST_INC
    lists.zipf = std::string_view(kZipfList, sizeof(kZipfList) - 1);
#endif
#ifdef VELLUMORA_CEFRJ_LIST_INC
    lists.cefrj = std::string_view(kCefrjList, sizeof(kCefrjList) - 1);
#endif
    return lists;
}

}  // namespace vellumora::lexicon
