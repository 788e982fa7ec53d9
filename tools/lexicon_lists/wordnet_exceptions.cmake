# Writes WordNet's lists of irregular forms (noun.exc, verb.exc, adj.exc, adv.exc of Debian's
# wordnet-base: each line a form and its lemmas) into OUT as C++ text constants, one per list.
# Run with -DWORDNET_DIR=... -DOUT=... -P.
file(WRITE ${OUT} "// Made from WordNet 3.0's exception lists (${WORDNET_DIR}); do not edit.\n")
foreach(part noun verb adj adv)
  file(READ ${WORDNET_DIR}/${part}.exc content)
  file(APPEND ${OUT} "constexpr std::string_view kWordNetExceptions_${part} = R\"wnexc(${content})wnexc\";\n")
endforeach()
