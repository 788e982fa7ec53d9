// The include-layering check of src/, run by ctest:
//
//   vellumora-layering TABLE SRC    prints every include against TABLE and every misplaced file
//                                   below SRC, one per line as "file:line: text"; exit 1 if any

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "layering/layering.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: vellumora-layering TABLE SRC\n", stderr);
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
    const auto report = vellumora::layering::check_tree(argv[2], *table);
    for (const auto& p : report.problems) std::cout << vellumora::layering::to_string(p) << "\n";
    if (!report.problems.empty()) {
        std::cout << report.problems.size() << " problem(s) in " << report.files << " files\n";
        return 1;
    }
    std::cout << report.files << " files follow the layering table\n";
    return 0;
}
