#pragma once
// Task processes run with the allocator on large pages (set where tasks are started); a
// benchmark that includes this restarts itself once under the same setting, before main.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace banco_pruebas {

inline const bool en_paginas_grandes = [] {
    if (std::getenv("GLIBC_TUNABLES")) return true;
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string a; std::getline(f, a, '\0');) args.push_back(a);
    if (args.empty()) return false;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    ::execv("/proc/self/exe", argv.data());
    return false;  // not restarted: measure as we are
}();

}  // namespace banco_pruebas
