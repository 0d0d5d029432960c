// Deep trees and small stacks: the walks over a tree must not need more
// stack for a deep tree than for a flat one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qmtest {

// Makes levels nested folders "d" below root (which exists) and a file "f"
// holding text in the deepest.
void makeDeepTree(const std::string& root, int levels, const std::string& text = "");

// The path of the file makeDeepTree puts below root.
std::string deepFile(const std::string& root, int levels);

// Runs work on a thread whose stack has stackSize bytes, and waits for it.
void runOnStack(size_t stackSize, std::function<void()> work);

}  // namespace qmtest
