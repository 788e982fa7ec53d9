// The include-layering check of src/, run by ctest:
//
//   vellumora-layering TABLE SRC [DOC]   prints every include against TABLE and every misplaced
//                                        file below SRC, and with DOC every row of its Markdown
//                                        copy of the table that differs from TABLE, one per line
//                                        as "file:line: text"; exit 1 if any

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "layering/layering.hpp"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: vellumora-layering TABLE SRC [DOC]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto table = vellumora::layering::parse_table(text.str(), argv[1]);
    if (!table) {
        for (const auto& p : table.error()) std::cout << vellumora::layering::to_string(p) << "\n";
        return 1;
    }
    auto report = vellumora::layering::check_tree(argv[2], *table);
    if (argc == 4) {
        std::ifstream doc_in(argv[3]);
        if (!doc_in) {
            std::cerr << argv[3] << ": cannot be read\n";
            return 2;
        }
        std::stringstream doc;
        doc << doc_in.rdbuf();
        for (auto& p : vellumora::layering::check_copy(doc.str(), argv[3], *table)) {
            report.problems.push_back(std::move(p));
        }
    }
    for (const auto& p : report.problems) std::cout << vellumora::layering::to_string(p) << "\n";
    if (!report.problems.empty()) {
        std::cout << report.problems.size() << " problem(s) in " << report.files << " files\n";
        return 1;
    }
    std::cout << report.files << " files follow the layering table\n";
    return 0;
}
